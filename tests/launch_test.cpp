// The menu launcher's start of the program through pkexec: the status that
// comes back, what is passed on from the standard error, no wait for a
// daemon that keeps that standard error open, and the dialog that tells the
// user why pkexec did not start the program or why the program ended. A
// script of the test's own stands in for pkexec.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/launch.h"
#include "link/link.h"
#include "app_fixture.h"
#include "tempdir.h"
#include "waits.h"
#include "xinput.h"
#include "xvfb.h"

#include <Xm/MessageB.h>

#include <chrono>
#include <csignal>
#include <string>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// Stands for the link marker's path in the stand-in scripts below.
#define DIALVANE_MARKER_PLACEHOLDER "@MARKER@"

namespace {

// The toolkit as the launcher has it once it shows a dialog: an unmapped
// shell under a private X server, the built-in resource lines.
void launcher_toolkit()
{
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
}

} // namespace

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
// the program's reason below it: information for a normal end (status 0),
// an error otherwise. A program that ends quietly gets none, though it said
// something earlier, and so does an end by Disconnect (the user asked for
// it; its end line alone).
TEST(Launch, DialogSaysWhyTheStartFailedOrTheProgramEnded)
{
    TempDir dir;
    launcher_toolkit();
    said_at_end_ms = 500;
    // No link marker: no link is up.
    file_link_marker = dir / "ppp0.pid";

    const std::string no_agent = "Error executing command as another user: No authentication agent found.\n";
    const std::string refused =
        "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n";
    const std::string dismissed = "Error executing command as another user: Request dismissed\n";
    const struct {
        const char *what, *script;
        int status;
        const char *dialog;  // null: none
        std::string text;    // the dialog's text
        unsigned char type;  // XmDIALOG_ERROR or XmDIALOG_INFORMATION
    } cases[] = {
        {"no authentication agent", "printf '%s' \"$NO_AGENT\" >&2; exit 127", 127, "launch_message",
         "Dialvane could not be started as root.\nThe menu starts it through pkexec, which needs a "
         "polkit\nauthentication agent in your desktop session (a package that\nprovides "
         "polkit-1-auth-agent, such as lxpolkit or mate-polkit).\nWithout one, run \"sudo "
         "dialvane\" in a terminal. pkexec said:\n\n" + no_agent.substr(0, no_agent.size() - 1),
         XmDIALOG_ERROR},
        {"a polkit rule says no (no password asked)", "printf '%s' \"$REFUSED\" >&2; exit 127", 127,
         "launch_refused_message",
         "Dialvane was not started: polkit does not let your account\nrun it as root (a rule of "
         "this machine says no; no password\nwas asked). Ask the administrator, or run \"sudo "
         "dialvane\" in a\nterminal. pkexec said:\n\n" + refused.substr(0, refused.size() - 1),
         XmDIALOG_ERROR},
        {"password dialog closed", "printf '%s' \"$DISMISSED\" >&2; exit 126", 126,
         "launch_dismissed_message",
         "Dialvane was not started: the password dialog was closed\nbefore a password was "
         "accepted. Start it from the menu\nagain to retry. pkexec said:\n\n" +
             dismissed.substr(0, dismissed.size() - 1),
         XmDIALOG_ERROR},
        {"pkexec fails otherwise", "echo 'Cannot run program /usr/bin/dialvane' >&2; exit 127", 127,
         "launch_failed_message",
         "Dialvane could not be started as root\n(run \"sudo dialvane\" in a terminal instead). "
         "pkexec said:\n\nCannot run program /usr/bin/dialvane",
         XmDIALOG_ERROR},
        {"the link dropped after an earlier failed call",
         "echo 'dialvane: the modem answered BUSY: the number is busy, try again later' >&2\n"
         "sleep 1\necho 'dialvane: the line hung up (the modem lost the carrier)' >&2",
         0, "ended_message",
         "Dialvane has ended. The reason it gave:\n\nThe line hung up (the modem lost the carrier).",
         XmDIALOG_INFORMATION},
        {"a system file could not be written",
         "echo '/etc/resolv.conf: Read-only file system' >&2; exit 1", 1, "ended_message",
         "Dialvane has ended. The reason it gave:\n\n/etc/resolv.conf: Read-only file system.",
         XmDIALOG_ERROR},
        {"Disconnect after an earlier failed call",
         "echo 'dialvane: the modem answered BUSY' >&2\nsleep 1\n"
         "echo 'dialvane: disconnected; connected 0:00:06, sent 758 B, received 790 B' >&2",
         0, nullptr, "", 0},
        {"Disconnect, and a file changed during the call",
         "echo '/etc/resolv.conf: changed during the call; left as it is' >&2\n"
         "echo 'dialvane: disconnected; connected 0:00:06, sent 758 B, received 790 B' >&2",
         0, "ended_message",
         "Dialvane has ended. The reason it gave:\n\n/etc/resolv.conf: changed during the call; "
         "left as it is.\nDisconnected; connected 0:00:06, sent 758 B, received 790 B.",
         XmDIALOG_INFORMATION},
        {"Exit after an earlier failed call", "echo 'dialvane: the modem answered BUSY' >&2\nsleep 1",
         0, nullptr, "", 0},
        {"a quiet end with the program's own status", "exit 3", 3, nullptr, "", 0},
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
        Widget box = create_launch_dialog(
            dialog, dialog == std::string("ended_message") ? said_at_end : said, status);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(pump_until([&] {
            XWindowAttributes attrs;
            return XGetWindowAttributes(XtDisplay(box), XtWindow(XtParent(box)), &attrs) &&
                   attrs.map_state == IsViewable;
        }));
        EXPECT_EQ(label_text(box, XmNmessageString), c.text);
        unsigned char type = 0;
        XtVaGetValues(box, XmNdialogType, &type, nullptr);
        EXPECT_EQ(type, c.type);
        if (std::string(c.what).find("dropped") != std::string::npos) {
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
    Widget box = create_launch_dialog(dialog, said, status);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(label_text(box, XmNmessageString),
              "Dialvane could not be started as root.\nThe menu starts it through pkexec, which is "
              "not installed\n(Debian package pkexec). Install it, or run \"sudo dialvane\"\nin a "
              "terminal. The launcher said:\n\nCan't execute " + file_pkexec +
                  ": No such file or directory");
}

// A start from the menu while a link is up: the dialog offers Disconnect
// after OK. Disconnect runs ppp-off through pkexec (stand-ins for both
// here); the dialog then says that the link is down, or why it is not: what
// ppp-off said, or pkexec's refusal. A link that goes down by itself is
// told too.
TEST(Launch, LinkUpDialogsDisconnectEndsTheLinkAndSaysSo)
{
    TempDir dir;
    launcher_toolkit();
    file_link_marker = dir / "ppp0.pid";
    file_pkexec = dir / "pkexec";
    file_ppp_off = dir / "ppp-off";
    // pkexec runs what it is given, with the answer the file "answer" names.
    write_file(file_pkexec,
               "#!/bin/sh\ncase $(cat \"$0.answer\") in\n"
               "  dismissed) echo 'Error executing command as another user: Request dismissed' >&2; exit 126;;\n"
               "esac\nexec \"$@\"\n",
               0755);
    ASSERT_EQ(std::system(("cp /bin/sleep '" + dir / "pppd" + "'").c_str()), 0);
    // A link: a process named pppd, named in the marker.
    auto link_up = [&] {
        pid_t pppd = fork();
        if (pppd == 0) {
            execl((dir / "pppd").c_str(), "pppd", "60", static_cast<char *>(nullptr));
            _exit(127);
        }
        write_file(file_link_marker, std::to_string(pppd) + "\n");
        EXPECT_TRUE(poll_until(5000, [&] {
            return read_file("/proc/" + std::to_string(pppd) + "/comm") == "pppd\n";
        }));
        return pppd;
    };
    const std::string link_down = "The link is down. Start Dialvane from the menu again to dial.";
    const struct {
        const char *what, *pkexec_answer, *ppp_off;
        bool down;
        std::string text;
    } cases[] = {
        {"ppp-off ends it", "run", "kill $(cat '" DIALVANE_MARKER_PLACEHOLDER "')\nrm '" DIALVANE_MARKER_PLACEHOLDER "'\n",
         true, link_down},
        {"ppp-off fails", "run", "echo 'ppp-off: cannot signal pppd (process 99)' >&2\nexit 2\n",
         false,
         "The link is still up: ppp-off could not take it down. It said:\n\nppp-off: cannot signal "
         "pppd (process 99)"},
        {"the password dialog closed", "dismissed", "exit 0\n", false,
         "Dialvane was not started: the password dialog was closed\nbefore a password was "
         "accepted. Start it from the menu\nagain to retry. pkexec said:\n\nError executing "
         "command as another user: Request dismissed"},
        {"the link ends by itself", "run", "sleep 60\n", true, link_down},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pppd = link_up();
        std::string script = c.ppp_off;
        for (std::string::size_type at; (at = script.find(DIALVANE_MARKER_PLACEHOLDER)) != std::string::npos;)
            script.replace(at, std::strlen(DIALVANE_MARKER_PLACEHOLDER), file_link_marker);
        write_file(file_ppp_off, "#!/bin/sh\n" + script, 0755);
        write_file(file_pkexec + ".answer", c.pkexec_answer);

        // What the program says as it refuses to start.
        const std::string said = "dialvane: a link is up already (pppd, pid " +
                                 std::to_string(pppd) +
                                 "): end it with \"sudo ppp-off\" (or Disconnect in the window "
                                 "that made it) before dialling again\n";
        const char *dialog = launch_message_name(0, said, said);
        ASSERT_STREQ(dialog, "link_up_message");
        Widget box = create_launch_dialog(dialog, said, 0);
        ASSERT_NE(box, nullptr);
        unsigned char type = 0;
        XtVaGetValues(box, XmNdialogType, &type, nullptr);
        EXPECT_EQ(type, XmDIALOG_INFORMATION);
        Widget disconnect = XtNameToWidget(box, "disconnect");
        ASSERT_NE(disconnect, nullptr);
        EXPECT_EQ(label_text(disconnect), "Disconnect");
        ASSERT_TRUE(pump_until([&] {
            XWindowAttributes attrs;
            return XGetWindowAttributes(XtDisplay(box), XtWindow(XtParent(box)), &attrs) &&
                   attrs.map_state == IsViewable;
        }));
        EXPECT_EQ(label_text(box, XmNmessageString),
                  "A dial-up link is up already, so Dialvane did not start.\nDisconnect ends the "
                  "link (ppp-off as root: the administrator's\npassword is asked for). Dialvane "
                  "said:\n\nA link is up already (pppd, pid " + std::to_string(pppd) +
                      "): end it with \"sudo ppp-off\" (or Disconnect in the window that made "
                      "it) before dialling again.");
        // OK is the default: Return and Escape never end a call.
        Widget ok = XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON);
        Widget default_button = nullptr;
        XtVaGetValues(box, XmNdefaultButton, &default_button, nullptr);
        EXPECT_EQ(default_button, ok);
        if (&c == &cases[0]) {
            // For a look at it.
            pump(300);
            const std::string command =
                "import -display " + std::string(DisplayString(XtDisplay(box))) + " -window " +
                std::to_string(XtWindow(XtParent(box))) +
                " '" DIALVANE_BUILD_DIR "/tests/launch-link-up.png' 2>/dev/null";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }

        if (std::string(c.ppp_off) == "sleep 60\n") {
            kill(pppd, SIGTERM);
            unlink(file_link_marker.c_str());
        } else {
            testing::internal::CaptureStderr();
            click_widget(disconnect);
            pump_until([&] { return label_text(box, XmNmessageString) == c.text; }, 10000);
            testing::internal::GetCapturedStderr();
        }
        EXPECT_TRUE(pump_until([&] { return label_text(box, XmNmessageString) == c.text; }, 3000))
            << label_text(box, XmNmessageString);
        EXPECT_EQ(XtIsManaged(disconnect), !c.down) << "Disconnect offered with no link, or gone with one";
        EXPECT_TRUE(XtIsSensitive(box));
        kill(pppd, SIGKILL);
        waitpid(pppd, nullptr, 0);
        unlink(file_link_marker.c_str());
        XtDestroyWidget(XtParent(box));
        pump(20);
    }
}
