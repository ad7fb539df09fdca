#include "link/link.h"

#include "app/report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::string file_link_marker = "/var/run/ppp0.pid";
std::string file_proc = "/proc";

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

} // namespace

pid_t start_daemon(const std::string &path)
{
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

// The command name and the real user of process pid, from its stat and
// status files. False when the process is gone or the files make no sense.
bool process_name_and_uid(const std::string &dir, std::string &name, uid_t &uid)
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
    while (dirent *entry = readdir(proc)) {
        if (!all_digits(entry->d_name))
            continue;
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || pid == self)
            continue;
        std::string name;
        uid_t uid = 0;
        if (!process_name_and_uid(file_proc + "/" + entry->d_name, name, uid))
            continue;
        if (uid == me && (name == "pppd" || name == "chat"))
            kill(static_cast<pid_t>(pid), SIGTERM);
    }
    closedir(proc);
    return true;
}

namespace {

void report_cannot_execute(const std::string &label, int err)
{
    std::fputs("Can't execute", stderr);
    report_error(label, err);
}

} // namespace

bool start_stop_script(const std::string &path)
{
    int fds[2];
    if (pipe(fds) != 0) {
        report_cannot_execute(path, errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int err = errno;
        close(fds[0]);
        close(fds[1]);
        report_cannot_execute(path, err);
        return false;
    }
    if (pid == 0) {
        // Standard input is the pipe's reading end; nothing is ever written.
        close(fds[1]);
        if (fds[0] != STDIN_FILENO) {
            dup2(fds[0], STDIN_FILENO);
            close(fds[0]);
        }
        std::string program = path;
        char *argv[] = {program.data(), nullptr};
        close_other_descriptors();
        execv(path.c_str(), argv);
        report_cannot_execute(path, errno);
        _exit(127);
    }
    // The writing end is closed unwritten: the script sees the end of its
    // input, just as it would once this program has ended.
    close(fds[0]);
    close(fds[1]);
    return true;
}
