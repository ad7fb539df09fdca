// Connect in process: the entry test, the busy state, the wait with its
// input filter, Cancel and the time-out, a busy line dialled again by
// itself, against daemon scripts in a test folder. Everything that can stop
// dialers by name runs as the first process of a PID namespace of its own.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/xm_helpers.h"
#include "app_fixture.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "pid_namespace.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "waits.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <algorithm>
#include <sstream>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <atomic>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

void fresh_process_death_tests()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// The daemon directory of a test: apart from the system files (which lie in
// dir itself), so that the dial script never replaces a program of the test.
std::string daemon_dir(const TempDir &dir)
{
    return dir / "daemon";
}

// The app up with every entry filled in and the daemon directory in dir.
void ready_to_connect(const TempDir &dir)
{
    start_app_for_test(dir);
    mkdir(daemon_dir(dir).c_str(), 0755);
    XmTextFieldSetString(phone_number_w, const_cast<char *>("5551234"));
    XmTextFieldSetString(login_name_w, const_cast<char *>("user"));
    passwd = "secret";
    pppd_dir = daemon_dir(dir);
    domain = "example.net";
    nameservers = {"192.0.2.53"};
    // A serial device that is there and is a terminal (each open of the
    // multiplexer makes a new one).
    device_text = "/dev/ptmx";
    // The link carries traffic once the marker exists: an interface that is
    // up with an IPv4 address stands for ppp0.
    link_interface = "lo";
    file_dial_log = dir / "dial.log";
}

void write_daemon(const TempDir &dir, const std::string &body)
{
    write_file(daemon_dir(dir) + "/pppd",
               "#!/bin/sh\n"
               "echo started >> \"" + dir / "starts" + "\"\n" + body + "exit 0\n",
               0755);
}

int starts(const TempDir &dir)
{
    if (!file_exists(dir / "starts"))
        return 0;
    std::string text = read_file(dir / "starts");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The image of the pointer's current cursor, as one comparable text.
std::string cursor_image(Display *dpy)
{
    XFixesCursorImage *image = XFixesGetCursorImage(dpy);
    if (!image)
        return "";
    std::string text = std::to_string(image->width) + "x" + std::to_string(image->height) + ":";
    for (int i = 0; i < image->width * image->height; i++)
        text += std::to_string(image->pixels[i]) + ",";
    XFree(image);
    return text;
}

// Waits (a second at most) until the pointer's cursor is (same true) or is
// not (same false) the one whose image is normal. The watch cursor of a
// cursor theme may be animated, so only "normal or not" is compared.
bool cursor_becomes(Display *dpy, const std::string &normal, bool same)
{
    return poll_until(1000, [&] {
        XSync(dpy, False);
        return (cursor_image(dpy) == normal) == same;
    }, 10);
}

Window root_window_of(Display *dpy, Window w, int *x, int *y)
{
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, x, y, &child);
    return DefaultRootWindow(dpy);
}

// Where the progress dialog shows and where its button sits, on the root
// window: learnt from a busy state entered and left beforehand (the dialog
// of a Connect is built the same way, so it is laid out the same way).
struct DialogPlace {
    int x = 0, y = 0, width = 0, height = 0;  // the dialog shell
    int button_x = 0, button_y = 0;           // the middle of its button
};

DialogPlace learn_dialog_place()
{
    DialogPlace place;
    timeout_cursors(1, 1);
    Widget shell = XtParent(wait_dialog);
    Display *dpy = XtDisplay(shell);
    pump_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, XtWindow(shell), &a) && a.map_state == IsViewable;
    });
    XWindowAttributes a;
    XGetWindowAttributes(dpy, XtWindow(shell), &a);
    root_window_of(dpy, XtWindow(shell), &place.x, &place.y);
    place.width = a.width;
    place.height = a.height;
    Widget ok = XmMessageBoxGetChild(wait_dialog, XmDIALOG_CANCEL_BUTTON);
    Position bx = 0, by = 0;
    Dimension bw = 0, bh = 0;
    XtVaGetValues(ok, XmNx, &bx, XmNy, &by, XmNwidth, &bw, XmNheight, &bh, nullptr);
    int box_x = 0, box_y = 0;
    root_window_of(dpy, XtWindow(wait_dialog), &box_x, &box_y);
    place.button_x = box_x + bx + bw / 2;
    place.button_y = box_y + by + bh / 2;
    timeout_cursors(0, 0);
    pump(100);
    return place;
}

// Puts the pointer on the main window where the progress dialog will not
// cover it.
void park_pointer(const DialogPlace &place)
{
    Display *dpy = XtDisplay(toplevel);
    int mx = 0, my = 0;
    root_window_of(dpy, XtWindow(toplevel), &mx, &my);
    XWindowAttributes a;
    XGetWindowAttributes(dpy, XtWindow(toplevel), &a);
    for (int y = 5; y < a.height; y += 5)
        for (int x = 5; x < a.width; x += 5) {
            int rx = mx + x, ry = my + y;
            bool covered = rx >= place.x - 2 && rx < place.x + place.width + 2 &&
                           ry >= place.y - 2 && ry < place.y + place.height + 2;
            if (!covered) {
                xtest_move(dpy, DefaultRootWindow(dpy), rx, ry);
                pump(50);
                return;
            }
        }
    FAIL() << "the progress dialog would cover the whole main window";
}

// A second connection to the X server, for what happens while the program
// is inside Connect: it sees the windows, the cursor and the bell, and
// gives input. Opened before the wait; used by one thread only.
struct Observer {
    Display *dpy = nullptr;
    int xkb_event = 0;

    Observer()
    {
        dpy = XOpenDisplay(nullptr);
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        XkbQueryExtension(dpy, &opcode, &xkb_event, &error, &major, &minor);
        XkbSelectEvents(dpy, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        XSync(dpy, False);
    }
    ~Observer() { XCloseDisplay(dpy); }

    // Bells rung in the next ms milliseconds.
    int bells(int ms)
    {
        int count = 0;
        auto deadline = clock_type::now() + std::chrono::milliseconds(ms);
        while (clock_type::now() < deadline) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == xkb_event &&
                    reinterpret_cast<XkbEvent *>(&ev)->any.xkb_type == XkbBellNotify)
                    count++;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return count;
    }

    // The progress dialog's shell window, once it is on the screen.
    Window progress_dialog(int ms = 5000) { return wait_for_window(dpy, "Dialvane", ms); }

    void click_root(int x, int y)
    {
        xtest_click_at(dpy, DefaultRootWindow(dpy), x, y);
    }
};

// Presses Return in the focused entry field (which connects) and runs the
// toolkit until the Connect action has returned.
std::atomic<bool> connect_returned{false};

void note_connect_returned(Widget, XtPointer, XtPointer)
{
    connect_returned = true;
}

void connect_with_return()
{
    static bool hooked = false;
    if (!hooked) {
        // Runs after connect_pushed, which comes first in the list.
        for (Widget w : {phone_number_w, login_name_w, passwd_w})
            XtAddCallback(w, XmNactivateCallback, note_connect_returned, nullptr);
        hooked = true;
    }
    connect_returned = false;
    Display *dpy = XtDisplay(toplevel);
    XmProcessTraversal(phone_number_w, XmTRAVERSE_CURRENT);
    focus_window(dpy, XtWindow(toplevel));
    pump(50);
    xtest_keys(dpy, "Return");
    ASSERT_TRUE(pump_until([] { return connect_returned.load(); }, 70000));
}

bool window_viewable(Widget w)
{
    XWindowAttributes a;
    return XtWindow(w) && XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) &&
           a.map_state == IsViewable;
}

