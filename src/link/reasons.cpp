// Why a call failed or a link ended, from pppd's exit status, chat's own
// status as the dial script records it, and the serial device; and whether
// the link carries traffic.
#include "link/link.h"

#include "settings/settings.h"
#include "system_files/system_files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

std::string link_interface = "ppp0";
size_t dial_log_max = 256 * 1024;
std::string dir_lock = "/var/lock";
std::string reason_process;
pid_t reason_pid = 0;

bool link_has_address()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next)
        found = a->ifa_addr && a->ifa_addr->sa_family == AF_INET && a->ifa_name &&
                link_interface == a->ifa_name && (a->ifa_flags & IFF_UP);
    freeifaddrs(list);
    return found;
}

bool link_is_up()
{
    return link_marker_exists() && link_has_address();
}

std::string start_dial_log()
{
    // Whatever stands at the path goes, but a folder cannot.
    unlink(file_dial_log.c_str());
    int fd = open(file_dial_log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0) {
        struct stat st;
        if (lstat(file_dial_log.c_str(), &st) != 0)
            return "dial_log_failed";
        return S_ISDIR(st.st_mode) ? "dial_log_folder"
               : S_ISREG(st.st_mode) ? "dial_log_failed"
                                     : "dial_log_not_file";
    }
    fchmod(fd, 0600);
    close(fd);
    return "";
}

