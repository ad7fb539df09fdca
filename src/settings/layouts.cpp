// The texts of the system files, built from the settings record: the dial
// script, the resolver file, the options file and the account's line of the
// secrets files; and their writing, one after the other.
#include "settings/settings.h"

#include "app/report.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <iterator>

namespace {

// The filter through which the dial script hands a value to chat as a send
// string inside double quotes of chat's script, which chat passes on
// unchanged: backslashes, carets and double quotes are escaped, and a leading
// "@" and the first letters of the whole words EOT and BREAK, which chat
// would otherwise take as commands, become octal escapes.
#define CHAT_LITERAL(prefix, var)                                            \
    "\"" prefix "$(printf '%s' \"$" var "\" | LC_ALL=C sed "                 \
    "'s/[\\\\^\"]/\\\\&/g;s/^@/\\\\100/;"                                    \
    "s/^EOT$/\\\\105OT/;s/^BREAK$/\\\\102REAK/')\"\n"

// One entry for each line of the dial script. Lines 2 to 4 are only the
// start of their line and line 5 only its end; the values go in between.
// Line 6 ends chat's command line: chat reads its expect-send script from a
// here-document on descriptor 3, so no value is ever among the arguments of
// a process. In chat's script each value stands alone on its line, which
// leaves it the most room within the line length that chat reads. chat
// writes its verbose report (what it sent, what came back, why it stopped)
// to the dial log instead of the system log, the password masked by "\q";
// after it the script notes chat's status there and ends with it.
const char *const chat_tmpl[] = {
    "#! /bin/sh\n",
    "PHONE=",
    "USER=",
    "PASSWORD=",
    "/chat \\\n",
    "-v -s -S -f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT 2>>@LOG@\n",
    "TIMEOUT 60\n",
    "ABORT\t\"BUSY\"\n",
    "ABORT\t\"NO ANSWER\"\n",
    "ABORT\t\"NO CARRIER\"\n",
    "\"\"\n",
    CHAT_LITERAL("ATDT", "PHONE"),
    "CONNECT \"\"\n",
    "\"\"\t\"\"\n",
    "TIMEOUT 3\n",
    "\"ogin:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"serid:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"ogin:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"assword:-BREAK\"\n",
    CHAT_LITERAL("\\q", "PASSWORD"),
    "\"serid:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"assword?-BREAK\"\n",
    CHAT_LITERAL("\\q", "PASSWORD"),
    "\"\" ppp\n",
    "END_OF_CHAT_SCRIPT\n",
    "status=$?\n",
    "echo \"chat status $status\" >>@LOG@\n",
    "exit $status\n",
};

#undef CHAT_LITERAL

// Entry i of chat_tmpl with the dial log's path, in shell quotes, for "@LOG@".
std::string chat_line(size_t i)
{
    std::string line = chat_tmpl[i];
    std::string::size_type at = line.find("@LOG@");
    if (at != std::string::npos)
        line.replace(at, 5, shell_quote(file_dial_log));
    return line;
}

const char *const resolv_conf_tmpl[3] = {"domain", "search", "nameserver"};

const char *const options_tmpl[5] = {
    " crtscts modem\n", "noipdefault\n", "defaultroute\n", "kdebug 2\n",
    "connect /etc/ppp/chat\n",
};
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
// The account's entry in a secrets file: login name, any server, password.
const char *const secrets_server = "*";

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
        text += chat_line(i);
        if (i == 1)
            text += shell_quote(one_line(phone_number)) + "\n";
        else if (i == 2)
            text += shell_quote(one_line(login_name)) + "\n";
        else if (i == 3)
            text += shell_quote(one_line(passwd)) + "\n";
    }
    return text;
}

std::string resolv_conf_file_text()
{
    std::string text;
    text += std::string(resolv_conf_tmpl[0]) + " " + one_line(domain) + "\n";
    text += std::string(resolv_conf_tmpl[1]) + " " + one_line(domain) + "\n";
    for (const std::string &server : nameservers)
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
    }
    text += options_user + pppd_word(one_line(login_name)) + "\n";
    text += options_remote;
    text += options_logfile + pppd_word(one_line(file_dial_log)) + "\n";
    return text;
}

std::string secrets_file_text(const std::string &old)
{
    const std::string login = one_line(login_name);
    const std::string line = account_line(login, one_line(passwd));
    std::string::size_type from = 0, to = 0;
    if (find_entry(old, login, secrets_server, from, to))
        return old.substr(0, from) + line + old.substr(to);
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
    std::string old;
    return read_secrets(path, old) &&
           replace_file(path, secrets_file_text(old), 0600,
                        account_line(one_line(login_name), one_line(passwd)));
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

bool write_system_files()
{
    if (replace_file(file_chat, chat_file_text(), 0700) &&
        replace_file(file_resolv_conf, resolv_conf_file_text(), 0644) &&
        replace_file(file_options, options_file_text(), 0644) &&
        write_secrets(pap_secrets_path()) && write_secrets(chap_secrets_path()))
        return true;
    std::fputs("open failed.", stdout);
    std::fflush(stdout);
    return false;
}
