// The real program, as root, in the sandbox: banner, the link marker at
// start, and the main window driven by real key events.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "sandbox.h"
#include "waits.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char banner[] = "Dialvane for Linux, Version 1.03 Beta\n"
                      "Written by the Dialvane developers; free software without any warranty.\n";

class Program : public ::testing::Test {
protected:
    Sandbox box;
    Display *dpy = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(sandbox_unavailable(), "");
        start_private_xvfb();
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        // The program's windows may go at any moment, also while the test
        // looks at them: a window gone is no error of the test.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Sandbox::Run start(std::vector<std::string> args = {}, const std::function<void()> &prepare = {})
    {
        args.insert(args.begin(), DIALVANE_BINARY);
        return box.start(args, prepare);
    }
    // The main window, once it is up.
    Window main_window(int ms = 10000)
    {
        Window main = 0;
        poll_until(ms, [&] {
            for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
                if (!main && window_class(dpy, w) == "dialvane.Dialvane")
                    main = w;
            return main != 0;
        }, 10);
        return main;
    }
    // Alt+Q in window w, and what the program left once it ended.
    Finished quit_with_alt_q(Sandbox::Run run, Window w)
    {
        EXPECT_TRUE(wait_ready(dpy, w));
        xtest_keys(dpy, "alt+q");
        return finish(run, 20000);
    }
};

} // namespace

