#include "link/link.h"

#include "app/report.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string file_link_marker = "/var/run/ppp0.pid";
std::string file_proc = "/proc";
unsigned long long daemon_start_ticks;

bool link_marker_exists()
{
    return access(file_link_marker.c_str(), F_OK) == 0;
}

void report_link_marker()
{
    std::printf("\n%s exists.\n", file_link_marker.c_str());
    std::printf("Another pppd might be running.\n");
    std::fflush(stdout);
}

namespace {

// The started programs outlive this one: they get its standard input, output
// and error, and nothing else it holds open.
void close_other_descriptors()
{
    close_range(3, ~0U, 0);
}

// The boot-time clock in the unit of /proc/PID/stat's start times.
unsigned long long boot_ticks_now()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto per_second = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
    return static_cast<unsigned long long>(now.tv_sec) * per_second +
           static_cast<unsigned long long>(now.tv_nsec) * per_second / 1000000000ULL;
}

// Command name, real user and start time of the process whose /proc folder
// is dir. False when the process is gone or the files make no sense.
bool read_process(const std::string &dir, std::string &name, uid_t &uid,
                  unsigned long long &start_ticks)
{
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "pid (name) state ...": the name may itself hold blanks and parentheses.
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    name = line.substr(open + 1, close - open - 1);
    // After the name come the fields from the third (state) on; the start
    // time is the 22nd.
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22; number++)
        if (!(rest >> field))
            return false;
    char *end = nullptr;
    errno = 0;
    start_ticks = std::strtoull(field.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;

    std::ifstream status(dir + "/status");
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            if (!(fields >> real))
                return false;
            uid = static_cast<uid_t>(real);
            return true;
        }
    }
    return false;
}

} // namespace

pid_t start_daemon(const std::string &path)
{
    const unsigned long long before = boot_ticks_now();
    pid_t pid = fork();
    if (pid < 0) {
        report_error("fork", errno);
        return -1;
    }
    if (pid == 0) {
        // The daemon gets no arguments: its argument vector is one empty string.
        char empty[] = "";
        char *argv[] = {empty, nullptr};
        close_other_descriptors();
        execv(path.c_str(), argv);
        report_error("exec", errno);
        _exit(1);
    }
    // The child is not reaped before wait_for_child, so its start time can
    // be read; failing that, the clock read just before the fork.
    std::string name;
    uid_t uid = 0;
    unsigned long long started = 0;
    const bool known =
        read_process(file_proc + "/" + std::to_string(pid), name, uid, started);
    daemon_start_ticks = known ? started : before;
    return pid;
}

void wait_for_child(pid_t pid)
{
    for (;;) {
        pid_t ended = wait(nullptr);
        if (ended == pid)
            return;
        // ECHILD: pid is not (or no longer) a child of ours; nothing to wait for.
        if (ended < 0 && errno != EINTR)
            return;
    }
}

namespace {

bool all_digits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

} // namespace

bool stop_dialers()
{
    DIR *proc = opendir(file_proc.c_str());
    if (!proc)
        return false;
    const uid_t me = getuid();
    const pid_t self = getpid();
    const unsigned long long since = daemon_start_ticks;
    while (dirent *entry = readdir(proc)) {
        if (!all_digits(entry->d_name))
            continue;
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Never init, never this program.
        if (pid <= 1 || pid == self)
            continue;
        std::string name;
        uid_t uid = 0;
        unsigned long long started = 0;
        if (!read_process(file_proc + "/" + entry->d_name, name, uid, started))
            continue;
        // Older processes are not this Connect's dialers: another link's
        // daemon keeps running.
        if (uid == me && started >= since && (name == "pppd" || name == "chat"))
            kill(static_cast<pid_t>(pid), SIGTERM);
    }
    closedir(proc);
    return true;
}
