// The menu's start of the program: pkexec runs it as root. What pkexec and
// the program write on standard error is passed on to ours unchanged, and
// kept, so that a start that failed, or the reason the program gave as it
// ended, can be shown to the user.
#include "app/launch.h"
#include "report/report.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

std::string file_pkexec = "/usr/bin/pkexec";
std::string file_program = "/usr/bin/dialvane";
std::string file_ppp_off = "/usr/sbin/ppp-off";
int pkexec_exec_error;
std::string said_at_end;
int said_at_end_ms = 2000;

namespace {

// At most this much of the end of what was said is kept.
constexpr std::string::size_type said_kept = 4096;

// When the latest output came, in milliseconds of the monotonic clock.
long long last_said_ms;

long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void keep_end(std::string &text)
{
    if (text.size() > said_kept)
        text.erase(0, text.size() - said_kept);
}

// Copies what there is to read from fd to standard error and onto said
// (and said_at_end, which starts afresh after a pause of said_at_end_ms):
// 1 when something was read, 0 at the end of the input (or on an error),
// -1 when nothing is there yet.
int relay(int fd, std::string &said)
{
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? -1 : 0;
    if (n == 0)
        return 0;
    size_t size = static_cast<size_t>(n);
    if (std::fwrite(buf, 1, size, stderr) != size)
        std::clearerr(stderr);
    std::fflush(stderr);
    said.append(buf, size);
    keep_end(said);
    const long long now = now_ms();
    if (now - last_said_ms > said_at_end_ms)
        said_at_end.clear();
    last_said_ms = now;
    said_at_end.append(buf, size);
    keep_end(said_at_end);
    return 1;
}

} // namespace

int start_as_root(const std::vector<std::string> &args, std::string &said,
                  const std::string &program, const std::function<void()> &meanwhile)
{
    said.clear();
    said_at_end.clear();
    pkexec_exec_error = 0;
    last_said_ms = 0;
    int out[2], exec_failure[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(exec_failure, O_CLOEXEC) != 0) {
        report_error("pipe", errno);
        return 127;
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(file_pkexec.c_str()));
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        report_error("fork", errno);
        for (int fd : {out[0], out[1], exec_failure[0], exec_failure[1]})
            close(fd);
        return 127;
    }
    if (pid == 0) {
        if (dup2(out[1], STDERR_FILENO) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        int err = errno;
        // The errno, through a pipe that the exec would have closed.
        if (write(exec_failure[1], &err, sizeof err) < 0) {
        }
        std::fputs("Can't execute ", stderr);
        report_error(file_pkexec, err);
        _exit(127);
    }
    close(out[1]);
    close(exec_failure[1]);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    // Until the started process ends; a daemon the program leaves running
    // may hold the pipe open longer, so what is left is read only once.
    int status = 0;
    bool open = true, ended = false;
    const int slice_ms = meanwhile ? 100 : 200;
    while (!ended) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
        } else if (done < 0 && errno != EINTR) {
            report_error("waitpid", errno);
            status = 127 << 8;
            ended = true;
        } else if (open) {
            struct pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, slice_ms) > 0)
                open = relay(out[0], said) != 0;
        } else {
            usleep(static_cast<useconds_t>(slice_ms) * 1000);
        }
        if (!ended && meanwhile)
            meanwhile();
    }
    while (open && relay(out[0], said) > 0) {
    }
    close(out[0]);
    // Only what came shortly before the end was said at the end.
    if (now_ms() - last_said_ms > said_at_end_ms)
        said_at_end.clear();
    int err = 0;
    if (read(exec_failure[0], &err, sizeof err) == static_cast<ssize_t>(sizeof err))
        pkexec_exec_error = err;
    close(exec_failure[0]);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 127;
}