// The files under /run and /etc/ppp that hold text, other than the dial
// script and pppd's secrets files (which must), the ISP's account and the
// ISP's own log (the other end of the line). Empty when none does.
std::string sandbox_free_of(const std::string &text)
{
    std::string found;
    std::function<void(const std::string &)> walk = [&](const std::string &folder) {
        DIR *d = opendir(folder.c_str());
        if (!d)
            return;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                walk(path);
            else if (S_ISREG(st.st_mode) && path != "/etc/ppp/chat" &&
                     path != "/etc/ppp/pap-secrets" && path != "/etc/ppp/chap-secrets" &&
                     path != "/etc/ppp/isp-account" && path != "/run/isp.log" &&
                     read_file(path).find(text) != std::string::npos)
                found += path + " ";
        }
        closedir(d);
    };
    walk("/run");
    walk("/etc/ppp");
    return found;
}

bool ends_soon(pid_t pid)
{
    return poll_until(3000, [&] {
        char s = process_state(pid);
        return s == 0 || s == 'Z';
    }, 10);
}

} // namespace

TEST(BusyState, ProgressDialogCursorAndNesting)
{
    TempDir dir;
    start_app_for_test(dir);
    Display *dpy = XtDisplay(toplevel);
    xtest_move(dpy, XtWindow(toplevel), 5, 5);
    pump(50);
    const std::string normal = cursor_image(dpy);

    stopped = true;
    timeout_cursors(1, 1);
    EXPECT_FALSE(stopped);
    ASSERT_NE(wait_dialog, nullptr);
    Widget first = wait_dialog;
    ASSERT_TRUE(pump_until([] { return window_viewable(XtParent(wait_dialog)); }));
    EXPECT_STREQ(XtName(wait_dialog), "working");
    unsigned char type = 0, style = 0;
    Dimension margin = 0;
    XtVaGetValues(wait_dialog, XmNdialogType, &type, XmNdialogStyle, &style,
                  XmNmarginHeight, &margin, nullptr);
    EXPECT_EQ(type, XmDIALOG_WORKING);
    EXPECT_EQ(style, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    EXPECT_EQ(margin, 3);
    EXPECT_EQ(label_text(wait_dialog, XmNmessageString), "Trying to make a connection...");
    EXPECT_EQ(viewable_windows_named(dpy, "Dialvane").size(), 1u);
    // One button, Cancel, the default one (Escape and Return press it), that
    // stops the dialers.
    Widget cancel = XmMessageBoxGetChild(wait_dialog, XmDIALOG_CANCEL_BUTTON);
    EXPECT_TRUE(XtIsManaged(cancel));
    EXPECT_EQ(label_text(cancel), "Cancel");
    Widget default_button = nullptr;
    XtVaGetValues(wait_dialog, XmNdefaultButton, &default_button, nullptr);
    EXPECT_EQ(default_button, cancel);
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(wait_dialog, XmDIALOG_OK_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(wait_dialog, XmDIALOG_HELP_BUTTON)));
    EXPECT_EQ(XtHasCallbacks(wait_dialog, XmNcancelCallback), XtCallbackHasSome);
    EXPECT_TRUE(cursor_becomes(dpy, normal, false)) << "no watch cursor over the main window";

    // Nested: only the outermost enter and leave count.
    stopped = true;
    timeout_cursors(1, 1);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(wait_dialog, first);
    timeout_cursors(0, 0);
    pump(100);
    EXPECT_EQ(wait_dialog, first);
    EXPECT_TRUE(window_viewable(XtParent(first)));
    EXPECT_NE(cursor_image(dpy), normal);

    timeout_cursors(0, 0);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(wait_dialog, nullptr);
    pump(100);
    EXPECT_TRUE(viewable_windows_named(dpy, "Dialvane").empty()) << "the dialog is still up";
    EXPECT_TRUE(cursor_becomes(dpy, normal, true));

    // Entered again: the watch cursor and a new dialog.
    timeout_cursors(1, 1);
    EXPECT_TRUE(cursor_becomes(dpy, normal, false));
    timeout_cursors(0, 0);
    EXPECT_TRUE(cursor_becomes(dpy, normal, true));

    // Without Cancel the dialog offers no button at all.
    timeout_cursors(1, 0);
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(wait_dialog, XmDIALOG_OK_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(wait_dialog, XmDIALOG_CANCEL_BUTTON)));
    EXPECT_EQ(XtHasCallbacks(wait_dialog, XmNcancelCallback), XtCallbackHasNone);
    timeout_cursors(0, 0);
}

