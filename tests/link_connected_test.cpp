// The connected window in process: its widgets, the elapsed time, the watch
// on the link marker, Disconnect, and closing it from the window manager.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/xm_helpers.h"
#include "app_fixture.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "xinput.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Death tests start the test afresh in a new process: a forked copy would
// share this process's display connection and private X server.
void fresh_process_death_tests()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// The app with the link marker present and the connected window up.
void connected(const TempDir &dir)
{
    start_app_for_test(dir);
    write_file(file_link_marker, "1234\n");
    ppp_connected();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(pump_until([] {
        XWindowAttributes attrs;
        Widget shell = XtParent(XtParent(XtParent(XtParent(XtParent(XtParent(XtParent(timer)))))));
        return XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &attrs) &&
               attrs.map_state == IsViewable;
    }));
}

Widget ancestor(Widget w, int generations)
{
    while (generations-- > 0)
        w = XtParent(w);
    return w;
}

} // namespace

TEST(ConnectedWindow, ReplacesTheMainWindow)
{
    TempDir dir;
    connected(dir);
    Display *dpy = XtDisplay(toplevel);

    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, XtWindow(toplevel), &attrs);
    EXPECT_EQ(attrs.map_state, IsUnmapped) << "the main window is still up";

    // timer < dialog_rc < dialog_frame2 < form < dialog_rc < frame < main_w < shell
    const struct {
        const char *name;
        WidgetClass cls;
    } chain[] = {
        {"timer", xmLabelWidgetClass},       {"dialog_rc", xmRowColumnWidgetClass},
        {"dialog_frame2", xmFrameWidgetClass}, {"form", xmFormWidgetClass},
        {"dialog_rc", xmRowColumnWidgetClass}, {"frame", xmFrameWidgetClass},
        {"main_w", xmRowColumnWidgetClass},  {"Dialvane", topLevelShellWidgetClass},
    };
    Widget w = timer;
    for (const auto &link : chain) {
        EXPECT_STREQ(XtName(w), link.name);
        EXPECT_EQ(XtClass(w), link.cls) << link.name;
        w = XtParent(w);
    }
    EXPECT_EQ(w, toplevel);
    Widget shell = ancestor(timer, 7);

    XGetWindowAttributes(dpy, XtWindow(shell), &attrs);
    EXPECT_EQ(attrs.width, 315);
    EXPECT_EQ(attrs.height, 75);
    EXPECT_EQ(viewable_windows_named(dpy, "Dialvane").size(), 1u);
    unsigned char delete_response = 0;
    XtVaGetValues(shell, XmNdeleteResponse, &delete_response, nullptr);
    // Closed from the window manager, it only goes off the screen.
    EXPECT_EQ(delete_response, XmDO_NOTHING);
    // The window manager shows the telephone for it as for the main window.
    XWMHints *hints = XGetWMHints(dpy, XtWindow(shell));
    EXPECT_TRUE(hints && (hints->flags & IconPixmapHint) && (hints->flags & IconMaskHint));
    XFree(hints);

    Widget form = ancestor(timer, 3);
    Widget caption = XtNameToWidget(form, "Time Elapsed:");
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(label_text(caption), "Time Elapsed:");

    Widget button = XtNameToWidget(ancestor(timer, 6), "rc.button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(XtClass(button), xmPushButtonWidgetClass);
    EXPECT_EQ(label_text(button), "Disconnect");
    EXPECT_EQ(XtHasCallbacks(button, XmNactivateCallback), XtCallbackHasSome);

    std::string shown = label_text(timer);
    EXPECT_TRUE(shown == "00:00:00" || shown == "00:00:01") << shown;

    // It cannot be made so small that Disconnect or the time is out of sight.
    EXPECT_TRUE(whole_when_shrunk(shell, button));
    EXPECT_TRUE(whole_when_shrunk(shell, timer));
}

