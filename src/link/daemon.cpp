#include "link/link.h"

#include "report/report.h"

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
int daemon_exec_error;
pid_t daemon_pid;
int daemon_status = -1;
int dialer_kill_ms = 3000;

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

// A process of a dialer: of this Connect's (attempt equal to attempt_count)
// or of an earlier one that is still being stopped.
struct Dialer {
    unsigned long long started;  // its start time, against a reused id
    unsigned attempt;
    long long termed_ms;  // when it was sent SIGTERM (monotonic), or -1
    bool killed;          // sent SIGKILL
};

// Every dialer process not yet gone, by id.
std::map<pid_t, Dialer> dialers;
unsigned attempt_count;
// When the first Connect started its daemon: a child of ours younger than
// that is a dialer's orphan (the program makes no other child meanwhile).
unsigned long long first_start_ticks;
// The subreaper that inherits the dialer's orphans: this program, as it was
// when it started the daemon.
pid_t dialer_parent;
// This Connect's dialer has been told to stop.
bool attempt_stopped;
// The daemon has ended for good (its status is in daemon_status).
bool daemon_done;
// The daemon was reaped with status 0 and left processes behind: it went
// to the background, and one of them is the daemon from now on.
bool daemon_left;

} // namespace

pid_t start_daemon(const std::string &path)
{
    // The daemon goes to the background by leaving its start process: as
    // this program's subreaper it then becomes our child, and its exit
    // status comes back to us.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    dialer_parent = getpid();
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
        // The program ignores SIGPIPE; the daemon and its scripts do not.
        signal(SIGPIPE, SIG_DFL);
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
    // A new Connect: what is left of an earlier one goes on being stopped.
    if (attempt_count == 0)
        first_start_ticks = daemon_start_ticks;
    attempt_count++;
    attempt_stopped = false;
    daemon_done = daemon_left = false;
    daemon_pid = pid;
    dialers[pid] = Dialer{known ? started : 0, attempt_count, -1, false};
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

long long now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void terminate(pid_t pid, Dialer &d)
{
    if (pid > 1 && pid != getpid())
        kill(pid, SIGTERM);
    d.termed_ms = now_ms();
}

// This Connect's processes other than pid that are not gone.
bool others_left(pid_t pid)
{
    for (const auto &[other, d] : dialers)
        if (other != pid && d.attempt == attempt_count)
            return true;
    return false;
}

// This Connect's processes reaped in one look, other than the daemon: their
// start times and statuses.
using Ended = std::map<pid_t, std::pair<unsigned long long, int>>;

// The daemon went to the background: the oldest of what it left, among our
// children (those reaped in the same look were ours too), is the daemon now.
// One that has ended already gives its status, and if it too went to the
// background, the next one is looked for. With nothing left it has ended.
void follow_the_daemon(const std::map<pid_t, Process> &all, Ended &ended)
{
    while (daemon_left) {
        daemon_left = false;
        pid_t next = 0;
        unsigned long long oldest = 0;
        // Started in the same clock tick: the lower id came first.
        auto consider = [&](pid_t pid, unsigned long long started) {
            if (next == 0 || started < oldest || (started == oldest && pid < next)) {
                next = pid;
                oldest = started;
            }
        };
        for (const auto &[pid, d] : dialers) {
            auto p = all.find(pid);
            if (d.attempt == attempt_count && p != all.end() && p->second.parent == dialer_parent)
                consider(pid, d.started);
        }
        for (const auto &[pid, e] : ended)
            consider(pid, e.first);

        auto gone = ended.find(next);
        if (gone != ended.end()) {
            daemon_pid = next;
            daemon_status = gone->second.second;
            ended.erase(gone);
            daemon_left = WIFEXITED(daemon_status) && WEXITSTATUS(daemon_status) == 0 &&
                          (others_left(0) || !ended.empty());
            daemon_done = !daemon_left;
        } else if (next != 0) {
            daemon_pid = next;
            daemon_status = -1;
        } else if (others_left(0)) {
            // None of it is our child: its end is seen, its status is not.
            for (const auto &[pid, d] : dialers)
                if (d.attempt == attempt_count) {
                    daemon_pid = pid;
                    break;
                }
            daemon_status = -1;
        } else {
            daemon_done = true;
        }
    }
}

// One look at the dialers: those that ended and are our children are
// reaped; new processes are noted, a child of a dialer process being one
// too, and so is a child of ours that came since this Connect began (the
// orphan of a dialer process that ended before it was seen: as subreaper we
// inherit every orphan below us); those gone are forgotten. A dialer that
// is being stopped has its new processes stopped too, and gets SIGKILL for
// what is left of it dialer_kill_ms after SIGTERM. False when the process
// list cannot be read.
bool look_at_dialers()
{
    // The daemon may have gone to the background and its successor ended
    // too, both between two looks.
    Ended ended;
    for (auto it = dialers.begin(); it != dialers.end();) {
        int status = 0;
        if (waitpid(it->first, &status, WNOHANG) != it->first) {
            ++it;
            continue;
        }
        const pid_t pid = it->first;
        const bool current = it->second.attempt == attempt_count;
        if (current && pid != daemon_pid)
            ended[pid] = {it->second.started, status};
        it = dialers.erase(it);
        if (current && pid == daemon_pid && !daemon_done) {
            daemon_status = status;
            // Whether it went to the background is known once what it left
            // has been listed, below.
            daemon_left = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            daemon_done = !daemon_left;
        }
    }

    std::map<pid_t, Process> all;
    if (!list_processes(all))
        return false;
    const pid_t self = getpid();
    for (auto it = dialers.begin(); it != dialers.end();) {
        auto found = all.find(it->first);
        if (found == all.end() ||
            (it->second.started != 0 && found->second.started != it->second.started))
            it = dialers.erase(it);
        else
            ++it;
    }
    for (bool more = true; more;) {
        more = false;
        for (const auto &[pid, p] : all) {
            if (pid == self || pid == dialer_parent || dialers.count(pid))
                continue;
            auto parent = dialers.find(p.parent);
            unsigned attempt = 0;
            if (parent != dialers.end())
                attempt = parent->second.attempt;
            else if (p.parent == dialer_parent && attempt_count > 0 &&
                     p.started >= first_start_ticks)
                // Older than this Connect: an earlier one's, to be stopped.
                attempt = p.started >= daemon_start_ticks ? attempt_count : attempt_count - 1;
            else
                continue;
            Dialer d{p.started, attempt, -1, false};
            if (attempt != attempt_count || attempt_stopped)
                terminate(pid, d);
            dialers[pid] = d;
            more = true;
        }
    }

    if (daemon_left) {
        follow_the_daemon(all, ended);
    } else if (!daemon_done && attempt_count > 0 && !dialers.count(daemon_pid)) {
        // Gone without our having reaped it: not a child of ours.
        daemon_done = true;
    }

    const long long now = now_ms();
    for (auto &[pid, d] : dialers) {
        if (d.termed_ms >= 0 && !d.killed && now - d.termed_ms >= dialer_kill_ms) {
            if (pid > 1 && pid != self)
                kill(pid, SIGKILL);
            d.killed = true;
        }
    }
    return true;
}

} // namespace

bool daemon_ended()
{
    look_at_dialers();
    return daemon_done;
}

bool stop_dialers()
{
    if (!look_at_dialers())
        return false;
    attempt_stopped = true;
    for (auto &[pid, d] : dialers)
        if (d.termed_ms < 0)
            terminate(pid, d);
    return true;
}

bool reap_dialers()
{
    look_at_dialers();
    for (const auto &[pid, d] : dialers)
        if (d.termed_ms >= 0)
            return true;
    return false;
}

void stop_dialers_and_wait(int ms)
{
    stop_dialers();
    const long long until = now_ms() + ms;
    while (reap_dialers() && now_ms() < until)
        usleep(10000);
    for (auto &[pid, d] : dialers)
        if (d.termed_ms >= 0 && !d.killed && pid > 1 && pid != getpid()) {
            kill(pid, SIGKILL);
            d.killed = true;
        }
}

std::vector<pid_t> dialer_processes()
{
    std::vector<pid_t> out;
    for (const auto &[pid, d] : dialers)
        out.push_back(pid);
    return out;
}