// Under a window manager the dialog's shell is mapped only once the manager
// has framed it; the dialog is drawn all the same before the busy state's
// first pass, that is before timeout_cursors returns.
TEST(BusyState, ProgressDialogDrawnAtOnceUnderAWindowManager)
{
    TempDir dir;
    start_app_for_test(dir);
    Display *dpy = XtDisplay(toplevel);
    write_file(dir / "twmrc", "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n");
    pid_t twm = fork();
    if (twm == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("twm", "twm", "-f", (dir / "twmrc").c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Managed: the main window gets a frame around it.
    auto framed = [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy, XtWindow(toplevel), &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return parent != 0 && parent != root;
    };
    ASSERT_TRUE(pump_until(framed, 5000)) << "twm did not manage the main window";
    pump(300);

    timeout_cursors(1, 1);
    // No event is handled from here on: what shows is what timeout_cursors drew.
    Widget message = XmMessageBoxGetChild(wait_dialog, XmDIALOG_MESSAGE_LABEL);
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    Pixel background = 0;
    XtVaGetValues(message, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
    XtVaGetValues(wait_dialog, XmNbackground, &background, nullptr);
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy, XtWindow(wait_dialog), &attrs));
    ASSERT_EQ(attrs.map_state, IsViewable) << "the dialog is not on the screen";
    ASSERT_GT(width, 0);
    XImage *image = XGetImage(dpy, XtWindow(wait_dialog), x, y, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int drawn = 0;
    for (int row = 0; row < image->height; row++)
        for (int col = 0; col < image->width; col++)
            if (XGetPixel(image, col, row) != background)
                drawn++;
    XDestroyImage(image);
    EXPECT_GT(drawn, 50) << "the message is not drawn";
    EXPECT_EQ(label_text(message), "Trying to make a connection...");
    timeout_cursors(0, 0);
    kill(twm, SIGTERM);
    waitpid(twm, nullptr, 0);
}

TEST(Connect, MissingEntryShowsTheErrorDialogAndStartsNothing)
{
    TempDir dir;
    ready_to_connect(dir);
    write_daemon(dir, "");
    Display *dpy = XtDisplay(toplevel);
    xtest_move(dpy, XtWindow(toplevel), 5, 5);
    pump(50);
    const std::string normal = cursor_image(dpy);

    const std::string config = " (Config -> PPP Configuration)";
    const struct {
        const char *what;
        void (*empty)();
        std::string missing;  // the dialog's last line
    } cases[] = {
        {"phone number", [] { XmTextFieldSetString(phone_number_w, const_cast<char *>("")); },
         "Missing: Phone Number."},
        {"login name", [] { XmTextFieldSetString(login_name_w, const_cast<char *>("")); },
         "Missing: Login Name."},
        {"password", [] { passwd.clear(); }, "Missing: Password."},
        {"daemon directory", [] { pppd_dir.clear(); }, "Missing: pppd Directory" + config + "."},
        {"device", [] { device_text.clear(); }, "Missing: Device" + config + "."},
        // A machine with no serial device gives none at the first start;
        // the domain and name servers may be empty, and are not named.
        {"device and daemon directory, domain and name servers empty",
         [] { device_text.clear(); pppd_dir.clear(); domain.clear(); nameservers.clear(); },
         "Missing: Device" + config + ", pppd Directory."},
        {"a main-window entry and one of the dialog's",
         [] { passwd.clear(); pppd_dir.clear(); },
         "Missing: Password, pppd Directory" + config + "."},
        // pppd would take it for every name: refused, the field named.
        {"login name *", [] { XmTextFieldSetString(login_name_w, const_cast<char *>("*")); },
         "Login Name: pppd takes \"*\" for every name; enter the login name of your account"},
        // pppd would send the ISP the text of the file it names.
        {"password @/", [] { passwd = "@/etc/shadow"; },
         "Password: pppd takes a password that begins with \"@/\" for the name of a file; "
         "such a password cannot be used"},
    };
    int dialogs = 0;
    for (const auto &c : cases) {
        XmTextFieldSetString(phone_number_w, const_cast<char *>("5551234"));
        XmTextFieldSetString(login_name_w, const_cast<char *>("user"));
        passwd = "secret";
        pppd_dir = daemon_dir(dir);
        domain = "example.net";
        nameservers = {"192.0.2.53"};
        device_text = "/dev/ttyUSB0";
        unlink(file_options.c_str());
        c.empty();

        connect_pushed(nullptr, nullptr, nullptr);
        pump(50);
        EXPECT_FALSE(file_exists(file_options)) << c.what << ": a file was written";
        EXPECT_EQ(wait_dialog, nullptr) << c.what;
        EXPECT_EQ(cursor_image(dpy), normal) << c.what;
        auto shown = viewable_windows_named(dpy, "Dialvane");
        EXPECT_EQ(shown.size(), 1u) << c.what << ": one error dialog";
        Widget error = XtNameToWidget(toplevel, "*error_message");
        ASSERT_NE(error, nullptr) << c.what;
        // The resource text stays, and the entries are named below it.
        const std::string text = label_text(error, XmNmessageString);
        EXPECT_EQ(text.rfind("You must make an entry for every\n", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.missing) << c.what;
        // Its OK destroys it, ready for the next case.
        click_widget(XmMessageBoxGetChild(error, XmDIALOG_OK_BUTTON));
        pump_until([&] { return viewable_windows_named(dpy, "Dialvane").empty(); });
        dialogs++;
    }
    EXPECT_EQ(dialogs, 9);
    EXPECT_EQ(starts(dir), 0) << "a daemon was started";
}

// An empty domain and an empty name-server list ask for the ISP's: Connect
// goes ahead and starts the daemon.
TEST(Connect, EmptyDomainAndNameServersGoAhead)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        domain.clear();
        nameservers.clear();
        write_daemon(dir, ": > \"" + dir / "ppp0.pid" + "\"\n");
        connect_with_return();
        EXPECT_EQ(XtNameToWidget(toplevel, "*error_message"), nullptr) << "an error dialog";
        EXPECT_EQ(starts(dir), 1);
        EXPECT_NE(timer, nullptr) << "no connected window";
    }));
}

TEST(Connect, LinkMarkerPresentEndsTheProgram)
{
    fresh_process_death_tests();
    TempDir dir;
    ready_to_connect(dir);
    write_daemon(dir, "");
    write_file(file_link_marker, "");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);  // the two lines, where they can be read
            connect_pushed(nullptr, nullptr, nullptr);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0),
        "^\n.*/ppp0\\.pid exists\\.\nAnother pppd might be running\\.\n"
        "dialvane: .*/ppp0\\.pid is left from a link that has ended .*\n$");
    EXPECT_FALSE(file_exists(file_options));
    EXPECT_FALSE(file_exists(file_chat));
    EXPECT_EQ(starts(dir), 0);
}

TEST(Connect, MarkerAtOnceMeansNoPass)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        write_daemon(dir, ": > \"" + dir / "ppp0.pid" + "\"\n");
        auto begin = clock_type::now();
        connect_with_return();
        EXPECT_LT(clock_type::now() - begin, std::chrono::milliseconds(900)) << "a pass was made";
        EXPECT_EQ(starts(dir), 1);
        EXPECT_EQ(wait_dialog, nullptr);
        ASSERT_NE(timer, nullptr) << "no connected window";
        pump(200);
        EXPECT_FALSE(window_viewable(toplevel));
        EXPECT_TRUE(window_viewable(XtParent(XtParent(XtParent(XtParent(
            XtParent(XtParent(XtParent(timer)))))))));
    }));
}

TEST(Connect, WaitRingsForOtherInputThenConnects)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        write_daemon(dir, "( sleep 5; : > \"" + dir / "ppp0.pid" + "\" ) >/dev/null 2>&1 &\n");
        DialogPlace place = learn_dialog_place();
        park_pointer(place);
        Display *dpy = XtDisplay(toplevel);
        const std::string normal = cursor_image(dpy);
        const std::string phone_before = field_text(phone_number_w);

        Observer observer;
        bool watch_shown = false;
        int release_bells = -1, key_bells = -1, click_bells = -1;
        bool dialog_seen = false;
        clock_type::duration dialog_after{};
        std::thread watch([&] {
            auto begin = clock_type::now();
            dialog_seen = observer.progress_dialog() != 0;
            dialog_after = clock_type::now() - begin;
            watch_shown = cursor_becomes(observer.dpy, normal, false);
            // The release of the Return that connected came during the wait.
            release_bells = observer.bells(1300);
            // A key for the main window: press and release, a bell each.
            xtest_type(observer.dpy, "a");
            key_bells = observer.bells(1300);
            // A click where the pointer is, on the main window.
            XTestFakeButtonEvent(observer.dpy, 1, True, CurrentTime);
            XTestFakeButtonEvent(observer.dpy, 1, False, CurrentTime);
            XSync(observer.dpy, False);
            click_bells = observer.bells(1300);
        });
        connect_with_return();
        watch.join();

        EXPECT_TRUE(dialog_seen);
        EXPECT_LT(dialog_after, std::chrono::milliseconds(800)) << "the dialog waited for a pass";
        EXPECT_TRUE(watch_shown) << "no watch cursor during the wait";
        EXPECT_EQ(release_bells, 1);
        EXPECT_EQ(key_bells, 2);
        EXPECT_EQ(click_bells, 2);
        EXPECT_EQ(field_text(phone_number_w), phone_before) << "the key reached the field";
        EXPECT_EQ(starts(dir), 1) << "the click started another attempt";
        ASSERT_NE(timer, nullptr) << "no connected window";
        EXPECT_EQ(wait_dialog, nullptr);
    }));
}

