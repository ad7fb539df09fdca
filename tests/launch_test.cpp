// The menu launcher's start of the program through pkexec: the status that
// comes back, what is passed on from the standard error, and no wait for a
// daemon that keeps that standard error open. A script of the test's own
// stands in for pkexec.
#include <gtest/gtest.h>

#include "app/report.h"
#include "tempdir.h"

#include <chrono>
#include <csignal>
#include <string>
#include <unistd.h>

TEST(Launch, StatusAndWhatWasSaid)
{
    TempDir dir;
    const struct {
        const char *what, *script;
        int status;
        std::string said;
    } cases[] = {
        {"no agent", "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127",
         127, "Error executing command as another user: No authentication agent found.\n"},
        {"the program's own status and arguments", "echo \"$*\" >&2; exit 3", 3,
         "/usr/bin/dialvane -display :9 two words\n"},
        {"ended by a signal", "kill -TERM $$", 128 + SIGTERM, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        file_pkexec = dir / "pkexec";
        file_program = "/usr/bin/dialvane";
        write_file(file_pkexec, std::string("#!/bin/sh\n") + c.script + "\n", 0755);
        std::string said;
        testing::internal::CaptureStderr();
        int status = start_as_root({"-display", ":9", "two words"}, said);
        std::string relayed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(relayed, c.said);
    }

    // No pkexec at all.
    file_pkexec = dir / "missing";
    std::string said;
    testing::internal::CaptureStderr();
    EXPECT_EQ(start_as_root({}, said), 127);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "Can't execute" + file_pkexec + ": No such file or directory\n");
}

// The program may leave a daemon running that holds the standard error it
// was given: the launcher returns once the program has ended all the same.
TEST(Launch, ReturnsWhenTheProgramEndsThoughADaemonHoldsItsOutput)
{
    TempDir dir;
    file_pkexec = dir / "pkexec";
    write_file(file_pkexec, "#!/bin/sh\nsleep 30 &\necho $! >&2\nexit 0\n", 0755);
    std::string said;
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    int status = start_as_root({}, said);
    testing::internal::GetCapturedStderr();
    auto took = std::chrono::steady_clock::now() - start;
    if (int daemon = std::atoi(said.c_str()); daemon > 0)
        kill(daemon, SIGKILL);
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, std::chrono::seconds(5));
}
