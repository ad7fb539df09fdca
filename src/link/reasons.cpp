// Why a call failed or a link ended, from pppd's exit status, chat's own
// status as the dial script records it, and the serial device; and whether
// the link carries traffic.
#include "link/link.h"

#include "settings/settings.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string link_interface = "ppp0";
size_t dial_log_max = 256 * 1024;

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
    return text;
}

namespace {

// The status the dial script noted after chat ended ("chat status N" as the
// log's last such line), or -1.
int chat_status(const std::string &log)
{
    const std::string word = "chat status ";
    std::string::size_type at = log.rfind("\n" + word);
    if (at == std::string::npos) {
        if (log.compare(0, word.size(), word) != 0)
            return -1;
        at = 0;
    } else {
        at += 1;
    }
    return std::atoi(log.c_str() + at + word.size());
}

// chat's last "expect (...)" before it gave up.
std::string last_expect(const std::string &log)
{
    const std::string word = "expect (";
    std::string::size_type at = log.rfind(word);
    if (at == std::string::npos)
        return "";
    at += word.size();
    std::string::size_type end = log.find(')', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace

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
        // chat's status: 3 a time-out, 4 to 6 the ABORT strings in order.
        switch (chat_status(log)) {
        case 1:
            return "dial_script";
        case 2:
            return "hangup";
        case 3:
            // A time-out: the modem never answered the dial; or after the
            // password (masked as "??????") the ISP went no further; or it
            // sent no login prompt at all.
            if (last_expect(log) == "CONNECT")
                return "modem_silent";
            return log.find("send (\?\?\?\?\?\?)") != std::string::npos ? "no_ppp" : "no_login_prompt";
        case 4:
            return "busy";
        case 5:
            return "no_answer";
        case 6:
            return "no_carrier";
        default:
            return reason;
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