TEST(Connect, CancelStopsTheDialersAndGivesTheMainWindowBack)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        for (const char *name : {"/chat", "/hexchat"})
            ASSERT_EQ(symlink("/bin/sleep", (daemon_dir(dir) + name).c_str()), 0);
        // A daemon that never gets a link: it and its chat go on until stopped.
        write_daemon(dir, "( while :; do sleep 1; done ) >/dev/null 2>&1 &\n"
                          "echo $! > \"" + dir / "pppd.pid" + "\"\n"
                          "\"" + daemon_dir(dir) + "/chat\" 1000 >/dev/null 2>&1 &\n"
                          "echo $! > \"" + dir / "chat.pid" + "\"\n");
        pid_t hexchat = fork();
        if (hexchat == 0) {
            execl((daemon_dir(dir) + "/hexchat").c_str(), "hexchat", "1000",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        DialogPlace place = learn_dialog_place();
        park_pointer(place);
        Display *dpy = XtDisplay(toplevel);
        const std::string normal = cursor_image(dpy);
        int park_x = 0, park_y = 0;
        {
            Window root, child;
            int wx, wy;
            unsigned mask;
            XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &park_x, &park_y, &wx, &wy,
                          &mask);
        }

        // The machine's resolver file (a link) and options file, theirs
        // again after each Cancel.
        ASSERT_EQ(symlink("../run/systemd/resolve/stub-resolv.conf", file_resolv_conf.c_str()), 0);
        write_file(file_options, "asyncmap 0\nauth\n", 0644);
        auto machine_files = [] {
            char target[128] = {};
            readlink(file_resolv_conf.c_str(), target, sizeof target - 1);
            return std::string(target) + "|" + read_file(file_options);
        };
        const std::string machine = machine_files();

        for (int attempt = 1; attempt <= 2; attempt++) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            Observer observer;
            bool clicked = false;
            std::thread canceller([&] {
                if (observer.progress_dialog() == 0)
                    return;
                observer.click_root(place.button_x, place.button_y);
                clicked = true;
            });
            auto begin = clock_type::now();
            connect_with_return();
            canceller.join();
            ASSERT_TRUE(clicked);
            EXPECT_LT(clock_type::now() - begin, std::chrono::milliseconds(2500));
            EXPECT_EQ(starts(dir), attempt);

            EXPECT_FALSE(stopped);
            EXPECT_EQ(wait_dialog, nullptr);
            EXPECT_EQ(timer, nullptr) << "connected after Cancel";
            pid_t pppd = std::stoi(read_file(dir / "pppd.pid"));
            pid_t chat = std::stoi(read_file(dir / "chat.pid"));
            EXPECT_TRUE(ends_soon(pppd)) << "the daemon was not stopped";
            EXPECT_TRUE(ends_soon(chat)) << "chat was not stopped";
            EXPECT_EQ(process_state(hexchat), 'S') << "hexchat was stopped";
            EXPECT_FALSE(link_marker_exists());
            EXPECT_EQ(machine_files(), machine) << "not put back after Cancel";

            // The main window: normal cursor, no dialog, takes input.
            xtest_move(dpy, DefaultRootWindow(dpy), park_x, park_y);
            pump(100);
            EXPECT_TRUE(viewable_windows_named(dpy, "Dialvane").empty());
            EXPECT_TRUE(cursor_becomes(dpy, normal, true));
            XmProcessTraversal(phone_number_w, XmTRAVERSE_CURRENT);
            focus_window(dpy, XtWindow(toplevel));
            XmTextFieldSetInsertionPosition(phone_number_w, 7);
            pump(50);
            xtest_type(dpy, "9");
            EXPECT_TRUE(pump_until([] { return field_text(phone_number_w) == "55512349"; }, 2000))
                << field_text(phone_number_w);
            XmTextFieldSetString(phone_number_w, const_cast<char *>("5551234"));
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
        struct stat st {};
        EXPECT_TRUE(lstat((daemon_dir(dir) + "/chat").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            << "the test's chat was replaced";
    }));
}

// The simulated ISP as the daemon, in a mount namespace whose /etc/ppp and
// /run are empty tmpfs folders (the machine's stay untouched): it reads the
// options file and runs the dial script, with the real chat, where pppd does.
// A network namespace of its own, too, where the ISP makes ppp0. Returns
// false when the folders or the network could not be made private.
bool private_ppp_folders()
{
    // The X server starts first, on the machine's network: one started in
    // a network namespace of its own sees no other server's abstract socket,
    // takes the first display number and replaces (and at its end removes)
    // that display's socket file, cutting off another test's server.
    start_private_xvfb();
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    for (const char *folder : {"/etc/ppp", "/run"}) {
        mkdir(folder, 0755);
        struct statfs fs {};
        if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
            statfs(folder, &fs) != 0 || fs.f_type != TMPFS_MAGIC)
            return false;
    }
    return true;
}

