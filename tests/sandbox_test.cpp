// The sandbox of the whole-program tests: its own PID namespace with a fresh
// /proc, an init that reaps orphans and reports the program's status at once,
// and an end that leaves nothing behind.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "tempdir.h"
#include "waits.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Sandbox, SeesAndSignalsOnlyItsOwnProcesses)
{
    // A process of the test's own named like the daemon: nothing inside may
    // reach it.
    pid_t outside = fork();
    ASSERT_GE(outside, 0);
    if (outside == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, "pppd");
        for (;;)
            pause();
    }
    Sandbox box;
    std::string script =
        "echo $$; set -- /proc/[0-9]*; echo $#; "
        "kill -TERM " + std::to_string(outside) + " 2>/dev/null && echo reached; "
        "kill -TERM -1 2>/dev/null; echo done";
    Finished f = finish(box.start({"/bin/sh", "-c", script}));
    EXPECT_TRUE(WIFEXITED(f.status)) << f.status << f.err;
    // The program is not the init; the init and the shell are all that
    // /proc shows.
    EXPECT_EQ(f.out, "2\n2\ndone\n") << f.err;
    EXPECT_EQ(waitpid(outside, nullptr, WNOHANG), 0) << "the outside process was signalled";
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
}

TEST(Sandbox, ReportsTheStatusAtOnceWhileLeftoversRunAndEndsThem)
{
    Sandbox box;
    TempDir dir;
    // A daemon-like leftover that keeps the output pipes open and outlives
    // the program, which ends with status 3.
    auto run = box.start({"/bin/sh", "-c", "sleep 300 & exit 3"});
    ASSERT_GT(run.program_pid, 0);
    ASSERT_GT(run.init_pid, 0);
    auto begin = std::chrono::steady_clock::now();
    int status = wait_exit(run, 5000);
    auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    // The shell's background child may not have become sleep yet.
    std::vector<SandboxProcess> left;
    poll_until(5000, [&] {
        left = sandbox_processes(run);
        return !(left.size() == 1 && left[0].comm != "sleep");
    });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].comm, "sleep");
    // Reparented to the run's init, not a zombie of anyone.
    EXPECT_EQ(left[0].ppid, run.init_pid);
    pid_t sleeper = left[0].pid;
    Finished f = finish(run);
    EXPECT_EQ(f.status, status);
    EXPECT_NE(kill(sleeper, 0), 0) << "the leftover outlived the run";
    EXPECT_NE(kill(run.init_pid, 0), 0);
}

TEST(Sandbox, PrepareAndRunInsideSeeTheOverlays)
{
    Sandbox box;
    auto run = box.start({"/bin/sh", "-c", "cat /etc/dialvane-probe; cat >/dev/null"},
                         [] { write_file("/etc/dialvane-probe", "seeded\n"); });
    EXPECT_TRUE(run_inside(run, [] {
        write_file("/run/ppp0.pid", "7\n");
        return read_file("/etc/dialvane-probe") == "seeded\n";
    }));
    EXPECT_EQ(read_file(box.upper("/run") + "/ppp0.pid"), "7\n");
    EXPECT_FALSE(file_exists("/etc/dialvane-probe"));
    EXPECT_GE(open_fd_count(run.program_pid), 3);
    close(run.in_fd);
    run.in_fd = -1;
    Finished f = finish(run);
    EXPECT_EQ(f.out, "seeded\n");
    EXPECT_EQ(f.status, 0);
}

// The tour's sandbox script: its command runs as the first process's child
// in a PID namespace with its own /proc. A stop of the dialers by name inside
// (as Cancel does) reaches a pppd started inside, and not a root process
// named pppd outside. Only processes carrying this test's mark are ever
// signalled, so nothing else on the machine is at risk should that fail.
TEST(Sandbox, TourSandboxKeepsAStopByNameInside)
{
    TempDir dir;
    ASSERT_EQ(symlink("/bin/sleep", (dir / "pppd").c_str()), 0);
    const std::string mark = "0.0" + std::to_string(getpid()) + "1";
    pid_t outside = fork();
    ASSERT_GE(outside, 0);
    if (outside == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl((dir / "pppd").c_str(), "pppd", "1000", mark.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    poll_until(5000, [&] { return process_state(outside) == 'S'; });

    const std::string stop =
        "\"$0\" 1000 " + mark + " & inside=$!; sleep 0.2; "
        "for p in /proc/[0-9]*; do "
        "  [ \"$(cat $p/comm 2>/dev/null)\" = pppd ] || continue; "
        "  tr '\\0' ' ' < $p/cmdline | grep -q -- " + mark + " || continue; "
        "  kill -TERM ${p#/proc/} && echo stopped ${p#/proc/}; "
        "done; wait $inside; echo inside ended $?";
    pid_t script = fork();
    ASSERT_GE(script, 0);
    if (script == 0) {
        int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        execl(DIALVANE_SOURCE_DIR "/scripts/sandbox.sh", "sandbox.sh", "/bin/sh", "-c",
              stop.c_str(), (dir / "pppd").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = wait_exit(script, 20000);
    std::string out = read_file(dir / "out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    // Stopped by name inside: one process, the one started there.
    size_t first = out.find("stopped ");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("stopped ", first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("inside ended 143"), std::string::npos) << out;
    EXPECT_EQ(waitpid(outside, nullptr, WNOHANG), 0) << "the pppd outside was signalled";
    EXPECT_EQ(process_state(outside), 'S');
    kill(outside, SIGKILL);
    waitpid(outside, nullptr, 0);
}

TEST(Sandbox, RefusesWhenTheProgramCannotBeStarted)
{
    Sandbox box;
    Finished f = finish(box.start({"/nonexistent/program"}));
    ASSERT_TRUE(WIFEXITED(f.status));
    EXPECT_EQ(WEXITSTATUS(f.status), 125);
    EXPECT_NE(f.err.find("sandbox: refusing to run the program"), std::string::npos) << f.err;
}

} // namespace
