// Running the stop script: its standard error is collected for the window
// that shows why the link is still up, and it gets a bounded time.
#include "link/link.h"

#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

int stop_script_wait_ms = 10000;

namespace {

// The most of the script's standard error that is kept for the window;
// all of it still goes on to this program's standard error.
constexpr std::string::size_type said_max = 4096;

long long monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads what is there to read from fd (non-blocking) into said and passes
// it on to standard error. False once the writing ends are all closed.
bool take_output(int fd, std::string &said)
{
    char buf[1024];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            if (said.size() < said_max)
                said.append(buf, std::min(static_cast<std::string::size_type>(n),
                                          said_max - said.size()));
            ssize_t ignored = write(STDERR_FILENO, buf, static_cast<size_t>(n));
            (void)ignored;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0;  // 0: the end; EAGAIN: nothing more for now
    }
}

// "Can't execute" and the usual report, on standard error and in said.
void cannot_execute(const std::string &path, int err, std::string &said)
{
    std::fputs("Can't execute", stderr);
    report_error(path, err);
    said = "Can't execute" + path + ": " + std::strerror(err);
}

} // namespace

int run_stop_script(const std::string &path, std::string &said)
{
    said.clear();
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) {
        cannot_execute(path, errno, said);
        return stop_failed;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        close(in[0]);
        close(in[1]);
        cannot_execute(path, e, said);
        return stop_failed;
    }
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        for (int fd : {in[0], in[1], err[0], err[1]})
            close(fd);
        cannot_execute(path, e, said);
        return stop_failed;
    }
    if (pid == 0) {
        // A group of its own: what it starts can be ended with it, and a
        // Ctrl+C meant for this program does not cut it short.
        setpgid(0, 0);
        // The program ignores SIGPIPE; the script does not.
        signal(SIGPIPE, SIG_DFL);
        // Standard input is a pipe on which nothing is ever written;
        // standard error comes back to this program.
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        close_range(3, ~0U, 0);
        std::string program = path;
        char *argv[] = {program.data(), nullptr};
        execv(path.c_str(), argv);
        std::fputs("Can't execute", stderr);
        report_error(path, errno);
        _exit(127);
    }
    setpgid(pid, pid);
    // The writing end of standard input is closed unwritten: the script
    // sees the end of its input at once.
    close(in[0]);
    close(in[1]);
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);

    const long long deadline = monotonic_ms() + stop_script_wait_ms;
    bool open_output = true;
    int status = 0;
    bool ended = false;
    for (;;) {
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            ended = true;
            break;
        }
        // ECHILD: it was reaped elsewhere and its status is lost.
        if (got < 0 && errno != EINTR)
            break;
        const long long left = deadline - monotonic_ms();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            if (open_output)
                take_output(err[0], said);
            close(err[0]);
            return stop_hung;
        }
        // Ten looks a second at whether it has ended; output wakes it sooner.
        pollfd p{err[0], POLLIN, 0};
        const int slice = static_cast<int>(left < 100 ? left : 100);
        if (open_output) {
            if (poll(&p, 1, slice) > 0)
                open_output = take_output(err[0], said);
        } else {
            poll(nullptr, 0, slice);
        }
    }
    // What it wrote last; a process it left behind may hold the pipe open,
    // so only what is there now.
    if (open_output)
        take_output(err[0], said);
    close(err[0]);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? stop_done : stop_failed;
}