// Each way a call fails ends the wait within two seconds of the daemon's
// end, with the time-out dialog (its resource text, then the reason), the
// same reason on standard error, and Details showing the dial log. The
// password is in no file but the dial script.
TEST(Connect, FailedCallSaysWhyAtOnce)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        ASSERT_TRUE(private_ppp_folders());
        TempDir dir;
        ready_to_connect(dir);
        const std::string password = "pw-Zq81x";
        passwd = password;
        pppd_dir = DIALVANE_ISP_DIR;
        file_chat = "/etc/ppp/chat";
        file_options = "/etc/ppp/options";
        file_link_marker = "/run/ppp0.pid";
        file_dial_log = "/run/dialvane-dial.log";
        link_interface = "ppp0";
        int line = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(line, 0);
        grantpt(line);
        unlockpt(line);
        device_text = ptsname(line);

        const std::string account = "number=5551234\nlogin=user\npassword=" + password + "\n";
        // Trying later is the advice for a busy number and no answer; the
        // reason reads as a sentence, a program's name keeping its case.
        const std::string later = "A connection could not be made.\n\tTry it again later.\n";
        const std::string failed = "A connection could not be made.\n";
        const struct {
            std::string isp;    // how the ISP behaves
            std::string words;  // the reason on standard error and in the dial log
            std::string shown;  // the dialog's text
        } cases[] = {
            {"modem_answer=BUSY", "the modem answered BUSY: the number is busy, try again later",
             later + "The modem answered BUSY: the number is busy, try again later."},
            {"modem_answer=NO CARRIER",
             "the modem answered NO CARRIER: no modem answered at the number",
             failed + "The modem answered NO CARRIER: no modem answered at the number."},
            {"modem_answer=NO ANSWER", "the modem answered NO ANSWER: no one picked up at the number",
             later + "The modem answered NO ANSWER: no one picked up at the number."},
            {"password=other", "the ISP refused the login name or password at its login prompt",
             failed + "The ISP refused the login name or password at its login prompt."},
            {"modem_answer=NO DIALTONE",
             "the modem answered NO DIALTONE: no dial tone, check the phone cable",
             failed + "The modem answered NO DIALTONE: no dial tone, check the phone cable."},
            {"modem_answer=ERROR",
             "the modem answered ERROR: it refused the command, check the initialisation string",
             failed + "The modem answered ERROR: it refused the command, check the initialisation string."},
            {"no_ppp_after_ms=1500",
             "the ISP did not start PPP after the login: check the login name and password",
             failed + "The ISP did not start PPP after the login: check the login name and password."},
            // The interface came, no address, then the ISP hung up.
            {"no_ppp_after_ms=1500\ndrop_status=16",
             "the ISP did not start PPP after the login: check the login name and password",
             failed + "The ISP did not start PPP after the login: check the login name and password."},
            {"end_status=0", "pppd ended with no link", failed + "pppd ended with no link."},
            {"end_status=1", "pppd stopped on a fatal error (see the system log)",
             failed + "pppd stopped on a fatal error (see the system log)."},
            {"end_status=2", "pppd refused an option (for example a speed it does not take)",
             failed + "pppd refused an option (for example a speed it does not take)."},
            {"end_status=3", "pppd was not run as root", failed + "pppd was not run as root."},
            {"end_status=4", "the kernel has no PPP support (no /dev/ppp)",
             failed + "The kernel has no PPP support (no /dev/ppp)."},
            {"end_status=6", "the serial device is in use or locked by another program",
             failed + "The serial device is in use or locked by another program."},
            {"end_status=7", "the serial device could not be opened (in use or gone)",
             failed + "The serial device could not be opened (in use or gone)."},
            {"end_status=16", "the line hung up (the modem lost the carrier)",
             failed + "The line hung up (the modem lost the carrier)."},
            {"end_status=19", "the ISP refused the login name or password",
             failed + "The ISP refused the login name or password."},
        };
        // Where another try may mend it, the dialog offers Redial.
        const std::vector<std::string> redial_offered = {
            "modem_answer=BUSY", "modem_answer=NO CARRIER", "modem_answer=NO ANSWER",
            "modem_answer=NO DIALTONE"};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.isp);
            write_file("/etc/ppp/isp-account", account + c.isp + "\nend_after_ms=1500\n", 0600);
            unlink("/run/isp.log");
            testing::internal::CaptureStderr();
            connect_with_return();
            const auto told = clock_type::now();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "dialvane: " + c.words + "\n");

            // The daemon noted its end: "STATUS MICROSECONDS" (monotonic).
            std::string log = read_file("/run/isp.log");
            std::string::size_type at = log.find("\nend ");
            ASSERT_NE(at, std::string::npos) << log;
            const long long ended_us =
                std::stoll(log.substr(log.find(' ', at + 5) + 1));
            const long long told_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                          told.time_since_epoch()).count();
            EXPECT_LT(told_us - ended_us, 2000000) << "told " << (told_us - ended_us) << " us after";
            EXPECT_GT(told_us, ended_us);

            Widget box = XtNameToWidget(toplevel, "*timeout_message");
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(pump_until([&] { return window_viewable(XtParent(box)); }));
            EXPECT_EQ(label_text(box, XmNmessageString), c.shown);
            EXPECT_EQ(XtNameToWidget(box, "redial") != nullptr,
                      std::count(redial_offered.begin(), redial_offered.end(), c.isp) == 1)
                << "Redial";
            EXPECT_EQ(wait_dialog, nullptr);
            EXPECT_EQ(timer, nullptr);
            EXPECT_FALSE(link_marker_exists());
            EXPECT_EQ(sandbox_free_of(password), "");

            // Details: the dial log, pppd's reason last.
            click_widget(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
            Widget details = nullptr;
            ASSERT_TRUE(pump_until([&] {
                details = XtNameToWidget(toplevel, "*dial_log");
                return details && window_viewable(XtParent(details));
            }));
            Widget text = XtNameToWidget(details, "*dial_log_text");
            ASSERT_NE(text, nullptr);
            char *value = XmTextGetString(text);
            const std::string shown = value;
            XtFree(value);
            // The last line is the program's own.
            EXPECT_EQ(shown.substr(shown.size() - c.words.size() - 11), "dialvane: " + c.words + "\n");
            if (c.isp.rfind("end_status", 0) != 0) {
                EXPECT_NE(shown.find("send (ATDT5551234^M)"), std::string::npos) << shown;
                EXPECT_NE(shown.find("\nchat status "), std::string::npos) << shown;
            }
            EXPECT_EQ(shown.find(password), std::string::npos) << shown;
            XtDestroyWidget(XtParent(details));
            XtDestroyWidget(XtParent(box));
            pump(50);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
        close(line);

        // A device found missing before pppd starts: Details shows that
        // attempt's reason alone, not the dial log the last call left.
        write_file(file_dial_log, "ATDT5551234\nchat status 4\n", 0600);
        device_text = "/dev/no-such-modem";
        testing::internal::CaptureStderr();
        connect_with_return();
        testing::internal::GetCapturedStderr();
        Widget box = XtNameToWidget(toplevel, "*timeout_message");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(label_text(box, XmNmessageString),
                  "A connection could not be made.\n"
                  "The serial device /dev/no-such-modem does not exist.");
        click_widget(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
        Widget details = nullptr;
        ASSERT_TRUE(pump_until([&] {
            details = XtNameToWidget(toplevel, "*dial_log");
            return details && window_viewable(XtParent(details));
        }));
        char *value = XmTextGetString(XtNameToWidget(details, "*dial_log_text"));
        EXPECT_STREQ(value, "dialvane: the serial device /dev/no-such-modem does not exist\n");
        XtFree(value);
    }));
}

// Another process that has the serial device open stops the call before
// pppd starts, named with its id; the far end of a pseudo-terminal (the
// holder of its master) is no rival. A UUCP lock that pppd refused names
// its owner while that one lives.
TEST(Connect, DeviceHeldByAnotherProgramIsNamed)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        write_daemon(dir, "");
        int line = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(line, 0);
        grantpt(line);
        unlockpt(line);
        device_text = ptsname(line);
        EXPECT_EQ(device_in_use(device_text), "");

        // One process that holds both ends (a modem emulator, a bridge to
        // a network modem) is the far end too: the call goes ahead.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t emulator = fork();
        if (emulator == 0) {
            close(ready[0]);
            int master = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(master);
            unlockpt(master);
            int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
            const std::string name = std::string(ptsname(master)) + "\n";
            if (slave < 0 || write(ready[1], name.data(), name.size()) < 0)
                _exit(1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char emulated[64] = {};
        ASSERT_GT(read(ready[0], emulated, sizeof emulated - 1), 0);
        close(ready[0]);
        const std::string emulated_device(emulated, std::strlen(emulated) - 1);
        EXPECT_EQ(device_in_use(emulated_device), "") << "the emulator counted as a rival";
        kill(emulator, SIGKILL);
        waitpid(emulator, nullptr, 0);

        pid_t holder = fork();
        if (holder == 0) {
            close(line);
            int fd = open(device_text.c_str(), O_RDWR | O_NOCTTY);
            dup2(fd, 7);
            execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(pump_until([&] {
            return read_file("/proc/" + std::to_string(holder) + "/comm") == "sleep\n";
        }));
        testing::internal::CaptureStderr();
        connect_with_return();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "dialvane: the serial device " + device_text + " is in use by sleep (pid " +
                      std::to_string(holder) + ")\n");
        EXPECT_FALSE(file_exists(dir / "starts")) << "pppd was started";

        dir_lock = dir.path;
        const std::string lock = dir / ("LCK.." + device_text.substr(device_text.rfind('/') + 1));
        char text[16];
        std::snprintf(text, sizeof text, "%10d\n", holder);
        write_file(lock, text, 0644);
        EXPECT_EQ(failure_reason(6 << 8), "locked_by");
        EXPECT_EQ(with_process("%N (pid %P)"), "sleep (pid " + std::to_string(holder) + ")");
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(failure_reason(6 << 8), "locked");
        close(line);
    }));
}