// The two lines on standard output, and on standard error (which the menu's
// launcher shows) whether a link is up or the marker is left from a pppd
// that has ended.
TEST_F(Program, LinkMarkerAtStartEndsTheProgramBeforeAnythingElse)
{
    const struct {
        const char *what;
        bool pppd_runs;
        std::string err;  // %P: the pid the marker holds
    } cases[] = {
        {"a stale marker", false,
         "dialvane: /var/run/ppp0.pid is left from a link that has ended (no pppd runs with the "
         "id it holds): remove it and start again\n"},
        {"a link is up", true,
         "dialvane: a link is up already (pppd, pid %P): end it with \"sudo ppp-off\" (or "
         "Disconnect in the window that made it) before dialling again\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool pppd_runs = c.pppd_runs;
        auto run = start({}, [pppd_runs] {
            std::string pid = "4242";
            if (pppd_runs) {
                // A process whose command name is pppd.
                std::system("cp /bin/sleep /run/pppd");
                pid_t child = fork();
                if (child == 0) {
                    execl("/run/pppd", "pppd", "60", static_cast<char *>(nullptr));
                    _exit(127);
                }
                pid = std::to_string(child);
                for (int i = 0; i < 200; i++) {
                    std::string comm;
                    if (FILE *f = std::fopen(("/proc/" + pid + "/comm").c_str(), "r")) {
                        char buf[32] = {};
                        comm = std::fgets(buf, sizeof buf, f) ? buf : "";
                        std::fclose(f);
                    }
                    if (comm == "pppd\n")
                        break;
                    usleep(10000);
                }
            }
            FILE *f = std::fopen("/run/ppp0.pid", "w");
            std::fputs((pid + "\n").c_str(), f);
            std::fclose(f);
            // Were the settings opened, reading this would never end.
            mkdir("/etc/ppp", 0755);
            unlink("/etc/ppp/chat");
            mkfifo("/etc/ppp/chat", 0600);
        });
        Finished f = finish(run, 5000);
        ASSERT_TRUE(WIFEXITED(f.status)) << f.err;
        EXPECT_EQ(WEXITSTATUS(f.status), 0);
        EXPECT_EQ(f.out, std::string(banner) + "\n/var/run/ppp0.pid exists.\nAnother pppd might be running.\n");
        std::string err = c.err;
        if (std::string::size_type at = err.find("%P"); at != std::string::npos) {
            std::string pid = read_file(box.upper("/run") + "/ppp0.pid");
            err.replace(at, 2, pid.substr(0, pid.find('\n')));
        }
        EXPECT_EQ(f.err, err);
        EXPECT_TRUE(viewable_windows_of_class(dpy, "Dialvane").empty());
    }
}

// Started from the menu, the launcher shows that line in a window: the
// program's standard error is no one's to read there. pkexec is a stand-in
// that runs the program as it is.
TEST_F(Program, TheMenusLauncherShowsWhyAStartWithTheMarkerEnded)
{
    Sandbox own({"/usr"});
    auto run = own.start({DIALVANE_BUILD_DIR "/dialvane-launch"}, [] {
        mkdir("/usr/bin", 0755);
        unlink("/usr/bin/pkexec");
        unlink("/usr/bin/dialvane");
        FILE *f = std::fopen("/usr/bin/pkexec", "w");
        std::fputs("#!/bin/sh\nexec \"$@\"\n", f);
        std::fclose(f);
        chmod("/usr/bin/pkexec", 0755);
        symlink(DIALVANE_BINARY, "/usr/bin/dialvane");
        f = std::fopen("/run/ppp0.pid", "w");
        std::fputs("4242\n", f);
        std::fclose(f);
    });
    Window shown = 0;
    poll_until(10000, [&] {
        for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
            if (window_class(dpy, w) == "ended_message_popup.Dialvane")
                shown = w;
        return shown != 0;
    }, 20);
    ASSERT_NE(shown, 0u) << "no window tells why";
    ASSERT_TRUE(wait_ready(dpy, shown));
    std::system(("import -display " + std::string(DisplayString(dpy)) + " -window " +
                 std::to_string(shown) + " '" DIALVANE_BUILD_DIR "/tests/launch-stale-marker.png'")
                    .c_str());
    xtest_keys(dpy, "Return");  // OK
    Finished f = finish(run, 20000);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.status;
    EXPECT_EQ(WEXITSTATUS(f.status), 0);
    EXPECT_NE(f.err.find("dialvane: /var/run/ppp0.pid is left from a link that has ended"),
              std::string::npos) << f.err;
}

TEST_F(Program, BannerThenMainWindowAndAltQEnds)
{
    auto run = start();
    Window w = main_window();
    ASSERT_NE(w, 0u);
    Finished f = quit_with_alt_q(run, w);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.err;
    EXPECT_EQ(WEXITSTATUS(f.status), 0);
    EXPECT_EQ(f.out, banner);
    EXPECT_EQ(f.err, "");
}

TEST_F(Program, WithoutRootOneLineSaysSoBeforeTheToolkitThenGoesOn)
{
    const std::string notice = "dialvane: not running as root; root is needed to write "
                               "/etc/ppp/chat, /etc/resolv.conf and /etc/ppp/options "
                               "and to start pppd\n";
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534",
                                                "--regid=65534", "--clear-groups",
                                                DIALVANE_BINARY};
    // Without a display the toolkit gives up at once, after the line.
    Finished no_display = finish(box.start(as_nobody, {}, {"DISPLAY="}), 5000);
    EXPECT_EQ(no_display.out, banner);
    EXPECT_EQ(no_display.err.rfind(notice, 0), 0u) << no_display.err;
    EXPECT_GT(no_display.err.size(), notice.size()) << "no complaint from the toolkit";

    // Connect (Return in the first field) says that root is needed, in its
    // failure dialog and on standard error, and touches nothing.
    auto run = box.start(as_nobody);
    Window w = main_window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_ready(dpy, w));
    xtest_keys(dpy, "Return");
    Window failed = 0;
    ASSERT_TRUE(poll_until(20000, [&] {
        for (Window d : viewable_windows_of_class(dpy, "Dialvane"))
            if (window_class(dpy, d) == "timeout_message_popup.Dialvane")
                failed = d;
        return failed != 0;
    }, 10)) << "no failure dialog";
    ASSERT_TRUE(wait_ready(dpy, failed));
    std::system(("import -display " + std::string(DisplayString(dpy)) + " -window " +
                 std::to_string(failed) + " '" DIALVANE_BUILD_DIR "/tests/started-without-root.png'")
                    .c_str());
    xtest_keys(dpy, "Return");
    ASSERT_TRUE(wait_unviewable(dpy, failed));
    Finished f = quit_with_alt_q(run, w);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.err;
    EXPECT_EQ(WEXITSTATUS(f.status), 0);
    EXPECT_EQ(f.out, banner);
    EXPECT_EQ(f.err, notice + "dialvane: root is needed to dial (to write /etc/ppp/chat and "
                              "start pppd): start Dialvane from the menu, or as root\n");
    EXPECT_FALSE(file_exists(box.upper("/run") + "/dialvane-dial.log"));
}

