#include "xvfb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t xvfb_pid = -1;
pid_t xvfb_owner = -1;
std::string xvfb_display;

// Only the process that started it: a forked child that ends with exit()
// leaves the server to its parent.
void stop_xvfb()
{
    if (xvfb_pid > 0 && getpid() == xvfb_owner) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
        xvfb_pid = -1;
    }
}

} // namespace

// Starts Xvfb with -displayfd; returns ":N" (pid set) or throws.
static std::string launch_xvfb(pid_t &pid_out)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    pid_out = pid;
    return ":" + number;
}

std::string start_private_xvfb()
{
    if (!xvfb_display.empty())
        return xvfb_display;
    // Never talk to the display the tests were started from.
    unsetenv("DISPLAY");
    unsetenv("XAUTHORITY");
    xvfb_display = launch_xvfb(xvfb_pid);
    xvfb_owner = getpid();
    std::atexit(stop_xvfb);
    setenv("DISPLAY", xvfb_display.c_str(), 1);
    return xvfb_display;
}

std::string start_extra_xvfb(pid_t &pid)
{
    return launch_xvfb(pid);
}