// A call refused for its device (missing, held by another program) leaves
// every system file as it was, byte for byte, a link as the same link, and
// makes no record.
TEST(Connect, RefusedCallLeavesEveryFileAsItWas)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        write_daemon(dir, "");
        write_file(file_chat, "#! /bin/sh\nexec chat -f /etc/chatscripts/provider\n", 0755);
        write_file(dir / "stub-resolv.conf", "nameserver 127.0.0.53\n", 0644);
        ASSERT_EQ(symlink("stub-resolv.conf", file_resolv_conf.c_str()), 0);
        write_file(file_options, "asyncmap 0\nauth\nlock\n", 0644);
        write_file(pap_secrets_path(), "guest\thostname\t\"*\"\t-\n", 0600);
        auto state = [&] {
            std::string all;
            char target[64] = {};
            readlink(file_resolv_conf.c_str(), target, sizeof target - 1);
            all += std::string("link ") + target + "\n";
            for (const std::string &f : {file_chat, file_resolv_conf, file_options,
                                         pap_secrets_path(), chap_secrets_path(), file_written,
                                         own_copy_path(file_options)})
                all += f + (file_exists(f) ? ": " + read_file(f) : " missing") + "\n";
            return all;
        };
        const std::string before = state();

        int line = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(line, 0);
        grantpt(line);
        unlockpt(line);
        const std::string held = ptsname(line);
        pid_t holder = fork();
        if (holder == 0) {
            close(line);
            int fd = open(held.c_str(), O_RDWR | O_NOCTTY);
            dup2(fd, 7);
            execlp("sleep", "sleep", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(pump_until([&] {
            return read_file("/proc/" + std::to_string(holder) + "/comm") == "sleep\n";
        }));
        for (const std::string &device : {std::string("/dev/no-such-modem"), held}) {
            SCOPED_TRACE(device);
            device_text = device;
            testing::internal::CaptureStderr();
            connect_with_return();
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find(device), std::string::npos) << said;
            EXPECT_EQ(state(), before);
            Widget box = XtNameToWidget(toplevel, "*timeout_message");
            if (box)
                XtDestroyWidget(XtParent(box));
            pump(50);
        }
        EXPECT_EQ(starts(dir), 0) << "a daemon was started";
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        close(line);
    }));
}

// The reason from pppd's status and the dial log: the dial script's own
// result for a failed script, a signal that stopped chat apart from a lost
// line, the ISP's goodbye apart from a lost carrier, a silent line apart
// from a login that PPP did not follow.
TEST(Reasons, FromStatusAndDialLog)
{
    TempDir dir;
    file_dial_log = dir / "dial.log";
    const struct {
        int status;
        std::string log, reason;
    } cases[] = {
        {8, "chat status 0\nchat status 8\ndial result no_dialtone\n", "no_dialtone"},
        {8, "chat status 0\nchat status 0\nchat status 8\ndial result hangup_after_connect\n",
         "hangup_after_connect"},
        {8, "expect (^?}#@!)\n 38400^M\nSIGHUP\nchat status 2\ndial result hangup_after_connect\n",
         "hangup_after_connect"},
        {8, "expect (CONNECT)\nSIGTERM\nchat status 2\ndial result hangup\n", "chat_signal"},
        {8, "expect (CONNECT)\nSIGHUP\n", "hangup"},
        {8, "", "connect_failed"},
        {16, "LCP terminated by peer\nConnection terminated.\nModem hangup\n", "peer_ended"},
        {16, "Modem hangup\nConnection terminated.\n", "hangup"},
        {0, "LCP terminated by peer\n", "peer_ended"},
        // pppd got no LCP answer: on a line that said nothing after CONNECT,
        // and after a login.
        {10, "chat status 0\nchat status 0\nsent a carriage return\ndial result silent\n",
         "no_prompt_nor_ppp"},
        {16,
         "dial result silent\nLCP: timeout sending Config-Requests\nConnection terminated.\n"
         "Modem hangup\n",
         "no_prompt_nor_ppp"},
        {16, "dial result silent\nConnection terminated.\nModem hangup\n", "hangup"},
        {10, "sent password\ndial result quiet_after_login\n", "no_ppp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        write_file(file_dial_log, c.log, 0600);
        EXPECT_EQ(failure_reason(c.status << 8), c.reason);
    }
}

// A daemon that cannot be executed: the child's report, then at once the
// reason and the time-out dialog; the main window takes input again.
TEST(Connect, DaemonThatCannotStartFailsAtOnce)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        pppd_dir = dir / "missing";
        Display *dpy = XtDisplay(toplevel);
        xtest_move(dpy, XtWindow(toplevel), 5, 5);
        pump(50);
        const std::string normal = cursor_image(dpy);

        testing::internal::CaptureStderr();
        auto begin = clock_type::now();
        connect_with_return();
        auto took = clock_type::now() - begin;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "exec: No such file or directory\n"
                  "dialvane: pppd could not be started (check the pppd Directory)\n");
        EXPECT_LT(took, std::chrono::milliseconds(1500));

        EXPECT_FALSE(stopped);
        EXPECT_EQ(wait_dialog, nullptr);
        EXPECT_EQ(timer, nullptr);
        pump(200);
        Widget timeout = XtNameToWidget(toplevel, "*timeout_message");
        ASSERT_NE(timeout, nullptr);
        EXPECT_TRUE(window_viewable(XtParent(timeout)));
        EXPECT_EQ(XtNameToWidget(toplevel, "*working"), nullptr) << "the progress dialog is left";
        xtest_move(dpy, XtWindow(toplevel), 5, 5);
        pump(50);
        EXPECT_TRUE(cursor_becomes(dpy, normal, true));

        // Once the time-out dialog is closed, the main window takes input.
        click_widget(XmMessageBoxGetChild(timeout, XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([&] { return !window_viewable(XtParent(timeout)); }));
        XmProcessTraversal(phone_number_w, XmTRAVERSE_CURRENT);
        focus_window(dpy, XtWindow(toplevel));
        XmTextFieldSetInsertionPosition(phone_number_w, 7);
        pump(50);
        xtest_type(dpy, "9");
        EXPECT_TRUE(pump_until([] { return field_text(phone_number_w) == "55512349"; }, 2000))
            << field_text(phone_number_w);
    }));
}

// A fatal toolkit error or an X protocol error during the wait ends the
// program as before, but stops the dialer first.
TEST(Connect, ErrorsThatEndTheProgramDuringTheWaitStopTheDialerFirst)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        ASSERT_EQ(symlink("/bin/sleep", (daemon_dir(dir) + "/chat").c_str()), 0);
        write_daemon(dir, "\"" + daemon_dir(dir) + "/chat\" 1000 >/dev/null 2>&1 &\n"
                          "echo $! > \"" + dir / "chat.pid" + "\"\n");
        const struct {
            const char *what;
            void (*fail)();
        } errors[] = {
            {"toolkit error", [] { XtAppError(app, const_cast<char *>("a test's fatal error")); }},
            {"protocol error", [] {
                 XSetWindowAttributes attrs{};
                 XChangeWindowAttributes(XtDisplay(toplevel), 1, CWCursor, &attrs);
                 XSync(XtDisplay(toplevel), False);
             }},
        };
        for (const auto &e : errors) {
            pid_t start = start_daemon(pppd_dir + "/pppd");
            wait_for_child(start);
            pid_t chat = std::stoi(read_file(dir / "chat.pid"));
            dialing = true;
            std::fflush(stdout);
            pid_t failing = fork();
            if (failing == 0) {
                int devnull = open("/dev/null", O_WRONLY);
                dup2(devnull, 2);
                e.fail();
                _exit(0);
            }
            int status = 0;
            waitpid(failing, &status, 0);
            dialing = false;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << e.what << " " << status;
            EXPECT_TRUE(ends_soon(chat)) << e.what << ": chat was not stopped";
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
    }));
}