std::string dial_log_text()
{
    int fd = open(file_dial_log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "";
    }
    // The attempt's last lines are at the end: a long chat report leaves
    // only its last dial_log_max bytes.
    bool cut = false;
    if (st.st_size > static_cast<off_t>(dial_log_max)) {
        cut = lseek(fd, st.st_size - static_cast<off_t>(dial_log_max), SEEK_SET) >= 0;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while (text.size() < dial_log_max && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (cut) {
        // Begins at a character: the continuation bytes of one cut in two
        // go (UTF-8 has at most three).
        std::string::size_type start = 0;
        while (start < 3 && start < text.size() &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            start++;
        text.erase(0, start);
    }
    return without_password(text);
}

std::string without_password(const std::string &text)
{
    // The password as the dial script has it: without line breaks.
    std::string secret;
    for (char c : passwd)
        if (c != '\n' && c != '\r')
            secret += c;
    // A very short password stands in the log by chance too ("a" in every
    // word): the dial script masked its echo, where it stands as the echo of
    // what was sent, and masking it elsewhere would only show it.
    if (secret.size() < 6)
        return text;
    std::string masked;
    std::string::size_type from = 0;
    for (std::string::size_type at = text.find(secret); at != std::string::npos;
         at = text.find(secret, from)) {
        masked.append(text, from, at - from);
        masked += "********";
        from = at + secret.size();
    }
    return masked + text.substr(from);
}

namespace {

// The result the dial script noted last ("dial result NAME"), or "".
std::string dial_result(const std::string &log)
{
    const std::string word = "dial result ";
    std::string::size_type at = log.rfind("\n" + word);
    if (at == std::string::npos) {
        if (log.compare(0, word.size(), word) != 0)
            return "";
        at = 0;
    } else {
        at += 1;
    }
    at += word.size();
    return log.substr(at, log.find('\n', at) - at);
}

// A signal ended chat: its own report names it.
bool chat_stopped(const std::string &log)
{
    return log.find("\nSIGTERM") != std::string::npos || log.find("\nSIGINT") != std::string::npos;
}

// The first line of a small file (under /proc, the link marker), without
// its line feed. A FIFO there gives nothing rather than a wait.
std::string first_line(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return "";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return text.substr(0, text.find('\n'));
}

void note_process(pid_t pid)
{
    reason_pid = pid;
    reason_process = first_line(file_proc + "/" + std::to_string(pid) + "/comm");
    if (reason_process.empty())
        reason_process = "?";
}

// The index of the pseudo-terminal whose master a descriptor is, from its
// fdinfo file; -1 when none is given.
long pty_master_index(const std::string &fdinfo_path)
{
    int fd = open(fdinfo_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    const std::string text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string word = "tty-index:";
    std::string::size_type at = text.find(word);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + word.size());
}

// The live process that a UUCP lock file names, or 0.
pid_t lock_owner(const std::string &device)
{
    const std::string name = device.substr(device.rfind('/') + 1);
    const std::string text = first_line(dir_lock + "/LCK.." + name);
    char *end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (pid <= 0 || end == text.c_str() || (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
        return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

std::string fill_words(const std::string &words,
                       const std::vector<std::pair<char, std::string>> &values)
{
    std::string out;
    for (std::string::size_type i = 0; i < words.size(); i++) {
        if (words[i] == '%' && i + 1 < words.size()) {
            const auto value = std::find_if(values.begin(), values.end(), [&](const auto &v) {
                return v.first == words[i + 1];
            });
            if (value != values.end()) {
                out += value->second;
                i++;
                continue;
            }
        }
        out += words[i];
    }
    return out;
}

std::string with_process(const std::string &words)
{
    return fill_words(words, {{'N', reason_process}, {'P', std::to_string(reason_pid)}});
}

std::string device_in_use(const std::string &device)
{
    struct stat dev;
    // The multiplexer and the controlling terminal's alias are no line of
    // their own that anyone could share.
    if (device.empty() || stat(device.c_str(), &dev) != 0 || !S_ISCHR(dev.st_mode) ||
        dev.st_rdev == makedev(5, 0) || dev.st_rdev == makedev(5, 2))
        return "";
    // The slave of a pseudo-terminal: whoever holds its master is the far
    // end of the line (a terminal, a modem emulator), not a rival.
    const unsigned pty_major = 136, pty_majors = 8;
    const bool pty = major(dev.st_rdev) >= pty_major && major(dev.st_rdev) < pty_major + pty_majors;
    const long pty_index =
        pty ? static_cast<long>((major(dev.st_rdev) - pty_major) * 256 + minor(dev.st_rdev)) : -1;
    DIR *proc = opendir(file_proc.c_str());
    if (!proc)
        return "";
    pid_t found = 0;
    while (dirent *entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::atol(name.c_str()) == getpid())
            continue;
        const std::string fd_dir = file_proc + "/" + name + "/fd";
        DIR *fds = opendir(fd_dir.c_str());
        if (!fds)
            continue;
        bool holds = false, far_end = false;
        while (dirent *fd = readdir(fds)) {
            struct stat st;
            if (fd->d_name[0] == '.' || stat((fd_dir + "/" + fd->d_name).c_str(), &st) != 0 ||
                !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == dev.st_rdev)
                holds = true;
            else if (pty && st.st_rdev == makedev(5, 2) &&
                     pty_master_index(file_proc + "/" + name + "/fdinfo/" + fd->d_name) == pty_index)
                far_end = true;
        }
        closedir(fds);
        if (holds && !far_end) {
            found = static_cast<pid_t>(std::atol(name.c_str()));
            break;
        }
    }
    closedir(proc);
    if (found == 0)
        return "";
    note_process(found);
    return "device_in_use";
}

std::string device_problem(const std::string &device)
{
    if (device.empty())
        return "";
    struct stat st;
    if (stat(device.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "device_missing" : "";
    if (!S_ISCHR(st.st_mode))
        return "device_no_terminal";
    // Opened as pppd will a moment later: no wait for a carrier, and not
    // made our controlling terminal. A device in use or refused is left to
    // pppd, which tells it apart.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENXIO || errno == ENODEV || errno == EIO ? "device_no_terminal" : "";
    const bool terminal = isatty(fd);
    close(fd);
    return terminal ? "" : "device_no_terminal";
}

std::string failure_reason(int status)
{
    if (status == -1)
        return "ended";
    if (WIFSIGNALED(status))
        return "signal";
    if (!WIFEXITED(status))
        return "ended";
    static const char *const by_status[] = {
        "ended",       "fatal",     "option",       "not_root",     "no_kernel_ppp",
        "signal",      "locked",    "open_failed",  "connect_failed", "pty_failed",
        "no_ppp",      "peer_auth", "idle",         "connect_time", "callback",
        "no_echo",     "hangup",    "loopback",     "init_failed",  "auth_refused",
    };
    const int code = WEXITSTATUS(status);
    if (code < 0 || code >= static_cast<int>(sizeof by_status / sizeof by_status[0]))
        return "unknown";
    const std::string reason = by_status[code];
    const std::string log = dial_log_text();
    if (reason == "connect_failed") {
        // The dial script's own result names the reason; a lost line is
        // told apart from chat stopped by a signal.
        std::string result = dial_result(log);
        if (result == "ppp" || result == "silent" || result == "quiet_after_login" ||
            result.empty())
            result = log.find("\nSIGHUP") != std::string::npos ? "hangup" : "";
        if ((result == "hangup" || result == "hangup_after_connect" || result.empty()) &&
            chat_stopped(log))
            return "chat_signal";
        return result.empty() ? reason : result;
    }
    // The dial script found the line silent after CONNECT and left PPP to
    // pppd, which got no answer either (its LCP time-out; the hang-up that
    // follows it with "modem" may be what its status tells).
    if (dial_result(log) == "silent" &&
        (reason == "no_ppp" ||
         (reason == "hangup" &&
          log.find("LCP: timeout sending Config-Requests") != std::string::npos)))
        return "no_prompt_nor_ppp";
    // The ISP's goodbye (LCP Terminate-Request), whatever followed it.
    if ((reason == "hangup" || reason == "ended" || reason == "no_echo") &&
        log.find("LCP terminated by peer") != std::string::npos)
        return "peer_ended";
    if (reason == "locked") {
        if (const pid_t owner = lock_owner(device_text)) {
            note_process(owner);
            return "locked_by";
        }
    }
    if (reason == "auth_refused") {
        // pppd names the protocol in its own messages, where they reach the log.
        if (log.find("CHAP authentication failed") != std::string::npos)
            return "auth_refused_chap";
        if (log.find("PAP authentication failed") != std::string::npos)
            return "auth_refused_pap";
    }
    return reason;
}

std::string link_marker_reason()
{
    // pppd writes its id and a line feed.
    const std::string line = first_line(file_link_marker);
    pid_t pid = 0;
    if (!line.empty() && line.size() <= 9 &&
        line.find_first_not_of("0123456789") == std::string::npos)
        pid = static_cast<pid_t>(std::atol(line.c_str()));
    if (pid > 0) {
        note_process(pid);
        if (reason_process == "pppd")
            return "link_up";
    }
    return "stale_marker";
}

bool redial_may_help(const std::string &reason)
{
    // The line or the far end, not the set-up: the same call may go
    // through a moment later.
    static const char *const passing[] = {"busy",        "no_answer",           "no_carrier",
                                          "no_dialtone", "hangup_after_connect", "no_prompt_nor_ppp"};
    for (const char *name : passing)
        if (reason == name)
            return true;
    return false;
}

bool redial_by_itself(const std::string &reason)
{
    return reason == "busy" || reason == "no_answer";
}

bool link_totals(const std::string &log, unsigned long long &sent, unsigned long long &received)
{
    const std::string word = "Sent ";
    std::string::size_type at = log.rfind("\n" + word);
    at = at == std::string::npos ? (log.compare(0, word.size(), word) == 0 ? 0 : at) : at + 1;
    if (at == std::string::npos)
        return false;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    return std::sscanf(line.c_str(), "Sent %llu bytes, received %llu bytes", &sent, &received) == 2;
}

std::string byte_count(unsigned long long bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    const char *const units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        unit++;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string connected_time(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}
