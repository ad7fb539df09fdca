#include "link/link.h"

#include "app/report.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

std::string file_link_marker = "/var/run/ppp0.pid";
std::string file_proc = "/proc";
unsigned long long daemon_start_ticks;
pid_t dialer_parent;
int daemon_exec_error;
std::vector<pid_t> daemon_pids;
int daemon_status = -1;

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

// Command name, real user, parent and start time of the process whose /proc
// folder is dir. False when the process is gone or the files make no sense.
bool read_process(const std::string &dir, std::string &name, uid_t &uid, pid_t &parent,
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
    for (int number = 3; number <= 22; number++) {
        if (!(rest >> field))
            return false;
        if (number == 4)
            parent = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
    }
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
    // The daemon goes to the background by leaving its start process: as
    // this program's subreaper it then becomes our child, and its exit
    // status comes back to us.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    dialer_parent = getpid();
    daemon_pids.clear();
    daemon_status = -1;
    daemon_exec_error = 0;
    // Tells the program why the child could not execute the daemon; closed
    // unwritten by a successful exec.
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0)
        told[0] = told[1] = -1;

    const unsigned long long before = boot_ticks_now();
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        if (told[0] >= 0) {
            close(told[0]);
            close(told[1]);
        }
        report_error("fork", err);
        return -1;
    }
    if (pid == 0) {
        // The daemon gets no arguments: its argument vector is one empty string.
        char empty[] = "";
        char *argv[] = {empty, nullptr};
        if (told[1] >= 3) {
            if (told[1] > 3)
                close_range(3, static_cast<unsigned>(told[1]) - 1, 0);
            close_range(static_cast<unsigned>(told[1]) + 1, ~0U, 0);
        } else {
            close_other_descriptors();
        }
        execv(path.c_str(), argv);
        int err = errno;
        report_error("exec", err);
        if (told[1] >= 0) {
            ssize_t ignored = write(told[1], &err, sizeof err);
            (void)ignored;
        }
        _exit(1);
    }
    if (told[1] >= 0) {
        close(told[1]);
        int err = 0;
        ssize_t n;
        do
            n = read(told[0], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof err))
            daemon_exec_error = err;
        close(told[0]);
    }
    // The child is not reaped before wait_for_child, so its start time can
    // be read; failing that, the clock read just before the fork.
    std::string name;
    uid_t uid = 0;
    pid_t parent = 0;
    unsigned long long started = 0;
    const bool known =
        read_process(file_proc + "/" + std::to_string(pid), name, uid, parent, started);
    daemon_start_ticks = known ? started : before;
    return pid;
}

int wait_for_child(pid_t pid)
{
    for (;;) {
        int status = 0;
        pid_t ended = wait(&status);
        if (ended == pid)
            return status;
        // ECHILD: pid is not (or no longer) a child of ours; nothing to wait for.
        if (ended < 0 && errno != EINTR)
            return -1;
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

struct Process {
    pid_t parent;
    unsigned long long started;
};

// Every process in the list, by id. False when the list cannot be read.
bool list_processes(std::map<pid_t, Process> &out)
{
    DIR *proc = opendir(file_proc.c_str());
    if (!proc)
        return false;
    while (dirent *entry = readdir(proc)) {
        if (!all_digits(entry->d_name))
            continue;
        std::string name;
        uid_t uid = 0;
        pid_t parent = 0;
        unsigned long long started = 0;
        if (read_process(file_proc + "/" + entry->d_name, name, uid, parent, started))
            out[static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10))] = {parent, started};
    }
    closedir(proc);
    return true;
}

// The children of dialer_parent that came since the daemon was started: the
// daemon and whatever of the dialer was orphaned since (this program makes
// no other child while it dials).
std::vector<pid_t> dialer_children(const std::map<pid_t, Process> &all)
{
    std::vector<pid_t> out;
    for (const auto &[pid, p] : all)
        if (p.parent == dialer_parent && p.started >= daemon_start_ticks && pid != getpid())
            out.push_back(pid);
    return out;
}

} // namespace

void find_daemon(pid_t start)
{
    daemon_pids.clear();
    std::map<pid_t, Process> all;
    list_processes(all);
    for (pid_t pid : dialer_children(all))
        if (pid != start)
            daemon_pids.push_back(pid);
}

bool daemon_ended()
{
    bool all_gone = true;
    for (pid_t &pid : daemon_pids) {
        if (pid <= 0)
            continue;
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno == ECHILD)) {
            // The first daemon found is the one whose status counts.
            if (daemon_status == -1 && got == pid && &pid == &daemon_pids.front())
                daemon_status = status;
            pid = 0;
        } else {
            all_gone = false;
        }
    }
    return all_gone;
}

bool stop_dialers()
{
    std::map<pid_t, Process> all;
    if (!list_processes(all))
        return false;
    const pid_t self = getpid();
    // The dialer: this Connect's daemon and the orphans of its tree, and
    // everything below them. Whatever else runs, however it is named, is not
    // this Connect's and goes on.
    std::vector<pid_t> dialer = dialer_children(all);
    for (pid_t pid : daemon_pids)
        if (pid > 0 && all.count(pid))
            dialer.push_back(pid);
    for (size_t i = 0; i < dialer.size(); i++)
        for (const auto &[pid, p] : all)
            if (p.parent == dialer[i] && std::find(dialer.begin(), dialer.end(), pid) == dialer.end())
                dialer.push_back(pid);
    for (pid_t pid : dialer)
        if (pid > 1 && pid != self)
            kill(pid, SIGTERM);
    return true;
}

void reap_dialers()
{
    std::map<pid_t, Process> all;
    list_processes(all);
    for (pid_t pid : dialer_children(all)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A daemon reaped here has still told its status.
            if (!daemon_pids.empty() && pid == daemon_pids.front() && daemon_status == -1)
                daemon_status = status;
            for (pid_t &known : daemon_pids)
                if (known == pid)
                    known = 0;
        }
    }
}