TEST(KillPppd, ProcessListThatCannotBeRead)
{
    TempDir dir;
    file_proc = dir / "no-proc";
    stopped = false;
    testing::internal::CaptureStderr();
    kill_pppd(nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't execute" + dir / "no-proc" + ": No such file or directory\n");
    EXPECT_TRUE(stopped) << "the wait must end all the same";
}

namespace {

// The processes of the test's PID namespace but this one (the program, its
// first process) and its X server: what the dials left behind.
struct Leftovers {
    int running = 0;
    int zombies = 0;
    std::string list;
};

Leftovers leftovers()
{
    Leftovers out;
    DIR *d = opendir("/proc");
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9' || std::atoi(e->d_name) == getpid())
            continue;
        std::string stat;
        try {
            stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        } catch (...) {
            continue;
        }
        const std::string::size_type close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        const std::string comm = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        if (comm == "Xvfb" || comm == "xkbcomp")
            continue;
        if (stat[close + 2] == 'Z')
            out.zombies++;
        else
            out.running++;
        out.list += std::string(e->d_name) + " " + comm + " " + stat[close + 2] + "\n";
    }
    closedir(d);
    return out;
}

// Runs the toolkit (the reaping timer) until nothing is left behind, ms at
// most; what is left then.
Leftovers wait_for_nothing_left(int ms)
{
    Leftovers left = leftovers();
    const auto until = clock_type::now() + std::chrono::milliseconds(ms);
    while ((left.running > 0 || left.zombies > 0) && clock_type::now() < until) {
        pump(50);
        left = leftovers();
    }
    return left;
}

// Stand-in daemons of each shape pppd can take. The daemon starts a child
// that holds the line as chat does (and, for one shape, a grandchild in a
// session of its own), then runs until stopped; with the file "end-early"
// in the test folder it ends after a second with status 8 (the dial script
// failed), its child still running.
struct Shape {
    const char *name;
    const char *start;  // the start process's lines; "daemon" runs the daemon
};

const Shape shapes[] = {
    {"detaches once", "daemon &\nexit 0\n"},
    {"detaches twice", "( daemon & sleep 0.3; exit 0 ) &\nexit 0\n"},
    {"stays in the foreground", "daemon\nexit $?\n"},
    {"ignores SIGTERM", "( trap '' TERM; daemon ) &\nexit 0\n"},
    {"leaves a setsid grandchild", "GRANDCHILD=1 daemon &\nexit 0\n"},
    // The start process outlives the daemon's early end without reaping it:
    // both are reaped in the same look, the daemon's status must not be lost.
    {"ends after its daemon", "daemon &\nexec sleep 1.5\n"},
};

void write_shape(const TempDir &dir, const Shape &shape)
{
    write_file(daemon_dir(dir) + "/pppd",
               "#!/bin/sh\n"
               "exec </dev/null >/dev/null 2>&1\n"
               "echo started >> '" + dir / "starts" + "'\n"
               "daemon() {\n"
               "    sleep 1000 &\n"
               "    if [ -n \"$GRANDCHILD\" ]; then sh -c 'setsid sleep 1000 & wait' & fi\n"
               "    if [ -e '" + dir / "end-early" + "' ]; then sleep 1; exit 8; fi\n"
               "    wait\n"
               "}\n" + shape.start,
               0755);
}

// Connect, through the progress dialog to the attempt's end; cancel_after_ms
// >= 0 presses Cancel that long after the dialog appeared. Whether the
// dialog appeared.
bool dial(const DialogPlace &place, int cancel_after_ms)
{
    Observer observer;
    bool seen = false;
    std::thread watch([&] {
        seen = observer.progress_dialog() != 0;
        if (seen && cancel_after_ms >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancel_after_ms));
            observer.click_root(place.button_x, place.button_y);
        }
    });
    connect_with_return();
    watch.join();
    return seen;
}

} // namespace

// Each shape of daemon, through Cancel and through its own early end: the
// progress dialog is up while it runs, the attempt ends as it should, and
// afterwards not one process of it is left, nor a zombie.
TEST(Connect, EveryDaemonShapeIsWatchedStoppedAndReaped)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        dialer_kill_ms = 1000;
        DialogPlace place = learn_dialog_place();
        park_pointer(place);
        ASSERT_EQ(leftovers().running, 0) << leftovers().list;
        int attempts = 0;
        for (const Shape &shape : shapes) {
            for (bool early : {false, true}) {
                const std::string what = std::string(shape.name) + (early ? ", early end" : ", Cancel");
                SCOPED_TRACE(what);
                write_shape(dir, shape);
                if (early)
                    write_file(dir / "end-early", "");
                else
                    unlink((dir / "end-early").c_str());
                testing::internal::CaptureStderr();
                const bool seen = dial(place, early ? -1 : 1500);
                const std::string said = testing::internal::GetCapturedStderr();
                EXPECT_TRUE(seen) << "no progress dialog";
                EXPECT_EQ(starts(dir), ++attempts);
                EXPECT_EQ(wait_dialog, nullptr);
                EXPECT_EQ(timer, nullptr) << "connected";
                Widget failed = XtNameToWidget(toplevel, "*timeout_message");
                if (early) {
                    EXPECT_EQ(said, "dialvane: " + reason_words("connect_failed") + "\n");
                    EXPECT_NE(failed, nullptr);
                } else {
                    EXPECT_EQ(said, "");
                    EXPECT_EQ(failed, nullptr);
                }
                if (failed)
                    XtDestroyWidget(XtParent(failed));
                const Leftovers left = wait_for_nothing_left(dialer_kill_ms + 4000);
                std::printf("%s: %d processes and %d zombies left\n", what.c_str(),
                            left.running, left.zombies);
                EXPECT_EQ(left.running, 0) << left.list;
                EXPECT_EQ(left.zombies, 0) << left.list;
            }
        }
    }));
}

// The time-out, with the hardest shape: a daemon that ignores SIGTERM and
// has left a grandchild in a session of its own. After pass 60 the reason is
// told and nothing of the attempt is left, nor a zombie.
TEST(Connect, TimeOutStopsAndReapsADaemonThatIgnoresSigterm)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        DialogPlace place = learn_dialog_place();
        write_shape(dir, {"ignores SIGTERM, setsid grandchild",
                          "( trap '' TERM; GRANDCHILD=1 daemon ) &\nexit 0\n"});
        testing::internal::CaptureStderr();
        const auto begin = clock_type::now();
        EXPECT_TRUE(dial(place, -1)) << "no progress dialog";
        const auto took = clock_type::now() - begin;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "dialvane: " + reason_words("no_link_in_time") + "\n");
        EXPECT_GE(took, std::chrono::seconds(59));
        EXPECT_LT(took, std::chrono::seconds(63));
        EXPECT_NE(XtNameToWidget(toplevel, "*timeout_message"), nullptr);
        const Leftovers left = wait_for_nothing_left(dialer_kill_ms + 4000);
        std::printf("time-out: %d processes and %d zombies left\n", left.running, left.zombies);
        EXPECT_EQ(left.running, 0) << left.list;
        EXPECT_EQ(left.zombies, 0) << left.list;
    }));
}

