// Runs part of a test as the first process of a PID namespace of its own,
// with a private mount namespace and a fresh /proc. Whatever the code under
// test signals by name (pppd, chat) is then one of the test's own processes:
// nothing outside can be reached, and every process left behind goes when
// the namespace's first process ends.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs body there and returns true when it ran to its end with no failed
// expectation. Failures are printed by the child as they happen.
inline bool run_in_own_pid_namespace(const std::function<void()> &body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t outer = fork();
    if (outer < 0)
        return false;
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            std::perror("unshare");
            _exit(2);
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("mount private");
            _exit(2);
        }
        pid_t first = fork();
        if (first < 0)
            _exit(2);
        if (first == 0) {
            if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                std::perror("mount proc");
                _exit(2);
            }
            int status = 0;
            try {
                body();
                status = ::testing::Test::HasFailure() ? 1 : 0;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "exception: %s\n", e.what());
                status = 3;
            }
            // exit, not _exit: the body's own clean-ups (its Xvfb) run.
            std::exit(status);
        }
        int status = 0;
        while (waitpid(first, &status, 0) < 0) {
            if (errno != EINTR)
                _exit(4);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    int status = 0;
    if (waitpid(outer, &status, 0) != outer)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
