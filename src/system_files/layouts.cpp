// The texts of the system files, built from the settings record: the dial
// script, the resolver file, the options file and the account's line of the
// secrets files; and their writing, one after the other.
#include "system_files/system_files.h"

#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <iterator>

namespace {

// The value without line feeds and carriage returns: whatever a value holds,
// it adds no line to a file, nor to chat's script.
std::string one_line(const std::string &value)
{
    std::string line;
    for (char c : value)
        if (c != '\n' && c != '\r')
            line += c;
    return line;
}

// The dial script's first five lines, which the loader reads back: lines 2
// to 4 are only the start of their line and line 5 only its end; the
// values go in between.
const char *const chat_tmpl[] = {
    "#! /bin/sh\n",
    "PHONE=",
    "USER=",
    "PASSWORD=",
    "/chat \\\n",
};

// The rest of the dial script, src/system_files/dial.sh as it stands,
// with the dial log's path, the daemon folder, the initialisation string
// and the call's end (empty for none) in shell quotes in place of "@LOG@",
// "@DIR@", "@INIT@" and "@UNTIL@".
const char dial_script_rest[] =
#include "dial_script.inc"
    ;

std::string dial_script_body()
{
    const std::pair<const char *, std::string> values[] = {
        {"@LOG@", file_dial_log},
        {"@DIR@", one_line(pppd_dir)},
        {"@INIT@", one_line(modem_init)},
        {"@UNTIL@", dial_deadline > 0 ? std::to_string(dial_deadline) : std::string()}};
    // One pass: a value that holds a placeholder's name stays as it is.
    const std::string rest = dial_script_rest;
    std::string text;
    std::string::size_type at = 0;
    while (at < rest.size()) {
        bool replaced = false;
        for (const auto &v : values) {
            if (rest.compare(at, std::strlen(v.first), v.first) == 0) {
                text += shell_quote(v.second);
                at += std::strlen(v.first);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            text += rest[at++];
    }
    return text;
}

const char *const resolv_conf_tmpl[3] = {"domain", "search", "nameserver"};

const char *const options_tmpl[5] = {
    " crtscts modem\n", "noipdefault\n", "defaultroute\n", "kdebug 2\n",
    "connect /etc/ppp/chat\n",
};
// After "defaultroute": the link's default route takes the place of the one
// another uplink holds while the link is up, and pppd puts that one back
// when the link ends.
const char *const options_replace_route = "replacedefaultroute\n";
// With no name servers listed: the ISP's, asked for in IPCP. pppd then sets
// USEPEERDNS for its ip-up scripts, and Debian's hooks (ppp's 0000usepeerdns,
// resolvconf's) would merge the servers into the resolver file themselves,
// into a systemd-resolved stub's target where /etc/resolv.conf links there,
// and move their backup back at ip-down, over what the program put back. The
// variable is taken out of their environment for this link: the program is
// the one writer of the resolver file.
const char *const options_peer_dns = "usepeerdns\nunset USEPEERDNS\n";
// The options file's last two lines: the name pppd gives for PAP and CHAP,
// and the name under which it looks up the password in the secrets files.
// With a name of its own for the ISP, the account's line (server "*") is
// the one that matches: a line for the same login that names some other
// server (Debian's pap-secrets has such lines) can no longer win over it.
const char *const options_user = "user ";
const char *const options_remote = "remotename dialvane\n";
// Last, pppd's own messages go to the dial log too, after chat's report:
// whether the ISP refused PAP or CHAP is said only there.
const char *const options_logfile = "logfile ";
// Last, the link's end gives the machine its files back whether or not the
// program is still there: pppd runs this package's put-back in place of the
// machine's ip-down script (which the put-back then runs with pppd's
// arguments and environment).
const char *const options_ip_down = "ip-down-script ";
// pppd honours the UUCP locks of other programs on the device, and makes
// its own.
const char *const options_lock = "lock\n";
// The account's entry in a secrets file: login name, any server, password.
const char *const secrets_server = "*";

// The device as pppd reads it whole: as it is, or, where it holds a blank,
// a quote, a backslash or a "#" (which pppd's option parser would take as
// the word's end or a comment), as a quoted word.
std::string device_word(const std::string &device)
{
    return device.find_first_of(" \t\v\f\"'\\#") == std::string::npos ? device : pppd_word(device);
}

std::string account_line(const std::string &login, const std::string &password)
{
    return pppd_word(login) + "\t" + secrets_server + "\t" + pppd_word(password) + "\n";
}

} // namespace

long long dial_deadline = 0;

void start_dial_deadline()
{
    // /proc/uptime, which the script reads, counts as the boot clock does.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    dial_deadline = static_cast<long long>(now.tv_sec) * 100 + now.tv_nsec / 10000000 +
                    dial_deadline_seconds * 100;
}

std::string shell_quote(const std::string &value)
{
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string chat_file_text()
{
    std::string text;
    for (size_t i = 0; i < std::size(chat_tmpl); i++) {
        if (i == 4)
            text += shell_quote(one_line(pppd_dir));
        text += chat_tmpl[i];
        if (i == 1)
            text += shell_quote(one_line(phone_number)) + "\n";
        else if (i == 2)
            text += shell_quote(one_line(login_name)) + "\n";
        else if (i == 3)
            text += shell_quote(one_line(passwd)) + "\n";
    }
    return text + dial_script_body();
}

std::string resolv_conf_file_text()
{
    return resolv_conf_file_text(nameservers);
}

std::string resolv_conf_file_text(const std::vector<std::string> &servers)
{
    std::string text;
    text += std::string(resolv_conf_tmpl[0]) + " " + one_line(domain) + "\n";
    text += std::string(resolv_conf_tmpl[1]) + " " + one_line(domain) + "\n";
    for (const std::string &server : servers)
        text += std::string(resolv_conf_tmpl[2]) + " " + one_line(server) + "\n";
    return text;
}

std::string options_file_text()
{
    std::string text;
    for (int i = 0; i < 5; i++) {
        if (i == 0)
            text += device_word(one_line(device_text)) + " " + one_line(speed_text);
        text += options_tmpl[i];
        if (i == 2)
            text += options_replace_route;
    }
    if (nameservers.empty())
        text += options_peer_dns;
    text += options_lock;
    text += options_user + pppd_word(one_line(login_name)) + "\n";
    text += options_remote;
    text += options_logfile + pppd_word(one_line(file_dial_log)) + "\n";
    text += options_ip_down + pppd_word(file_put_back_program) + "\n";
    return text;
}

std::string secrets_file_text(const std::string &old)
{
    std::string replaced;
    return secrets_file_text(old, replaced);
}

std::string secrets_file_text(const std::string &old, std::string &replaced)
{
    const std::string login = one_line(login_name);
    const std::string line = account_line(login, one_line(passwd));
    std::string::size_type from = 0, to = 0;
    replaced.clear();
    if (find_entry(old, login, secrets_server, from, to)) {
        replaced = old.substr(from, to - from);
        return old.substr(0, from) + line + old.substr(to);
    }
    if (!old.empty() && old.back() != '\n')
        return old + "\n" + line;
    return old + line;
}

namespace {

// The text of the secrets file at path, empty where there is none. False,
// after reporting, when a file stands there that cannot be read: its other
// lines must not be lost.
bool read_secrets(const std::string &path, std::string &text)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        report_error(path, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        report_message(path, "not a regular file");
        return false;
    }
    // Its other lines are kept: one too large to hold is left alone.
    bool whole = false;
    if (!read_up_to(fd, system_file_read_max, text, whole)) {
        report_error(path, errno);
        close(fd);
        return false;
    }
    if (!whole) {
        close(fd);
        report_error(path, EFBIG);
        return false;
    }
    close(fd);
    return true;
}

// The account's line in the secrets file at path; the file is readable by
// root alone.
bool write_secrets(const std::string &path)
{
    std::string old, replaced;
    if (!read_secrets(path, old))
        return false;
    const std::string text = secrets_file_text(old, replaced);
    return replace_file(path, text, 0600, account_line(one_line(login_name), one_line(passwd)),
                        replaced);
}

std::string beside_options(const char *name)
{
    std::string::size_type slash = file_options.rfind('/');
    return (slash == std::string::npos ? std::string() : file_options.substr(0, slash + 1)) + name;
}

} // namespace

std::string pap_secrets_path()
{
    return beside_options("pap-secrets");
}

std::string chap_secrets_path()
{
    return beside_options("chap-secrets");
}

std::string peer_dns_path()
{
    return beside_options("resolv.conf");
}

std::string machine_ip_down_path()
{
    return beside_options("ip-down");
}

std::vector<std::string> peer_name_servers(time_t since)
{
    std::vector<std::string> servers;
    int fd = open(peer_dns_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return servers;
    struct stat st;
    std::string text;
    bool whole = false;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime >= since &&
                    read_up_to(fd, 64 * 1024, text, whole);
    close(fd);
    if (!ok)
        return servers;
    // pppd's lines: "nameserver ADDRESS", the same one twice where the ISP
    // gave one server as both.
    const std::string key = "nameserver ";
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::string server = one_line(line.substr(std::min(key.size(), line.size())));
        if (line.compare(0, key.size(), key) == 0 && !server.empty() &&
            std::find(servers.begin(), servers.end(), server) == servers.end())
            servers.push_back(server);
        start = end + 1;
    }
    return servers;
}

bool write_peer_resolv_conf(time_t since)
{
    const std::vector<std::string> servers = peer_name_servers(since);
    if (servers.empty())
        return false;
    int lock = -1;
    const bool ok = lock_system_files(lock) &&
                    replace_file(file_resolv_conf, resolv_conf_file_text(servers), 0644);
    unlock_system_files(lock);
    return ok;
}

bool write_system_files()
{
    // One writer at a time: another instance's files and record are never
    // mixed with these. With no name servers listed the resolver file waits
    // for the link: the ISP's servers go in once it is up.
    int lock = -1;
    const bool ok =
        lock_system_files(lock) && replace_file(file_chat, chat_file_text(), 0700) &&
        (nameservers.empty() || replace_file(file_resolv_conf, resolv_conf_file_text(), 0644)) &&
        replace_file(file_options, options_file_text(), 0644) &&
        write_secrets(pap_secrets_path()) && write_secrets(chap_secrets_path()) &&
        write_own_copy(file_resolv_conf, resolv_conf_file_text()) &&
        write_own_copy(file_options, options_file_text());
    unlock_system_files(lock);
    if (ok)
        return true;
    std::fputs("open failed.", stdout);
    std::fflush(stdout);
    return false;
}