// A folder where pppd is to write its log: pppd would only say that an
// option was refused. The reason names the folder, and nothing is started.
TEST(Connect, FolderAtTheDialLogsPathIsNamed)
{
    TempDir dir;
    ready_to_connect(dir);
    write_daemon(dir, "");
    ASSERT_EQ(mkdir(file_dial_log.c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    connect_pushed(nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dialvane: " + reason_words("dial_log_folder") + "\n");
    EXPECT_NE(reason_words("dial_log_folder").find("folder"), std::string::npos);
    EXPECT_EQ(starts(dir), 0) << "pppd was started";
    EXPECT_EQ(wait_dialog, nullptr);
    Widget box = XtNameToWidget(toplevel, "*timeout_message");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(label_text(box, XmNmessageString).find(as_sentence(reason_words("dial_log_folder"))),
              std::string::npos);
}

namespace {

// A stand-in daemon that fails its first `failures` calls with the dial
// script's result `result` (pppd's status 8), each leaving behind a process
// that ignores SIGTERM, and connects on the next. Each start notes itself
// and its attempt in the dial log, and notes in "overlap" when a process of
// the attempt before is still there.
void write_failing_daemon(const TempDir &dir, int failures, const std::string &result)
{
    write_file(daemon_dir(dir) + "/pppd",
               "#!/bin/sh\n"
               "exec </dev/null >/dev/null 2>&1\n"
               "cd '" + dir.path + "'\n"
               "read -r up _ </proc/uptime\n"
               "echo \"$up\" >> starts\n"
               "n=$(wc -l < starts)\n"
               "if [ -e lingering ] && kill -0 \"$(cat lingering)\" 2>/dev/null; then\n"
               "    echo \"$n\" >> overlap\n"
               "fi\n"
               "echo \"attempt $n\" >> '" + file_dial_log + "'\n"
               "if [ \"$n\" -le " + std::to_string(failures) + " ]; then\n"
               "    ( trap '' TERM; exec sleep 1000 ) &\n"
               "    echo $! > lingering\n"
               "    echo 'dial result " + result + "' >> '" + file_dial_log + "'\n"
               "    exit 8\n"
               "fi\n"
               ": > ppp0.pid\n",
               0755);
}

// X errors of the display that watches windows come and go are passed
// over; those of the program's own go on to its handler.
Display *watching_display;
XErrorHandler program_x_error;

int watcher_x_error(Display *dpy, XErrorEvent *error)
{
    return dpy == watching_display ? 0 : program_x_error(dpy, error);
}

void set_resource(const std::string &line)
{
    XrmDatabase db = XtDatabase(XtDisplay(toplevel));
    XrmPutLineResource(&db, line.c_str());
}

} // namespace

// A busy line (or no answer) is dialled again by itself, redialAttempts
// more times at most, after redialDelay seconds under the progress dialog,
// which then says so; any other failure ends the series at once. Each
// attempt is a call of its own: nothing of the one before is left when the
// next starts, and Details shows the last one's dial log.
TEST(Connect, BusyLineIsDialledAgainEachAttemptACallOfItsOwn)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        ready_to_connect(dir);
        dialer_kill_ms = 1000;
        const DialogPlace place = learn_dialog_place();
        park_pointer(place);
        const struct {
            const char *what;
            int attempts, delay, failures;
            std::string result;
            int starts;      // the attempts made
            bool connected;  // else the failure dialog, with Redial
        } cases[] = {
            {"busy, attempts left at the end", 1, 2, 9, "busy", 2, false},
            {"no carrier ends the series", 3, 1, 9, "no_carrier", 1, false},
            {"busy twice, then through", 3, 0, 2, "busy", 3, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            for (const char *f : {"starts", "overlap", "lingering", "ppp0.pid"})
                unlink((dir / f).c_str());
            write_failing_daemon(dir, c.failures, c.result);
            set_resource("Dialvane*redialAttempts: " + std::to_string(c.attempts));
            set_resource("Dialvane*redialDelay: " + std::to_string(c.delay));

            // The widest dialog seen: the pause's words are longer than
            // those of an attempt.
            Observer observer;
            watching_display = observer.dpy;
            program_x_error = XSetErrorHandler(watcher_x_error);
            std::atomic<bool> done{false};
            int widest = 0;
            size_t most = 0;  // dialogs up at once
            std::thread watch([&] {
                while (!done) {
                    const auto shown = viewable_windows_named(observer.dpy, "Dialvane");
                    most = std::max(most, shown.size());
                    for (Window w : shown) {
                        XWindowAttributes a;
                        if (XGetWindowAttributes(observer.dpy, w, &a) && a.width > widest)
                            widest = a.width;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
            const int passes_before = redial_pause_passes;
            testing::internal::CaptureStderr();
            connect_with_return();
            const std::string said = testing::internal::GetCapturedStderr();
            done = true;
            // The pause sleeps between its looks (at most four a second, and
            // one for each input): it does not spin while the progress
            // dialog's own events stay queued.
            EXPECT_LE(redial_pause_passes - passes_before, (c.starts - 1) * (10 * c.delay + 10))
                << "the pause spins";
            watch.join();
            XSetErrorHandler(program_x_error);

            EXPECT_EQ(starts(dir), c.starts);
            EXPECT_FALSE(file_exists(dir / "overlap"))
                << "an attempt began while the one before it was still there: "
                << read_file(dir / "overlap");
            // Each failure said why.
            std::string::size_type lines = 0;
            for (std::string::size_type at = 0; (at = said.find("dialvane: ", at)) != std::string::npos; at++)
                lines++;
            EXPECT_EQ(lines, static_cast<std::string::size_type>(c.connected ? c.starts - 1 : c.starts)) << said;
            EXPECT_NE(said.find(reason_words(c.result)), std::string::npos) << said;
            // The pause, as long as asked at least, with its own words.
            const std::string times = read_file(dir / "starts");
            std::vector<double> at;
            std::istringstream in(times);
            for (double t; in >> t;)
                at.push_back(t);
            for (size_t i = 1; i < at.size(); i++)
                EXPECT_GE(at[i] - at[i - 1], c.delay) << times;
            if (c.starts > 1) {
                EXPECT_GT(widest, place.width + 40) << "the progress dialog did not say why it waits";
            }
            EXPECT_LE(most, 1u) << "an attempt's progress dialog stayed up beside the next";
            EXPECT_EQ(wait_dialog, nullptr);

            Widget box = XtNameToWidget(toplevel, "*timeout_message");
            if (c.connected) {
                EXPECT_EQ(box, nullptr);
                EXPECT_NE(timer, nullptr) << "no connected window";
                continue;
            }
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(timer, nullptr);
            EXPECT_NE(XtNameToWidget(box, "redial"), nullptr) << "no Redial";
            // The last attempt's dial log alone.
            EXPECT_NE(last_dial_log.find("attempt " + std::to_string(c.starts) + "\n"),
                      std::string::npos) << last_dial_log;
            EXPECT_EQ(last_dial_log.find("attempt " + std::to_string(c.starts - 1) + "\n"),
                      std::string::npos) << last_dial_log;
            // Escape closes the dialog; it does not dial.
            ASSERT_TRUE(pump_until([&] { return window_viewable(XtParent(box)); }));
            focus_window(XtDisplay(toplevel), XtWindow(XtParent(box)));
            pump(50);
            xtest_keys(XtDisplay(toplevel), "Escape");
            EXPECT_TRUE(pump_until([&] { return !window_viewable(XtParent(box)); }, 2000));
            pump(300);
            EXPECT_EQ(starts(dir), c.starts) << "Escape dialled again";
            XtDestroyWidget(XtParent(box));
            wait_for_nothing_left(dialer_kill_ms + 2000);
        }
    }));
}

// The pause names the next attempt and the attempts of the whole series:
// Connect's own and redialAttempts more.
TEST(Redial, PauseWordsCountTheWholeSeries)
{
    TempDir dir;
    start_app_for_test(dir);
    const struct {
        int attempts;  // the resource
        const char *reason;
        std::string words;  // before the first redial, 7 s before it
    } rows[] = {
        {1, "busy", "The line was busy; dialling again in 7 s (attempt 2 of 2)"},
        {3, "no_answer", "No one answered; dialling again in 7 s (attempt 2 of 4)"},
        {500, "busy", "The line was busy; dialling again in 7 s (attempt 2 of 100)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.attempts);
        set_resource("Dialvane*redialAttempts: " + std::to_string(row.attempts));
        redial_series_begin();
        EXPECT_TRUE(redial_due(row.reason));
        EXPECT_EQ(redial_pause_words(row.reason, 7), row.words);
    }
}