TEST(ConnectedWindow, ElapsedTime)
{
    TempDir dir;
    connected(dir);
    const struct {
        long seconds;
        const char *shown;
    } cases[] = {
        {0, "00:00:00"},
        {3723, "01:02:03"},
        {43199, "11:59:59"},
        {43200, "12:00:00"},      // the hours count on
        {86400 + 61, "24:01:01"},
        {360000, "100:00:00"},
        {-59, "00:00:-59"},       // the clock set back: signed fields
        {-3723, "-1:-2:-3"},
    };
    for (const auto &c : cases) {
        // Repeat if a second boundary passes between setting and reading.
        for (;;) {
            time_t now = time(nullptr);
            start_time = now - c.seconds;
            update_time(nullptr, nullptr);
            if (time(nullptr) == now)
                break;
        }
        EXPECT_EQ(label_text(timer), c.shown) << c.seconds << " s";
    }

    // The tick goes on by itself once a second and reads the clock anew.
    start_time = time(nullptr) - 3723;
    update_time(nullptr, nullptr);
    const std::string before = label_text(timer);
    EXPECT_TRUE(pump_until([&] { return label_text(timer) != before; }, 2500));
    EXPECT_EQ(label_text(timer).substr(0, 6), "01:02:");
}

TEST(ConnectedWindow, EndsWhenTheLinkMarkerGoes)
{
    fresh_process_death_tests();
    TempDir dir;
    connected(dir);
    // Within about a second of the marker's removal, with status 0.
    EXPECT_EXIT(
        {
            unlink(file_link_marker.c_str());
            pump(1200);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ConnectedWindow, EndsAtOnceWhenTheMarkerIsGoneBeforeTheFirstTick)
{
    fresh_process_death_tests();
    TempDir dir;
    start_app_for_test(dir);
    EXPECT_EXIT(
        {
            ppp_connected();
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// Closed from the window manager, the window goes off the screen and the
// program goes on watching the link: it ends, with status 0, only when the
// link marker goes.
TEST(ConnectedWindow, ClosedByTheWindowManagerGoesWhileTheLinkIsWatched)
{
    fresh_process_death_tests();
    TempDir dir;
    connected(dir);
    Widget shell = ancestor(timer, 7);
    EXPECT_EXIT(
        {
            // What a window manager sends when the user closes the window.
            Display *dpy = XtDisplay(shell);
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = XtWindow(shell);
            ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy, XtWindow(shell), False, NoEventMask, &ev);
            if (!pump_until([&] {
                    XWindowAttributes attrs;
                    return XGetWindowAttributes(dpy, XtWindow(shell), &attrs) &&
                           attrs.map_state != IsViewable;
                }))
                std::_Exit(4);
            pump(2500);  // a tick or two: the program goes on
            unlink(file_link_marker.c_str());
            pump(2500);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "the window was closed; the link stays up(.|\n)*dialvane: the link went down");
}

TEST(XsWprintf, AnyLengthAndOnlyLabels)
{
    fresh_process_death_tests();
    TempDir dir;
    connected(dir);

    const std::string long_text(5000, 'x');
    xs_wprintf(timer, "%s|%d", long_text.c_str(), 42);
    EXPECT_EQ(label_text(timer), long_text + "|42");

    xs_wprintf(timer, "first\nsecond");
    XmString s = nullptr;
    XtVaGetValues(timer, XmNlabelString, &s, nullptr);
    EXPECT_EQ(XmStringLineCount(s), 2);
    XmStringFree(s);

    Widget not_a_label = ancestor(timer, 1);
    EXPECT_DEATH(xs_wprintf(not_a_label, "%02d", 1), "xs_wprintf\\(\\) requires a Label Widget");
}

// A ppp-off that succeeds after a while: the program ends with 0 only once
// it has.
TEST(Disconnect, EndsWithZeroOnceASlowPppOffSucceeds)
{
    fresh_process_death_tests();
    TempDir dir;
    // The death test's process is this test started afresh, with a folder of
    // its own; ppp-off reports into this one, named in the environment.
    setenv("LINK_TEST_REPORT", (dir / "ppp-off-ran").c_str(), 0);
    connected(dir);
    pppd_dir = dir.path;
    write_file(dir / "ppp-off",
               "#!/bin/sh\n"
               "sleep 2\n"
               "cat > \"$LINK_TEST_REPORT\"\n",
               0755);
    EXPECT_EXIT(
        {
            disconnect_pushed(nullptr, nullptr, nullptr);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(file_exists(dir / "ppp-off-ran")) << "the program ended before ppp-off";
}

// A ppp-off that fails, one that hangs, and one that cannot be started: the
// window goes while it runs and comes back with an error dialog showing what
// ppp-off said; Disconnect works again once the dialog is closed.
TEST(Disconnect, PppOffThatFailsBringsTheWindowBackWithItsMessage)
{
    TempDir dir;
    connected(dir);
    Display *dpy = XtDisplay(toplevel);
    Widget shell = ancestor(timer, 7);
    Widget button = XtNameToWidget(ancestor(timer, 6), "rc.button");
    setenv("LINK_TEST_DISPLAY", DisplayString(dpy), 1);
    stop_script_wait_ms = 1500;
    const struct {
        const char *name;
        const char *script;  // null: no ppp-off at all
        const char *dialog;
        const char *resource_start;
        const char *said;
    } cases[] = {
        {"fails",
         "echo 'ppp-off: no link: no such process 4321' >&2\nexit 1\n",
         "disconnect_failed_message", "The link could not be taken down:\nppp-off failed.",
         "ppp-off: no link: no such process 4321"},
        {"hangs", "echo 'ppp-off: waiting' >&2\nexec sleep 60\n", "disconnect_timeout_message",
         "The link could not be taken down:\nppp-off did not finish in time",
         "ppp-off: waiting"},
        {"missing", nullptr, "disconnect_failed_message",
         "The link could not be taken down:\nppp-off failed.",
         "Can't execute"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scripts;
        pppd_dir = scripts.path;
        if (c.script)
            write_file(scripts / "ppp-off",
                       std::string("#!/bin/sh\n"
                                   // Which windows named Dialvane are up while it runs.
                                   "xdotool search --onlyvisible --name '^Dialvane$' "
                                   "--display \"$LINK_TEST_DISPLAY\" | wc -l >\"$0.shown\"\n") +
                           c.script,
                       0755);
        testing::internal::CaptureStderr();
        click_widget(button);
        const std::string path = std::string("*") + c.dialog;
        ASSERT_TRUE(pump_until([&] {
            Widget box = XtNameToWidget(shell, path.c_str());
            return box && XtIsRealized(box) && XtIsManaged(box);
        }, 10000));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        if (c.script) {
            EXPECT_EQ(read_file(scripts / "ppp-off.shown"), "0\n") << "the window stayed up";
        }

        Widget box = XtNameToWidget(shell, path.c_str());
        const std::string text = label_text(box, XmNmessageString);
        EXPECT_EQ(text.rfind(c.resource_start, 0), 0u) << text;
        EXPECT_NE(text.find("\n\n" + std::string(c.said)), std::string::npos) << text;
        XWindowAttributes attrs;
        ASSERT_TRUE(pump_until([&] {
            return XGetWindowAttributes(dpy, XtWindow(shell), &attrs) &&
                   attrs.map_state == IsViewable;
        }));
        // The clock goes on.
        const std::string before = label_text(timer);
        EXPECT_TRUE(pump_until([&] { return label_text(timer) != before; }, 2500));

        click_widget(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
        EXPECT_TRUE(pump_until([&] { return XtNameToWidget(shell, path.c_str()) == nullptr; }));
    }
}

TEST(Disconnect, FailureDialogTextsAreResources)
{
    TempDir dir;
    start_app_for_test(dir, {"-xrm", "Dialvane*disconnect_failed_message*messageString: Still up."});
    write_file(file_link_marker, "1234\n");
    ppp_connected();
    pppd_dir = dir.path;
    write_file(dir / "ppp-off", "#!/bin/sh\necho 'ppp-off: cannot signal pppd' >&2\nexit 2\n", 0755);
    testing::internal::CaptureStderr();
    disconnect_pushed(nullptr, nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    Widget box = XtNameToWidget(ancestor(timer, 7), "*disconnect_failed_message");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(label_text(box, XmNmessageString), "Still up.\n\nppp-off: cannot signal pppd");
}