TEST_F(Program, AltAAndAltEShowTheAboutAndHelpDialogs)
{
    auto run = start();
    Window w = main_window();
    ASSERT_NE(w, 0u);
    struct {
        const char *keys;
        const char *shell;
    } cases[] = {{"alt+a", "about_message_popup"}, {"alt+e", "help_message_popup"}};
    for (auto &c : cases) {
        ASSERT_TRUE(wait_ready(dpy, w));
        xtest_keys(dpy, c.keys);
        Window dialog = 0;
        poll_until(20000, [&] {
            for (Window d : viewable_windows_named(dpy, "Dialvane"))
                if (window_class(dpy, d).rfind(c.shell, 0) == 0)
                    dialog = d;
            return dialog != 0;
        }, 10);
        ASSERT_NE(dialog, 0u) << c.keys;
        // Return presses the dialog's only button, OK, which hides it; the
        // key goes once the dialog takes input.
        ASSERT_TRUE(wait_ready(dpy, dialog)) << c.keys;
        xtest_keys(dpy, "Return");
        EXPECT_TRUE(wait_unviewable(dpy, dialog)) << c.keys;
    }
    Finished f = quit_with_alt_q(run, w);
    EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.err;
}

TEST_F(Program, ToolkitOptionsTakeEffect)
{
    auto run = start({"-geometry", "420x260+30+40", "-xrm", "Dialvane*background: red", "stray"});
    Window w = main_window();
    ASSERT_NE(w, 0u);
    XWindowAttributes attrs;
    poll_until(5000, [&] {  // the size settles as the shell is configured
        XGetWindowAttributes(dpy, w, &attrs);
        return attrs.width == 420 && attrs.height == 260;
    }, 10);
    EXPECT_EQ(attrs.width, 420);
    EXPECT_EQ(attrs.height, 260);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // A point of the window's background is red.
    XImage *image = XGetImage(dpy, w, 2, attrs.height - 2, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    EXPECT_EQ(pixel, 0xff0000ul);

    Finished f = quit_with_alt_q(run, w);
    EXPECT_TRUE(WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0) << f.err;
}

// Whatever stands at the three paths, the program starts and its windows
// show: values of 300 KB in every file (they used to end it with BadLength
// at every start), or FIFOs and links to /dev/zero (a hang, or memory
// growing without end).
TEST_F(Program, StartsWhateverStandsAtTheThreePaths)
{
    const std::string big(300 * 1024, '7');
    struct {
        const char *what;
        std::function<void()> prepare;
    } cases[] = {
        {"300 KB values",
         [&] {
             mkdir("/etc/ppp", 0755);
             auto put = [](const char *path, const std::string &text) {
                 FILE *f = std::fopen(path, "w");
                 std::fwrite(text.data(), 1, text.size(), f);
                 std::fclose(f);
             };
             put("/etc/ppp/chat", "#! /bin/sh\nPHONE='" + big + "'\nUSER='" + big +
                                      "'\nPASSWORD='" + big + "'\n'" + big + "'/chat \\\n");
             unlink("/etc/resolv.conf");
             put("/etc/resolv.conf", "domain " + big + "\nsearch " + big + "\nnameserver " +
                                         big + "\n");
             put("/etc/ppp/options", "/dev/" + big + " " + big + " crtscts modem\n");
         }},
        {"a FIFO and links to /dev/zero",
         [] {
             mkdir("/etc/ppp", 0755);
             unlink("/etc/ppp/chat");
             unlink("/etc/resolv.conf");
             unlink("/etc/ppp/options");
             mkfifo("/etc/ppp/chat", 0600);
             symlink("/dev/zero", "/etc/resolv.conf");
             symlink("/dev/zero", "/etc/ppp/options");
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto run = start({}, c.prepare);
        Window w = main_window();
        ASSERT_NE(w, 0u);
        // The configuration dialog shows the directory, domain and servers.
        ASSERT_TRUE(wait_ready(dpy, w));
        xtest_keys(dpy, "alt+p");
        Window dialog = 0;
        poll_until(20000, [&] {
            for (Window d : viewable_windows_named(dpy, "Dialvane"))
                if (window_class(dpy, d).rfind("config_dialog_popup", 0) == 0)
                    dialog = d;
            return dialog != 0;
        }, 10);
        EXPECT_NE(dialog, 0u);
        EXPECT_TRUE(wait_drawn(dpy, dialog));
        EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
        Finished f = finish(run, 100);
        EXPECT_EQ(f.err.find("Error"), std::string::npos) << f.err;
    }
}

// The launcher's dialogs and the keys a user tries: Escape, Return and Space
// each end the launcher, with the status it would end with after OK; none
// of them ends a link that is up (OK is the default and has the focus; the
// link-up dialog's Disconnect needs a press of its own). The real launcher
// and program; pkexec a stand-in that refuses, or runs what it is given.
TEST_F(Program, LauncherDialogsEndTheLauncherOnEscapeReturnAndSpace)
{
    const struct {
        const char *dialog, *pkexec;
        int status;
        bool link;  // a link is up
    } dialogs[] = {
        {"launch_refused_message",
         "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n", 127,
         true},
        {"ended_message", "echo 'dialvane: the line hung up (the modem lost the carrier)' >&2\n", 0,
         false},
        {"link_up_message", "exec \"$@\"\n", 0, true},
    };
    for (const auto &d : dialogs) {
        for (const char *key : {"Escape", "Return", "space"}) {
            SCOPED_TRACE(std::string(d.dialog) + ", " + key);
            Sandbox own({"/usr"});
            const std::string pkexec = std::string("#!/bin/sh\n") + d.pkexec;
            const bool link = d.link;
            auto run = own.start({DIALVANE_BUILD_DIR "/dialvane-launch"}, [pkexec, link] {
                mkdir("/usr/bin", 0755);
                unlink("/usr/bin/pkexec");
                unlink("/usr/bin/dialvane");
                FILE *f = std::fopen("/usr/bin/pkexec", "w");
                std::fputs(pkexec.c_str(), f);
                std::fclose(f);
                chmod("/usr/bin/pkexec", 0755);
                symlink(DIALVANE_BINARY, "/usr/bin/dialvane");
                if (!link)
                    return;
                // A link: a process named pppd, named in the marker.
                std::system("cp /bin/sleep /run/pppd");
                pid_t child = fork();
                if (child == 0) {
                    execl("/run/pppd", "pppd", "60", static_cast<char *>(nullptr));
                    _exit(127);
                }
                for (int i = 0; i < 200; i++) {
                    char comm[16] = {};
                    FILE *c = std::fopen(("/proc/" + std::to_string(child) + "/comm").c_str(), "r");
                    bool named = c && std::fgets(comm, sizeof comm, c) && std::string(comm) == "pppd\n";
                    if (c)
                        std::fclose(c);
                    if (named)
                        break;
                    usleep(10000);
                }
                f = std::fopen("/run/ppp0.pid", "w");
                std::fprintf(f, "%d\n", static_cast<int>(child));
                std::fclose(f);
            });
            Window shown = 0;
            poll_until(10000, [&] {
                for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
                    if (window_class(dpy, w) == std::string(d.dialog) + "_popup.Dialvane")
                        shown = w;
                return shown != 0;
            }, 20);
            ASSERT_NE(shown, 0u) << "no " << d.dialog;
            focus_window(dpy, shown);
            xtest_keys(dpy, key);
            const int status = wait_exit(run, 5000);
            ASSERT_TRUE(WIFEXITED(status)) << "the launcher is still running: " << status;
            EXPECT_EQ(WEXITSTATUS(status), d.status);
            // The link is still up.
            bool pppd_left = false;
            for (const auto &p : sandbox_processes(run))
                pppd_left = pppd_left || (p.comm == "pppd" && p.state != 'Z');
            EXPECT_EQ(pppd_left, d.link) << "a key ended the link";
            end_run(run);
            EXPECT_TRUE(poll_until(3000, [&] { return viewable_windows_of_class(dpy, "Dialvane").empty(); }));
        }
    }
}
