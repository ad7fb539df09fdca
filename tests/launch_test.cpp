// The menu launcher's start of the program through pkexec: the status that
// comes back, what is passed on from the standard error, no wait for a
// daemon that keeps that standard error open, and the dialog that tells the
// user why pkexec did not start the program or why the program ended. A
// script of the test's own stands in for pkexec.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/launch.h"
#include "app_fixture.h"
#include "tempdir.h"
#include "xinput.h"
#include "xvfb.h"

#include <Xm/MessageB.h>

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
    EXPECT_EQ(said, "Can't execute " + file_pkexec + ": No such file or directory\n");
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

// Each way a menu start goes wrong gets its own message, pkexec's words or
// the program's reason below it; a program that ends quietly gets none,
// though it said something earlier.
TEST(Launch, DialogSaysWhyTheStartFailedOrTheProgramEnded)
{
    TempDir dir;
    start_private_xvfb();
    static char name[] = "dialvane-launch";
    static char *argv[] = {name, nullptr};
    int argc = 1;
    without_installed_app_defaults([&] {
        toplevel = XtVaAppInitialize(&app, "Dialvane", nullptr, 0, &argc, argv, fallback,
                                     XmNmappedWhenManaged, False, XmNwidth, 1, XmNheight, 1,
                                     nullptr);
    });
    XtRealizeWidget(toplevel);
    said_at_end_ms = 500;

    const std::string no_agent = "Error executing command as another user: No authentication agent found.\n";
    const std::string refused =
        "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n";
    const std::string dismissed = "Error executing command as another user: Request dismissed\n";
    const struct {
        const char *what, *script;
        int status;
        const char *dialog;  // null: none
        std::string text;    // the dialog's text
    } cases[] = {
        {"no authentication agent", "printf '%s' \"$NO_AGENT\" >&2; exit 127", 127, "launch_message",
         "Dialvane could not be started as root.\nThe menu starts it through pkexec, which needs a "
         "polkit\nauthentication agent in your desktop session (a package that\nprovides "
         "polkit-1-auth-agent, such as lxpolkit or mate-polkit).\nWithout one, run \"sudo "
         "dialvane\" in a terminal. pkexec said:\n\n" + no_agent.substr(0, no_agent.size() - 1)},
        {"authorisation refused", "printf '%s' \"$REFUSED\" >&2; exit 127", 127,
         "launch_refused_message",
         "Dialvane was not started: the administrator's password\nwas refused, or the password "
         "dialog was closed.\nStart it from the menu again to retry. pkexec said:\n\n" +
             refused.substr(0, refused.size() - 1)},
        {"password dialog dismissed", "printf '%s' \"$DISMISSED\" >&2; exit 126", 126,
         "launch_refused_message",
         "Dialvane was not started: the administrator's password\nwas refused, or the password "
         "dialog was closed.\nStart it from the menu again to retry. pkexec said:\n\n" +
             dismissed.substr(0, dismissed.size() - 1)},
        {"pkexec fails otherwise", "echo 'Cannot run program /usr/bin/dialvane' >&2; exit 127", 127,
         "launch_failed_message",
         "Dialvane could not be started as root\n(run \"sudo dialvane\" in a terminal instead). "
         "pkexec said:\n\nCannot run program /usr/bin/dialvane"},
        {"the link dropped after an earlier failed call",
         "echo 'dialvane: the modem answered BUSY: the number is busy, try again later' >&2\n"
         "sleep 1\necho 'dialvane: the line hung up (the modem lost the carrier)' >&2",
         0, "ended_message",
         "Dialvane has ended. The reason it gave:\n\nThe line hung up (the modem lost the carrier)."},
        {"a system file could not be written",
         "echo '/etc/resolv.conf: Read-only file system' >&2; exit 1", 1, "ended_message",
         "Dialvane has ended. The reason it gave:\n\n/etc/resolv.conf: Read-only file system."},
        {"Exit after an earlier failed call", "echo 'dialvane: the modem answered BUSY' >&2\nsleep 1",
         0, nullptr, ""},
        {"a quiet end with the program's own status", "exit 3", 3, nullptr, ""},
    };
    setenv("NO_AGENT", no_agent.c_str(), 1);
    setenv("REFUSED", refused.c_str(), 1);
    setenv("DISMISSED", dismissed.c_str(), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        file_pkexec = dir / "pkexec";
        write_file(file_pkexec, std::string("#!/bin/sh\n") + c.script + "\n", 0755);
        std::string said;
        testing::internal::CaptureStderr();
        const int status = start_as_root({}, said);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        const char *dialog = launch_message_name(status, said, said_at_end);
        EXPECT_STREQ(dialog, c.dialog);
        if (!dialog || !c.dialog)
            continue;
        Widget box = create_launch_dialog(dialog, dialog == std::string("ended_message") ? said_at_end : said);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(pump_until([&] {
            XWindowAttributes attrs;
            return XGetWindowAttributes(XtDisplay(box), XtWindow(XtParent(box)), &attrs) &&
                   attrs.map_state == IsViewable;
        }));
        EXPECT_EQ(label_text(box, XmNmessageString), c.text);
        if (c.status == 0) {
            // For a look at it.
            pump(300);
            const std::string command =
                "import -display " + std::string(DisplayString(XtDisplay(box))) + " -window " +
                std::to_string(XtWindow(XtParent(box))) +
                " '" DIALVANE_BUILD_DIR "/tests/launch-link-dropped.png' 2>/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        XtDestroyWidget(XtParent(box));
        pump(20);
    }

    // pkexec not installed: the launcher's own words below the message.
    file_pkexec = dir / "missing";
    std::string said;
    testing::internal::CaptureStderr();
    const int status = start_as_root({}, said);
    testing::internal::GetCapturedStderr();
    const char *dialog = launch_message_name(status, said, said_at_end);
    ASSERT_STREQ(dialog, "launch_missing_message");
    Widget box = create_launch_dialog(dialog, said);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(label_text(box, XmNmessageString),
              "Dialvane could not be started as root.\nThe menu starts it through pkexec, which is "
              "not installed\n(Debian package pkexec). Install it, or run \"sudo dialvane\"\nin a "
              "terminal. The launcher said:\n\nCan't execute " + file_pkexec +
                  ": No such file or directory");
}
