// The whole program end to end: the real binary, as root, in the sandbox,
// driven by real key and pointer events under Xvfb, dialling the simulated
// ISP through the real chat. Covers the road from typed values to the
// connected window and back out, Disconnect, Cancel, Redial, the time-outs,
// the link marker at Connect, and the system files written and read back.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "sandbox.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "tempdir.h"
#include "waits.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string isp_dir = DIALVANE_ISP_DIR;

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               Clock::now().time_since_epoch())
        .count();
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

// What the simulated ISP accepts and how it behaves (see tests/isp/pppd.cpp).
struct Account {
    std::string number = "5551234";
    std::string login = "joe";
    std::string password = "secret";
    long answer_delay_ms = 0;
    long drop_after_ms = 0;
    long term_delay_ms = 0;
    std::string extra;  // further "key=value" lines

    std::string text() const
    {
        return "number=" + number + "\nlogin=" + login + "\npassword=" + password +
               "\nanswer_delay_ms=" + std::to_string(answer_delay_ms) +
               "\ndrop_after_ms=" + std::to_string(drop_after_ms) +
               "\nterm_delay_ms=" + std::to_string(term_delay_ms) + "\n" + extra;
    }
};

// A settings record and the three system files the program's own writer
// makes of it.
struct Values {
    std::string phone, login, password, dir, domain;
    std::vector<std::string> servers;
    std::string speed, device;  // as written to the options file

    void to_record() const
    {
        phone_number = phone;
        login_name = login;
        passwd = password;
        pppd_dir = dir;
        ::domain = domain;
        nameservers = servers;
        speed_text = speed;
        device_text = device;
    }
    std::string chat() const
    {
        to_record();
        return chat_file_text();
    }
    std::string resolv_conf() const
    {
        to_record();
        return resolv_conf_file_text();
    }
    std::string options() const
    {
        to_record();
        return options_file_text();
    }
};

Values plain_values()
{
    Values v;
    v.phone = "5551234";
    v.login = "joe";
    v.password = "secret";
    v.dir = isp_dir;
    v.domain = "example.org";
    v.servers = {"192.0.2.53", "198.51.100.7"};
    v.speed = "38400";
    v.device = "/dev/cua1";
    return v;
}

// One line of the ISP's log: what and value.
struct Entry {
    std::string what, value;
};

class EndToEnd : public ::testing::Test {
protected:
    Sandbox box;
    TempDir scratch;
    Display *dpy = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(sandbox_unavailable(), "");
        start_private_xvfb();
        // Windows of the program come and go while the tests look at them.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        int major = 6, minor = 0;
        ASSERT_TRUE(XFixesQueryVersion(dpy, &major, &minor));
    }
    void TearDown() override
    {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // Starts the program with no link, the ISP's account, and the three
    // system files seeded (from seed) or absent. The seeded files carry an
    // old time, so that a rewrite shows.
    Sandbox::Run start(const Account &account, const Values *seed = nullptr,
                       Sandbox *in = nullptr, const std::function<void()> &more = {},
                       const std::vector<std::string> &args = {})
    {
        std::string chat, resolv, options;
        if (seed) {
            chat = seed->chat();
            resolv = seed->resolv_conf();
            options = seed->options();
        }
        std::string account_text = account.text();
        auto prepare = [=] {
            mkdir("/etc/ppp", 0755);
            for (const char *f : {"/etc/ppp/chat", "/etc/ppp/options", "/etc/resolv.conf",
                                  "/run/ppp0.pid", "/run/isp.log", "/run/isp-dials"})
                unlink(f);
            write_file("/etc/ppp/isp-account", account_text, 0600);
            // The serial devices of the device table: terminals (each open
            // of the multiplexer makes a new one); the last is missing.
            for (const char *dev : {"/dev/cua0", "/dev/cua1", "/dev/cua2"})
                symlink("/dev/ptmx", dev);
            if (seed) {
                write_file("/etc/ppp/chat", chat, 0700);
                write_file("/etc/resolv.conf", resolv, 0644);
                write_file("/etc/ppp/options", options, 0644);
                struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
                for (const char *f : {"/etc/ppp/chat", "/etc/resolv.conf", "/etc/ppp/options"})
                    utimensat(AT_FDCWD, f, old, 0);
            }
            if (more)
                more();
        };
        std::vector<std::string> argv = {DIALVANE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return (in ? in : &box)->start(argv, prepare);
    }

    // The shell window whose WM_CLASS is instance.Dialvane, among the windows
    // of the client that owns near (0: any client).
    Window shell(const std::string &instance, Window near = 0)
    {
        for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
            if (window_class(dpy, w) == instance + ".Dialvane" &&
                (near == 0 || same_client(w, near)))
                return w;
        return 0;
    }
    Window wait_shell(const std::string &instance, int ms = 10000, Window near = 0)
    {
        auto deadline = Clock::now() + milliseconds(ms);
        do {
            if (Window w = shell(instance, near))
                return w;
            sleep_ms(5);
        } while (Clock::now() < deadline);
        return 0;
    }
    bool wait_gone(const std::string &instance, int ms, Window near = 0)
    {
        auto deadline = Clock::now() + milliseconds(ms);
        while (shell(instance, near)) {
            if (Clock::now() >= deadline)
                return false;
            sleep_ms(5);
        }
        return true;
    }
    // Windows of one X client share the high bits of their ids.
    static bool same_client(Window a, Window b) { return (a >> 21) == (b >> 21); }

    bool viewable(Window w)
    {
        XWindowAttributes attrs;
        return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
    }
    void size_of(Window w, int &width, int &height)
    {
        XWindowAttributes attrs{};
        XGetWindowAttributes(dpy, w, &attrs);
        width = attrs.width;
        height = attrs.height;
    }

    // The main window, focused on its first field (the phone number), once
    // it takes input.
    Window main_window(Window near = 0)
    {
        Window w = wait_shell("dialvane", 20000, near);
        if (w && !wait_ready(dpy, w))
            return 0;
        return w;
    }
    void click_connect(Window main)
    {
        int width, height;
        size_of(main, width, height);
        xtest_click_at(dpy, main, width / 2, height - 20);
    }
    // Cancel, the progress dialog's only button.
    void click_cancel(Window working)
    {
        int width, height;
        size_of(working, width, height);
        xtest_click_at(dpy, working, width / 2, height - 26);
    }
    void click_disconnect(Window connected)
    {
        int width, height;
        size_of(connected, width, height);
        xtest_click_at(dpy, connected, width / 2, height - 20);
    }

    // The configuration dialog, opened with Alt+P over the main window. The
    // places are those of its fixed layout.
    Window open_config(Window main)
    {
        if (!wait_ready(dpy, main))
            return 0;
        xtest_keys(dpy, "alt+p");
        Window dialog = wait_shell("config_dialog_popup", 20000, main);
        if (dialog && !wait_ready(dpy, dialog))
            return 0;
        return dialog;
    }
    // Picks entry index of an option menu of count entries: a click posts
    // the menu (over the button, or where the screen has room for it), a
    // click on the entry picks it.
    void choose_option(Window dialog, int x, int count, int index)
    {
        xtest_click_at(dpy, dialog, x, 27);
        // A posted menu takes the pointer only once the toolkit has handled
        // the click; that grab cannot be asked for without taking part in
        // it, so the menu is given a moment.
        sleep_ms(250);
        // The posted menu: the topmost viewable override-redirect window.
        Window menu = 0;
        Window root_return = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; i++) {
                XWindowAttributes attrs;
                if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.override_redirect &&
                    attrs.map_state == IsViewable)
                    menu = children[i];
            }
            XFree(children);
        }
        ASSERT_NE(menu, 0u) << "no menu was posted";
        int width = 0, height = 0;
        size_of(menu, width, height);
        xtest_click_at(dpy, menu, width / 2, height * (2 * index + 1) / (2 * count));
        sleep_ms(100);
    }
    // The Device menu's entries: the four written ones and the serial
    // devices this machine has (the sandbox's /dev shows the machine's).
    static int device_menu_count()
    {
        return device_count + static_cast<int>(serial_devices().size());
    }
    // Sets the dialog's values from a dialog with the pppd Directory the
    // first start gives and empty fields.
    void fill_config(Window dialog, const Values &v, int speed_index, int device_index)
    {
        ASSERT_TRUE(wait_ready(dpy, dialog));
        choose_option(dialog, 114, speed_count, speed_index);
        choose_option(dialog, 277, device_menu_count(), device_index);
        xtest_click_at(dpy, dialog, 224, 74);
        // What the field holds is selected, and typing replaces it.
        xtest_keys(dpy, "End");
        xtest_keys(dpy, "shift+Home");
        xtest_type(dpy, v.dir);
        xtest_click_at(dpy, dialog, 224, 109);
        xtest_type(dpy, v.domain);
        for (const auto &server : v.servers) {
            xtest_click_at(dpy, dialog, 171, 144);
            xtest_type(dpy, server);
            xtest_click_at(dpy, dialog, 140, 173);  // Add
        }
    }
    void click_config_ok(Window dialog) { xtest_click_at(dpy, dialog, 34, 307); }

    // The text of the text field at (x, y) of window w, read as a user
    // copies it: the whole text selected (End, then Shift+Home) and the
    // PRIMARY selection asked for. The test takes
    // PRIMARY first, so an empty field, which selects nothing, reads "".
    std::string field_at(Window w, int x, int y)
    {
        Window own = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy, XA_PRIMARY, own, CurrentTime);
        XSync(dpy, False);
        EXPECT_TRUE(wait_ready(dpy, w));
        xtest_click_at(dpy, w, x, y);
        xtest_keys(dpy, "End");
        xtest_keys(dpy, "shift+Home");
        std::string text;
        wait_until([&] { return XGetSelectionOwner(dpy, XA_PRIMARY) != own; }, 1000);
        if (XGetSelectionOwner(dpy, XA_PRIMARY) != own) {
            Atom property = XInternAtom(dpy, "DIALVANE_TEST_FIELD", False);
            XConvertSelection(dpy, XA_PRIMARY, XA_STRING, property, own, CurrentTime);
            XEvent event{};
            bool answered = wait_until([&] {
                return XCheckTypedWindowEvent(dpy, own, SelectionNotify, &event) == True;
            }, 2000);
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char *data = nullptr;
            if (answered && event.xselection.property != None &&
                XGetWindowProperty(dpy, own, property, 0, 65536, True, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success && data) {
                text.assign(reinterpret_cast<char *>(data), count);
                XFree(data);
            }
        }
        XDestroyWindow(dpy, own);
        return text;
    }
    // Writes a picture of window w to the build folder, for a look at it.
    void screenshot(Window w, const std::string &name)
    {
        EXPECT_TRUE(wait_drawn(dpy, w)) << name;
        const std::string command = "import -display " + std::string(DisplayString(dpy)) +
                                    " -window " + std::to_string(w) + " '" +
                                    DIALVANE_BUILD_DIR "/tests/" + name + "' 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Types the three values of the main window into its empty fields.
    void type_account(Window main, const Values &v)
    {
        ASSERT_TRUE(wait_ready(dpy, main));
        xtest_type(dpy, v.phone);
        xtest_keys(dpy, "Tab");
        xtest_type(dpy, v.login);
        xtest_keys(dpy, "Tab");
        xtest_type(dpy, v.password);
    }

    std::vector<Entry> isp_log()
    {
        std::vector<Entry> out;
        std::istringstream text(read_file(box.upper("/run") + "/isp.log"));
        std::string line;
        while (std::getline(text, line)) {
            auto blank = line.find(' ');
            out.push_back({line.substr(0, blank),
                           blank == std::string::npos ? "" : line.substr(blank + 1)});
        }
        return out;
    }
    std::vector<std::string> logged(const std::string &what)
    {
        std::vector<std::string> out;
        for (const auto &e : isp_log())
            if (e.what == what)
                out.push_back(e.value);
        return out;
    }
    // Waits until the ISP has logged what; its value, or "?" on time-out.
    std::string wait_logged(const std::string &what, int ms, size_t count = 1)
    {
        auto deadline = Clock::now() + milliseconds(ms);
        do {
            auto values = logged(what);
            if (values.size() >= count)
                return values[count - 1];
            sleep_ms(5);
        } while (Clock::now() < deadline);
        return "?";
    }

    // A file of the overlay's /etc; in the dial script the call's end (a time
    // on the boot clock, a new one at each Connect) as none.
    std::string etc_file(const std::string &name)
    {
        std::string text = read_file(box.upper("/etc") + name);
        const std::string key = "\nUNTIL='";
        const auto at = text.find(key);
        const auto end = at == std::string::npos ? at : text.find('\'', at + key.size());
        if (end != std::string::npos)
            text.erase(at + key.size(), end - at - key.size());
        return text;
    }
    unsigned mode_of(const std::string &path)
    {
        struct stat st{};
        stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }
    // The link marker as the program sees it (a removed one leaves a
    // whiteout, not a file, in the upper folder).
    bool marker_present()
    {
        struct stat st{};
        return lstat((box.upper("/run") + "/ppp0.pid").c_str(), &st) == 0 &&
               S_ISREG(st.st_mode);
    }

    static std::vector<SandboxProcess> named(const Sandbox::Run &run, const std::string &comm)
    {
        std::vector<SandboxProcess> out;
        for (const auto &p : sandbox_processes(run))
            if (p.comm == comm && p.state != 'Z')
                out.push_back(p);
        return out;
    }
    bool wait_destroyed(Window w, int ms)
    {
        return wait_until([&] {
            XWindowAttributes attrs;
            return !XGetWindowAttributes(dpy, w, &attrs);
        }, ms);
    }
    static std::string process_list(const Sandbox::Run &run)
    {
        std::string out;
        for (const auto &p : sandbox_processes(run))
            out += std::to_string(p.pid) + " " + std::to_string(p.ppid) + " " + p.state + " " +
                   p.comm + ": " + p.cmdline + "\n";
        return out;
    }
    static bool wait_until(const std::function<bool()> &cond, int ms)
    {
        auto deadline = Clock::now() + milliseconds(ms);
        while (!cond()) {
            if (Clock::now() >= deadline)
                return false;
            sleep_ms(5);
        }
        return true;
    }

    // After the program has ended abruptly (a signal, the display lost)
    // during a dial: the dial is stopped and brings no link. log reads the
    // simulated ISP's log in the run's sandbox.
    static void expect_dial_stopped(const Sandbox::Run &run,
                                    const std::function<std::string()> &log)
    {
        EXPECT_TRUE(wait_until([&] {
            return named(run, "pppd").empty() && named(run, "chat").empty();
        }, 2000)) << "the dialers are still running:\n" << process_list(run);
        sleep_ms(2500);  // past the modem's answer
        EXPECT_EQ(log().find("\nup "), std::string::npos) << "a link came up";
    }
    // ... with the link up: the call ended as Disconnect ends it: ppp-off
    // ran (the daemon folder of daemon_folder_noting_ppp_off notes it) and
    // took the link down, and the files are the machine's again.
    static void expect_call_ended_as_disconnect(const Sandbox::Run &run, const Sandbox &own,
                                                const std::function<std::string()> &log)
    {
        EXPECT_TRUE(named(run, "pppd").empty()) << "the link is still up:\n" << process_list(run);
        EXPECT_TRUE(file_exists(own.upper("/run") + "/ppp-off-ran")) << "ppp-off did not run";
        EXPECT_NE(log().find("\nsigterm"), std::string::npos) << log();
        EXPECT_NE(log().find("\nend"), std::string::npos) << log();
        struct stat st{};
        EXPECT_FALSE(lstat((own.upper("/run") + "/ppp0.pid").c_str(), &st) == 0 &&
                     S_ISREG(st.st_mode)) << "the link marker is left";
        expect_files_put_back(own);
    }
    // A machine whose own resolver and options files are not the
    // program's, and the program's copies of the last Connect's values v:
    // for start's more.
    static const std::string &machine_resolv()
    {
        static const std::string text = "# Generated by NetworkManager\nnameserver 192.168.1.1\n";
        return text;
    }
    static const std::string &machine_options()
    {
        static const std::string text = "asyncmap 0\nauth\nlock\nnoipx\n";
        return text;
    }
    static std::function<void()> machine_files(const Values &v)
    {
        const std::string resolv = v.resolv_conf(), options = v.options();
        return [resolv, options] {
            mkdir("/var/lib", 0755);
            mkdir("/var/lib/dialvane", 0700);
            write_file("/var/lib/dialvane/resolv.conf.last", resolv, 0600);
            write_file("/var/lib/dialvane/options.last", options, 0600);
            write_file("/etc/resolv.conf", machine_resolv(), 0644);
            write_file("/etc/ppp/options", machine_options(), 0644);
        };
    }
    // The files of machine_files are the machine's again, and no copy is
    // left beside them.
    static void expect_files_put_back(const Sandbox &own)
    {
        EXPECT_EQ(read_file(own.upper("/etc") + "/resolv.conf"), machine_resolv());
        EXPECT_EQ(read_file(own.upper("/etc") + "/ppp/options"), machine_options());
        for (const char *file : {"/resolv.conf", "/ppp/options"})
            EXPECT_FALSE(file_exists(own.upper("/etc") + file + ".dialvane-orig")) << file;
    }
    // A daemon folder whose ppp-off notes in /run/ppp-off-ran that it ran,
    // then does its work.
    std::string daemon_folder_noting_ppp_off()
    {
        const std::string dir = scratch / "noting";
        mkdir(dir.c_str(), 0755);
        for (const char *name : {"pppd", "chat"})
            symlink((isp_dir + "/" + name).c_str(), (dir + "/" + name).c_str());
        write_file(dir + "/ppp-off",
                   "#!/bin/sh\n: > /run/ppp-off-ran\nexec '" + isp_dir + "/ppp-off' \"$@\"\n", 0755);
        return dir;
    }

    // Closes window w as a window manager does: WM_DELETE_WINDOW in a
    // WM_PROTOCOLS message to the window's client.
    void wm_close(Window w)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &ev);
        XFlush(dpy);
    }

    // Presses Return in the main window's phone field on display (another
    // server than the test's own), from a child process: the test keeps no
    // connection to a server it is going to kill.
    static bool connect_on(const std::string &display)
    {
        pid_t child = fork();
        if (child == 0) {
            Display *other = XOpenDisplay(display.c_str());
            if (!other)
                _exit(2);
            Window main = 0;
            poll_until(10000, [&] {
                for (Window w : viewable_windows_of_class(other, "Dialvane"))
                    if (!main && window_class(other, w) == "dialvane.Dialvane")
                        main = w;
                return main != 0;
            }, 10);
            if (main && wait_ready(other, main)) {
                xtest_keys(other, "Return");
                XSync(other, False);
                _exit(0);
            }
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The pixels of window w.
    std::string picture(Window w)
    {
        int width, height;
        size_of(w, width, height);
        XImage *image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return "";
        std::string pixels(image->data, static_cast<size_t>(image->bytes_per_line) *
                                            static_cast<size_t>(image->height));
        XDestroyImage(image);
        return pixels;
    }
    // The serial number of the cursor shown at (x, y) of window w.
    unsigned long cursor_at(Window w, int x, int y)
    {
        xtest_move(dpy, w, x, y);
        sleep_ms(50);
        XFixesCursorImage *image = XFixesGetCursorImage(dpy);
        if (!image)
            return 0;
        unsigned long serial = image->cursor_serial;
        XFree(image);
        return serial;
    }
};

// Typed account, configuration set in the dialog, Connect, the progress
// dialog, the connected window; the ISP hangs up and the program ends,
// saying why. The files hold what was typed, and the delays stay within
// about a second.
TEST_F(EndToEnd, WholeRoadFromTypedValuesToTheLinkAndItsLoss)
{
    Values v = plain_values();
    v.servers = {"198.51.100.7", "192.0.2.53"};  // added out of order
    Account account;
    account.drop_after_ms = 3500;
    auto run = start(account);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    type_account(main, v);
    Window dialog = open_config(main);
    ASSERT_NE(dialog, 0u) << "Alt+P opened no configuration dialog";
    fill_config(dialog, v, 6, 1);  // 38,400 bps, /dev/cua1
    click_config_ok(dialog);
    ASSERT_TRUE(wait_gone("config_dialog_popup", 3000));

    click_connect(main);
    Window working = wait_shell("working_popup", 5000);
    ASSERT_NE(working, 0u) << "no progress dialog";
    ASSERT_NE(wait_logged("interface", 15000), "?") << "the link did not come up";
    long long up = std::stoll(logged("interface")[0]);

    Window connected = wait_shell("Dialvane", 3000);
    long long seen = now_us();
    ASSERT_NE(connected, 0u) << "no connected window";
    // The next one-second pass, with room for a loaded machine.
    EXPECT_LE(seen - up, 2500000) << "the connected window came " << (seen - up) << " us after the marker";
    char *title = nullptr;
    ASSERT_TRUE(XFetchName(dpy, connected, &title) && title);
    EXPECT_STREQ(title, "Dialvane");
    XFree(title);
    int width, height;
    size_of(connected, width, height);
    EXPECT_EQ(width, 315);
    EXPECT_EQ(height, 75);
    EXPECT_FALSE(viewable(main)) << "the main window is still up";
    // The progress dialog goes once the Connect action returns, right after.
    EXPECT_TRUE(wait_gone("working_popup", 500)) << "the progress dialog is still up";
    // The elapsed time is shown anew each second: the window's picture
    // changes within a little over a second (only the time changes in it).
    sleep_ms(100);
    std::string before = picture(connected);
    sleep_ms(1100);
    std::string after = picture(connected);
    ASSERT_FALSE(before.empty());
    EXPECT_NE(before, after) << "the elapsed time did not move";

    // The ISP hangs up: the marker goes, and the program with it.
    int status = wait_exit(run, 6000);
    long long ended = now_us();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(logged("down").size(), 1u);
    // The connected window's one-second tick, with room for a loaded machine.
    EXPECT_LE(ended - std::stoll(logged("down")[0]), 2500000)
        << "the program ended " << (ended - std::stoll(logged("down")[0])) << " us after the marker went";

    // What the daemon got, and what the modem saw.
    EXPECT_EQ(logged("args"), std::vector<std::string>{"1"});
    EXPECT_EQ(logged("argv0"), std::vector<std::string>{""});
    EXPECT_EQ(logged("options"), std::vector<std::string>{"/dev/cua1 38400 crtscts modem"});
    EXPECT_EQ(logged("connect"), std::vector<std::string>{"/etc/ppp/chat"});
    EXPECT_EQ(logged("dial"), std::vector<std::string>{v.phone});
    EXPECT_EQ(logged("refused").size(), 0u);

    // The dial script holds exactly what the writer makes of the typed
    // values; the resolver and options files did during the call (the ISP
    // saw the device line), and are the machine's again after it. The
    // program's own copies hold the values, the name servers in sorted order.
    Values sorted = v;
    sorted.servers = {"192.0.2.53", "198.51.100.7"};
    EXPECT_EQ(etc_file("/ppp/chat"), sorted.chat());
    EXPECT_EQ(mode_of(box.upper("/etc") + "/ppp/chat"), 0700u);
    // The sandbox had neither: they are gone again (the overlay's whiteout,
    // a character device 0:0, stands in the upper folder).
    for (const char *file : {"/resolv.conf", "/ppp/options"}) {
        struct stat st{};
        const std::string upper = box.upper("/etc") + file;
        EXPECT_TRUE(lstat(upper.c_str(), &st) != 0 || (S_ISCHR(st.st_mode) && st.st_rdev == 0))
            << file << " was not put back: " << read_file(upper);
    }
    const std::string copies = box.upper("/var") + "/lib/dialvane/";
    EXPECT_EQ(read_file(copies + "resolv.conf.last"), sorted.resolv_conf());
    EXPECT_EQ(read_file(copies + "options.last"), sorted.options());

    // Why the link ended, the time connected and pppd's totals, in one line,
    // before the program ended.
    Finished f = finish(run);
    const std::string why = "dialvane: the line hung up (the modem lost the carrier); connected 0:00:0";
    EXPECT_EQ(f.err.substr(0, why.size()), why) << f.err;
    EXPECT_EQ(f.err.substr(why.size() + 1), ", sent 1.2 kB, received 5.7 MB\n") << f.err;
}

// Values with blanks, quotes, "$", backquotes, "*", backslashes and carets,
// typed into the fields, reach the modem exactly through the dial script and
// the real chat, also from a daemon folder with such characters in its name.
// Then Disconnect: ppp-off takes the link down and the program ends at once.
TEST_F(EndToEnd, OddValuesReachTheModemExactlyAndDisconnectEndsTheLink)
{
    // A daemon folder named with a quote, a blank and a dollar sign.
    std::string dir = scratch / "isp d'ir $x";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (const char *name : {"pppd", "chat", "ppp-off"})
        ASSERT_EQ(symlink((isp_dir + "/" + name).c_str(), (dir + "/" + name).c_str()), 0);

    Values v = plain_values();
    v.phone = "0,9 w*1'$x`";
    v.login = "a b'c\"$HOME`id`*\\^x";
    v.password = "a\\b^c\\\\d$e`f'g *h";
    v.dir = dir;
    v.servers = {"192.0.2.53"};
    Account account;
    account.number = v.phone;
    account.login = v.login;
    account.password = v.password;
    auto run = start(account);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    type_account(main, v);
    Window dialog = open_config(main);
    ASSERT_NE(dialog, 0u);
    fill_config(dialog, v, 6, 1);
    click_config_ok(dialog);
    ASSERT_TRUE(wait_gone("config_dialog_popup", 3000));
    click_connect(main);

    ASSERT_NE(wait_logged("up", 15000), "?")
        << "the link did not come up; the ISP saw:\n"
        << read_file(box.upper("/run") + "/isp.log");
    EXPECT_EQ(logged("dial"), std::vector<std::string>{v.phone});
    EXPECT_EQ(logged("login"), std::vector<std::string>{v.login});
    EXPECT_EQ(logged("password"), std::vector<std::string>{v.password});
    EXPECT_EQ(etc_file("/ppp/chat"), v.chat());

    Window connected = wait_shell("Dialvane", 20000);
    ASSERT_NE(connected, 0u);
    ASSERT_TRUE(wait_ready(dpy, connected));
    click_disconnect(connected);
    auto clicked = Clock::now();
    int status = wait_exit(run, 3000);
    auto took = Clock::now() - clicked;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(took, milliseconds(500));
    // ppp-off ended the daemon, which took the link down.
    EXPECT_TRUE(wait_until([&] { return !logged("end").empty(); }, 5000));
    EXPECT_EQ(logged("sigterm").size(), 1u);
    EXPECT_FALSE(marker_present());
    Finished f = finish(run);
    // The end told, with the time connected and pppd's totals.
    const std::string said = "dialvane: disconnected; connected 0:00:0";
    EXPECT_EQ(f.err.substr(0, said.size()), said) << f.err;
    EXPECT_EQ(f.err.substr(said.size() + 1), ", sent 1.2 kB, received 5.7 MB\n") << f.err;
}

// Seeded with files the program's writer made, the program shows those
// values: Alt+P and OK with no change, then Connect, writes the same files
// back (anew). The clock steps back after the link came up (the marker then
// looks younger than the daemon); Disconnect takes the window away at once
// and ends the program once ppp-off has ended the daemon, which is slow to
// end.
TEST_F(EndToEnd, SeededValuesComeBackIdenticalAndDisconnectWaitsForPppOff)
{
    Values v = plain_values();
    v.password = "pa ss'w$rd";
    v.speed = "57600";
    v.device = "/dev/cua2";
    Account account;
    account.password = v.password;
    account.term_delay_ms = 4000;
    auto run = start(account, &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    Window dialog = open_config(main);
    ASSERT_NE(dialog, 0u) << "Alt+P opened no configuration dialog";
    click_config_ok(dialog);
    ASSERT_TRUE(wait_gone("config_dialog_popup", 3000));
    click_connect(main);
    ASSERT_NE(wait_logged("up", 15000), "?") << read_file(box.upper("/run") + "/isp.log");

    EXPECT_EQ(etc_file("/ppp/chat"), v.chat());
    EXPECT_EQ(etc_file("/resolv.conf"), v.resolv_conf());
    EXPECT_EQ(etc_file("/ppp/options"), v.options());
    for (const char *f : {"/ppp/chat", "/resolv.conf", "/ppp/options"}) {
        struct stat st{};
        ASSERT_EQ(stat((box.upper("/etc") + f).c_str(), &st), 0);
        EXPECT_GT(st.st_mtime, 1000000000) << f << " was not written anew";
    }
    EXPECT_EQ(logged("options"), std::vector<std::string>{"/dev/cua2 57600 crtscts modem"});

    Window connected = wait_shell("Dialvane", 20000);
    ASSERT_NE(connected, 0u);
    ASSERT_TRUE(wait_ready(dpy, connected));
    // What a time sync over the new link does to the marker's age.
    const std::string marker = box.upper("/run") + "/ppp0.pid";
    struct timespec earlier[2] = {{time(nullptr) - 30, 0}, {time(nullptr) - 30, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, marker.c_str(), earlier, 0), 0);
    click_disconnect(connected);
    auto clicked = Clock::now();
    EXPECT_TRUE(wait_gone("Dialvane", 1000, connected)) << "the window stayed up";
    int status = wait_exit(run, 15000);
    auto took = Clock::now() - clicked;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(took, milliseconds(3500)) << "it did not wait for ppp-off";
    // ppp-off had ended the daemon, which took the link down.
    EXPECT_EQ(logged("sigterm").size(), 1u);
    EXPECT_FALSE(logged("end").empty());
    EXPECT_FALSE(marker_present());
    Finished f = finish(run);
    const std::string said = "dialvane: disconnected; connected 0:00:0";
    EXPECT_EQ(f.err.substr(0, said.size()), said) << f.err;
}

// Cancel while dialling stops exactly this Connect's dialer processes (a
// dialer that was running before survives): no link follows, the watch
// cursor goes, the main window takes input, and a new Connect dials afresh.
// Twenty cycles leave no zombie and no descriptor behind.
TEST_F(EndToEnd, CancelStopsTheDialersAndOnlyThem)
{
    Values v = plain_values();
    Account account;
    account.answer_delay_ms = 2500;  // would connect, if left alone
    // Bystanders: a chat client, an editor on a file named like the daemon's,
    // and a stray dialer started before Connect.
    std::string conf = scratch / "pppd.conf";
    write_file(conf, "lcp-echo-interval 30\n");
    mkdir((scratch / "stray").c_str(), 0755);
    symlink("/bin/sleep", (scratch / "hexchat").c_str());
    symlink("/usr/bin/tail", (scratch / "vi").c_str());
    symlink("/bin/sleep", (scratch / "stray/chat").c_str());
    std::string hexchat = scratch / "hexchat", vi = scratch / "vi",
                stray = scratch / "stray/chat";
    auto bystanders = [=] {
        auto spawn = [](std::vector<std::string> argv) {
            if (fork() == 0) {
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 0);
                dup2(devnull, 1);
                std::vector<char *> args;
                for (auto &a : argv)
                    args.push_back(a.data());
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            }
        };
        spawn({hexchat, "600"});
        spawn({vi, "-f", conf});
        spawn({stray, "600"});
    };
    auto run = start(account, &v, nullptr, bystanders);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    ASSERT_EQ(named(run, "hexchat").size(), 1u);
    ASSERT_EQ(named(run, "vi").size(), 1u);
    ASSERT_EQ(named(run, "chat").size(), 1u);
    const pid_t stray_pid = named(run, "chat")[0].pid;
    // Once Cancel has acted: no pppd, and of the chats only the stray one,
    // which was running before Connect.
    auto only_stray_left = [&] {
        auto chats = named(run, "chat");
        return named(run, "pppd").empty() && chats.size() == 1 && chats[0].pid == stray_pid;
    };
    unsigned long normal = cursor_at(main, 40, 200);

    auto cycle = [&](int n, bool look) {
        SCOPED_TRACE("cycle " + std::to_string(n));
        click_connect(main);
        Window working = wait_shell("working_popup", 5000);
        ASSERT_NE(working, 0u);
        // Dialling: the daemon and chat run.
        ASSERT_NE(wait_logged("dial", 5000, static_cast<size_t>(n)), "?");
        if (look) {
            EXPECT_EQ(named(run, "pppd").size(), 1u);
            // chat, the shell running the dial script (named after it), and
            // the stray one.
            EXPECT_EQ(named(run, "chat").size(), 3u);
            EXPECT_NE(cursor_at(main, 40, 200), normal) << "no watch cursor while busy";
        }
        click_cancel(working);
        ASSERT_TRUE(wait_gone("working_popup", 2500)) << "Cancel did not end the wait";
        // Input that comes before the program has left the busy state is
        // dropped on leaving it; the dialog's window is destroyed after that.
        ASSERT_TRUE(wait_destroyed(working, 2000));
        ASSERT_TRUE(wait_until(only_stray_left, 2000))
            << "the dialers are still running, or the stray one was stopped:\n"
            << process_list(run);
    };
    cycle(1, true);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(cursor_at(main, 40, 200), normal) << "the watch cursor stayed";
    EXPECT_EQ(named(run, "hexchat").size(), 1u);
    EXPECT_EQ(named(run, "vi").size(), 1u);
    int fds = open_fd_count(run.program_pid);

    for (int n = 2; n <= 20 && !HasFatalFailure(); n++)
        cycle(n, n == 20);
    if (HasFatalFailure())
        return;
    // No zombie of the program's (the stopped daemon, its child since it went
    // to the background, is reaped within a moment), no descriptor left open.
    EXPECT_TRUE(wait_until([&] {
        for (const auto &p : sandbox_processes(run))
            if (p.state == 'Z' && p.ppid == run.program_pid)
                return false;
        return true;
    }, 1500)) << "a zombie is left:\n" << process_list(run);
    // A look over /proc while the last stopped processes are reaped holds a
    // descriptor for a moment; one left open stays.
    int fds_now = -1;
    EXPECT_TRUE(wait_until([&] { return (fds_now = open_fd_count(run.program_pid)) == fds; }, 2000))
        << fds_now << " descriptors open, " << fds << " after the first Connect";
    EXPECT_EQ(named(run, "hexchat").size(), 1u);
    EXPECT_EQ(named(run, "vi").size(), 1u);

    // The main window takes input: a changed number is dialled by the next
    // Connect (Return in the phone field), a fresh attempt.
    ASSERT_TRUE(wait_ready(dpy, main));
    xtest_click_at(dpy, main, 284, 89);  // the phone field
    xtest_type(dpy, "9");
    xtest_keys(dpy, "Return");
    EXPECT_EQ(wait_logged("dial", 5000, 21), v.phone + "9");
    Window working = wait_shell("working_popup", 5000);
    ASSERT_NE(working, 0u);
    click_cancel(working);
    ASSERT_TRUE(wait_gone("working_popup", 2500));

    // Whatever was stopped stays stopped: no link comes, later either.
    sleep_ms(3000);
    EXPECT_TRUE(logged("up").empty());
    EXPECT_FALSE(marker_present());
    EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
    Finished f = finish(run, 0);
    EXPECT_EQ(f.err, "");
}

// A refused login (the ISP makes the link's interface, then falls silent)
// and a serial device that does not exist, side by side, each program in a
// sandbox of its own on the one display. Neither waits for pass 60: the
// time-out dialog comes at once with the reason, which standard error says
// too; no connected window appears; the main window is usable again.
TEST_F(EndToEnd, RefusedLoginAndMissingDeviceSayWhyAtOnce)
{
    Values refused = plain_values();
    Account account;
    account.extra = "no_ppp_after_ms=4000\n";
    Values missing = plain_values();
    missing.device = "/dev/cua3";
    Sandbox other;

    auto run_refused = start(account, &refused);
    Window main_refused = main_window();
    ASSERT_NE(main_refused, 0u);
    auto run_missing = start(Account(), &missing, &other, {}, {"-geometry", "+500+300"});
    Window main_missing = 0;
    poll_until(10000, [&] {
        for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
            if (window_class(dpy, w) == "dialvane.Dialvane" && !same_client(w, main_refused))
                main_missing = w;
        return main_missing != 0;
    }, 10);
    ASSERT_NE(main_missing, 0u);

    click_connect(main_missing);
    auto pressed = Clock::now();
    Window timeout_missing = wait_shell("timeout_message_popup", 5000, main_missing);
    ASSERT_NE(timeout_missing, 0u);
    EXPECT_LT(Clock::now() - pressed, milliseconds(1500));
    EXPECT_FALSE(file_exists(other.upper("/run") + "/isp.log")) << "pppd was started";

    click_connect(main_refused);
    ASSERT_NE(wait_shell("working_popup", 5000, main_refused), 0u);
    ASSERT_NE(wait_logged("up", 15000), "?") << "the ISP made no interface";
    // The marker without an address: no connected window, up to the end.
    Window timeout_refused = 0;
    while (!timeout_refused && wait_logged("end", 0) == "?") {
        EXPECT_EQ(shell("Dialvane", main_refused), 0u) << "a connected window without traffic";
        sleep_ms(20);
    }
    std::string end = wait_logged("end", 1000);
    ASSERT_EQ(end.substr(0, 3), "10 ") << end;
    timeout_refused = wait_shell("timeout_message_popup", 5000, main_refused);
    long long told = now_us();
    ASSERT_NE(timeout_refused, 0u);
    EXPECT_LT(told - std::stoll(end.substr(3)), 2000000) << "the dialog came late";
    EXPECT_EQ(shell("Dialvane", main_refused), 0u);
    EXPECT_EQ(shell("working_popup"), 0u);
    EXPECT_FALSE(marker_present());

    // OK closes each dialog; the main window is usable again.
    for (auto [dialog, main] : {std::pair{timeout_refused, main_refused},
                                std::pair{timeout_missing, main_missing}}) {
        ASSERT_TRUE(wait_ready(dpy, dialog));
        xtest_keys(dpy, "Return");
        EXPECT_TRUE(wait_unviewable(dpy, dialog));
        EXPECT_NE(open_config(main), 0u) << "the main window takes no input";
    }
    EXPECT_EQ(wait_exit(run_refused, 0), -1);
    EXPECT_EQ(wait_exit(run_missing, 0), -1);
    Finished f_refused = finish(run_refused, 0);
    Finished f_missing = finish(run_missing, 0);
    EXPECT_EQ(f_refused.err,
              "dialvane: the ISP did not start PPP after the login: check the login name and "
              "password\n");
    EXPECT_EQ(f_missing.err, "dialvane: the serial device /dev/cua3 does not exist\n");
}

// Up means traffic: the marker alone brings no connected window; the
// address does, within about a second, and the time counts from then.
TEST_F(EndToEnd, ConnectedWindowComesWithTheAddressNotTheMarker)
{
    Values v = plain_values();
    Account account;
    account.extra = "address_delay_ms=3000\n";
    auto run = start(account, &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_logged("up", 15000), "?");
    while (wait_logged("interface", 0) == "?") {
        ASSERT_EQ(shell("Dialvane", main), 0u) << "connected before the address";
        sleep_ms(20);
    }
    const long long address = std::stoll(logged("interface")[0]);
    EXPECT_GE(address - std::stoll(logged("up")[0]), 2900000);
    Window connected = wait_shell("Dialvane", 3000, main);
    ASSERT_NE(connected, 0u);
    EXPECT_LE(now_us() - address, 2500000);
    EXPECT_FALSE(viewable(main));
    EXPECT_EQ(wait_exit(run, 0), -1);
    EXPECT_EQ(finish(run, 0).err, "");
}

// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, the terminal closed). Before any
// call each ends the program as the signal does, touching nothing. During
// the wait and in the redial pause each stops the dialer as Cancel does and
// then ends the program as the signal does: no link comes. With the
// connected window up the call ends as Disconnect ends it: ppp-off takes
// the link down, the files are put back, the end line says why, and then
// the signal ends the program.
TEST_F(EndToEnd, EndingSignalsEndTheDialOrTheCallBeforeTheProgram)
{
    const std::string dir = daemon_folder_noting_ppp_off();
    enum State { idle, waiting, pausing, connected };
    const struct {
        int sig;
        State state;
    } cases[] = {
        {SIGTERM, idle},
        {SIGINT, waiting},   {SIGTERM, waiting},   {SIGHUP, waiting},  {SIGTERM, pausing},
        {SIGINT, connected}, {SIGTERM, connected}, {SIGHUP, connected},
    };
    Values v = plain_values();
    v.dir = dir;
    for (const auto &c : cases) {
        const char *state_name[] = {"before any call", "waiting", "in the redial pause",
                                    "connected"};
        SCOPED_TRACE(std::string(strsignal(c.sig)) + ", " + state_name[c.state]);
        Sandbox own;
        Account account;
        account.answer_delay_ms = c.state == waiting ? 2500 : 0;
        if (c.state == pausing)
            account.extra = "busy_dials=9\n";
        std::vector<std::string> args;
        if (c.state == pausing)
            args = {"-xrm", "Dialvane*redialAttempts: 2", "-xrm", "Dialvane*redialDelay: 30"};
        auto run = start(account, &v, &own, machine_files(v), args);
        auto log = [&] { return read_file(own.upper("/run") + "/isp.log"); };
        Window main = main_window();
        ASSERT_NE(main, 0u);
        if (c.state != idle)
            click_connect(main);
        const char *awaited = c.state == waiting ? "\ndial " : c.state == pausing ? "\nend" : "\ninterface ";
        ASSERT_TRUE(c.state == idle ||
                    wait_until([&] { return log().find(awaited) != std::string::npos; }, 10000))
            << log();
        if (c.state == connected) {
            ASSERT_NE(wait_shell("Dialvane", 3000, main), 0u);
            // During the call the program's files stand there.
            EXPECT_EQ(read_file(own.upper("/etc") + "/resolv.conf"), v.resolv_conf());
        } else {
            sleep_ms(300);  // the wait (or the pause) has begun its pass
        }
        kill(run.program_pid, c.sig);

        int status = wait_exit(run, c.state == connected ? 8000 : 2000);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.sig);
        Finished f = finish(run, 0);
        if (c.state == connected) {
            expect_call_ended_as_disconnect(run, own, log);
            const std::string said = "dialvane: disconnected, as Dialvane was ended (SIG" +
                                     std::string(sigabbrev_np(c.sig)) + "); connected 0:00:0";
            EXPECT_EQ(f.err.substr(0, said.size()), said) << f.err;
            EXPECT_EQ(f.err.substr(std::min(f.err.size(), said.size() + 1)),
                      ", sent 1.2 kB, received 5.7 MB\n") << f.err;
        } else if (c.state == idle) {
            EXPECT_EQ(f.err, "");
            EXPECT_FALSE(file_exists(own.upper("/run") + "/ppp-off-ran"));
            EXPECT_FALSE(file_exists(own.upper("/run") + "/isp.log")) << "pppd was started";
            expect_files_put_back(own);  // as the machine has them: untouched
        } else {
            expect_dial_stopped(run, log);
            EXPECT_FALSE(file_exists(own.upper("/run") + "/ppp-off-ran"));
            EXPECT_EQ(f.err, c.state == pausing ? "dialvane: the modem answered BUSY: the number "
                                                  "is busy, try again later\n"
                                                : "");
        }
        // Its windows are gone before the next run's are looked for.
        ASSERT_TRUE(wait_gone("dialvane", 3000));
        ASSERT_TRUE(wait_gone("Dialvane", 3000));
    }
}

// pppd that stays in the foreground (nodetach in the device's options file,
// which pppd reads too): the progress dialog comes all the same, Cancel and
// SIGINT work, and they leave no process of the attempt and no zombie.
TEST_F(EndToEnd, DaemonInTheForegroundIsWatchedLikeAnyOther)
{
    Values v = plain_values();
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGINT" : "Cancel");
        Sandbox own;
        Account account;
        account.extra = "modem_answer=silent\n";
        auto run = start(account, &v, &own,
                         [] { write_file("/etc/ppp/options.cua1", "nodetach\n", 0644); });
        auto log = [&] { return read_file(own.upper("/run") + "/isp.log"); };
        Window main = main_window();
        ASSERT_NE(main, 0u);
        click_connect(main);
        Window working = wait_shell("working_popup", 5000, main);
        ASSERT_NE(working, 0u) << "no progress dialog";
        ASSERT_TRUE(wait_until([&] { return log().find("\ndial ") != std::string::npos; }, 10000))
            << log();
        EXPECT_NE(log().find("\nforeground /dev/cua1\n"), std::string::npos) << log();
        EXPECT_EQ(named(run, "pppd").size(), 1u);
        auto nothing_left = [&] {
            for (const auto &p : sandbox_processes(run))
                if (p.pid != run.program_pid)
                    return false;
            return true;
        };
        if (by_signal) {
            sleep_ms(300);
            kill(run.program_pid, SIGINT);
            int status = wait_exit(run, 2000);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGINT);
        } else {
            click_cancel(working);
            ASSERT_TRUE(wait_gone("working_popup", 2500)) << "Cancel did not end the wait";
        }
        EXPECT_TRUE(wait_until(nothing_left, 3000)) << process_list(run);
        std::printf("foreground daemon, %s: %zu processes left besides the program\n",
                    by_signal ? "SIGINT" : "Cancel",
                    sandbox_processes(run).size() - (by_signal ? 0 : 1));
        if (!by_signal) {
            EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
        }
        Finished f = finish(run, 0);
        EXPECT_EQ(f.err, "");
        ASSERT_TRUE(wait_gone("dialvane", 3000));
    }
}

// The X server dies. During the wait the program stops the dialer, as
// Cancel does: no link comes. With the connected window up the call ends
// as Disconnect ends it (ppp-off, the put-back, the end line), with no X
// call. Either way the program ends with status 1 and one line on standard
// error about the display.
TEST_F(EndToEnd, DisplayLostEndsTheDialOrTheCall)
{
    const std::string dir = daemon_folder_noting_ppp_off();
    Values v = plain_values();
    v.dir = dir;
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "during the wait");
        Sandbox own;
        Account account;
        account.answer_delay_ms = connected ? 0 : 2500;
        pid_t xvfb = -1;
        std::string display = start_extra_xvfb(xvfb);
        auto run = start(account, &v, &own, machine_files(v), {"-display", display});
        auto log = [&] { return read_file(own.upper("/run") + "/isp.log"); };
        ASSERT_TRUE(connect_on(display));
        ASSERT_TRUE(wait_until([&] {
            return log().find(connected ? "\ninterface " : "\ndial ") != std::string::npos;
        }, 10000)) << log();
        if (connected)
            sleep_ms(1500);  // the program has seen the address
        kill(xvfb, SIGKILL);
        waitpid(xvfb, nullptr, 0);

        int status = wait_exit(run, 8000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        Finished f = finish(run, 0);
        const std::string lost = "X server: connection to " + display + " lost\n";
        if (connected) {
            expect_call_ended_as_disconnect(run, own, log);
            const std::string said =
                lost + "dialvane: disconnected, as Dialvane lost its X display; connected 0:00:0";
            EXPECT_EQ(f.err.substr(0, said.size()), said) << f.err;
        } else {
            expect_dial_stopped(run, log);
            EXPECT_EQ(f.err, lost);
        }
    }
}

// The connected window closed through the window manager (WM_DELETE_WINDOW):
// the window goes, the program keeps running and the link stays up. When the
// ISP ends the link, the files are put back and the program ends with the
// end line, as it does with the window up.
TEST_F(EndToEnd, ClosingTheConnectedWindowKeepsWatchingTheLink)
{
    Values v = plain_values();
    Account account;
    account.drop_after_ms = 5000;
    auto run = start(account, &v, nullptr, machine_files(v));
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_logged("interface", 10000), "?");
    Window connected = wait_shell("Dialvane", 3000, main);
    ASSERT_NE(connected, 0u);
    wm_close(connected);
    EXPECT_TRUE(wait_until([&] { return !viewable(connected); }, 3000)) << "the window stayed";
    ASSERT_TRUE(logged("down").empty()) << "the ISP dropped the link too early for the test";
    sleep_ms(1000);
    EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
    EXPECT_EQ(named(run, "pppd").size(), 1u) << "the link was taken down";
    EXPECT_TRUE(logged("sigterm").empty());
    EXPECT_EQ(read_file(box.upper("/etc") + "/resolv.conf"), v.resolv_conf());

    // The ISP hangs up.
    int status = wait_exit(run, 10000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(logged("down").empty());
    expect_files_put_back(box);
    Finished f = finish(run, 0);
    const std::string closed = "dialvane: the window was closed; the link stays up and Dialvane (pid ";
    EXPECT_EQ(f.err.substr(0, closed.size()), closed) << f.err;
    const std::string why = "\ndialvane: the line hung up (the modem lost the carrier); connected 0:00:0";
    EXPECT_NE(f.err.find(why), std::string::npos) << f.err;
}

// A window-manager close of the main window ends the program with status 0:
// while it is idle at once, and during the wait after stopping the dialer as
// Cancel does, so that no link comes up with no window watching it.
TEST_F(EndToEnd, WindowManagerCloseOfTheMainWindowEndsTheProgram)
{
    Values v = plain_values();
    {
        SCOPED_TRACE("idle");
        Sandbox own;
        auto run = start(Account(), &v, &own);
        Window main = main_window();
        ASSERT_NE(main, 0u);
        wm_close(main);
        int status = wait_exit(run, 2000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(finish(run, 0).err, "");
    }
    SCOPED_TRACE("during the wait");
    Account account;
    account.answer_delay_ms = 2500;
    auto run = start(account, &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_shell("working_popup", 5000), 0u);
    ASSERT_NE(wait_logged("dial", 5000), "?");
    wm_close(main);
    auto closed = Clock::now();
    int status = wait_exit(run, 3000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(Clock::now() - closed, milliseconds(1500)) << "not at the end of the pass";
    EXPECT_TRUE(wait_until([&] {
        return named(run, "pppd").empty() && named(run, "chat").empty();
    }, 2000)) << "the dialers are still running:\n" << process_list(run);
    sleep_ms(2500);  // past the modem's answer
    EXPECT_TRUE(logged("up").empty()) << "a link came up";
    EXPECT_FALSE(marker_present());
    EXPECT_EQ(finish(run, 0).err, "");
}

// A busy line: the failure dialog offers Redial, which dials again with the
// same values (the number, the account, the options) and connects.
TEST_F(EndToEnd, RedialAfterABusyLineDialsAgainWithTheSameValues)
{
    Values v = plain_values();
    Account account;
    account.extra = "busy_dials=1\n";
    auto run = start(account, &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    Window failed = wait_shell("timeout_message_popup", 15000);
    ASSERT_NE(failed, 0u) << "no failure dialog";
    ASSERT_EQ(logged("dial").size(), 1u);
    screenshot(failed, "redial-button.png");

    // OK, Redial, Details: Redial in the middle.
    int width, height;
    size_of(failed, width, height);
    xtest_click_at(dpy, failed, width / 2, height - 22);
    ASSERT_TRUE(wait_until([&] { return !viewable(failed); }, 3000)) << "the dialog stayed";
    ASSERT_NE(wait_shell("working_popup", 5000), 0u) << "no progress dialog";
    EXPECT_EQ(wait_logged("dial", 5000, 2), v.phone);
    Window connected = wait_shell("Dialvane", 15000);
    ASSERT_NE(connected, 0u) << "no connected window; the ISP saw:\n"
                             << read_file(box.upper("/run") + "/isp.log");
    EXPECT_EQ(logged("dial"), std::vector<std::string>(2, v.phone));
    EXPECT_EQ(logged("options"), std::vector<std::string>(2, "/dev/cua1 38400 crtscts modem"));
    // The busy attempt heard nothing; the second, one login and one password.
    EXPECT_EQ(logged("login"), std::vector<std::string>(1, v.login));
    EXPECT_EQ(logged("password"), std::vector<std::string>(1, v.password));
    EXPECT_EQ(etc_file("/ppp/chat"), v.chat());
    EXPECT_FALSE(viewable(main));
    EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
    Finished f = finish(run, 0);
    EXPECT_EQ(f.err, "dialvane: the modem answered BUSY: the number is busy, try again later\n");
}

// Cancel during the pause before a redial: the pause ends at once, nothing
// of the call is left running, no failure dialog comes, and the main window
// takes input again.
TEST_F(EndToEnd, CancelDuringTheRedialPauseGivesTheMainWindowBack)
{
    Values v = plain_values();
    Account account;
    account.answer_delay_ms = 1500;  // the attempt's own progress dialog shows a while
    account.extra = "busy_dials=9\n";
    auto run = start(account, &v, nullptr, {},
                     {"-xrm", "Dialvane*redialAttempts: 2", "-xrm", "Dialvane*redialDelay: 30"});
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    Window dialling = wait_shell("working_popup", 5000);
    ASSERT_NE(dialling, 0u) << "no progress dialog";
    int dialling_width, height;
    size_of(dialling, dialling_width, height);
    ASSERT_NE(wait_logged("end", 15000), "?") << "the daemon did not end";

    // The pause's dialog: its words are longer than the attempt's.
    Window pause = 0;
    ASSERT_TRUE(wait_until([&] {
        pause = shell("working_popup");
        int width = 0;
        if (pause)
            size_of(pause, width, height);
        return pause && width > dialling_width + 40;
    }, 5000)) << "no pause under the progress dialog";
    screenshot(pause, "redial-pause.png");
    EXPECT_EQ(shell("timeout_message_popup"), 0u) << "a failure dialog before the redial";

    click_cancel(pause);
    ASSERT_TRUE(wait_gone("working_popup", 2500)) << "Cancel did not end the pause";
    EXPECT_TRUE(wait_until([&] {
        for (const auto &p : sandbox_processes(run))
            if (p.pid != run.program_pid)
                return false;
        return true;
    }, 3000)) << "left running:\n" << process_list(run);
    EXPECT_NE(open_config(main), 0u) << "the main window takes no input";
    EXPECT_EQ(shell("timeout_message_popup"), 0u);
    EXPECT_EQ(logged("dial").size(), 1u) << "dialled again after Cancel";
    EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
    Finished f = finish(run, 0);
    EXPECT_EQ(f.err, "dialvane: the modem answered BUSY: the number is busy, try again later\n");
}

// A link marker that appears while the main window is up: Connect prints
// the two lines, says on standard error (which the menu launcher shows) that
// the marker is left from a pppd that has ended, and ends the program with
// status 0, writing no file.
TEST_F(EndToEnd, MarkerAtConnectEndsTheProgramWithoutWriting)
{
    Values v = plain_values();
    auto run = start(Account(), &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(run_inside(run, [] {
        write_file("/var/run/ppp0.pid", "4242\n");
        return true;
    }));
    click_connect(main);
    Finished f = finish(run, 5000);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.status;
    EXPECT_EQ(WEXITSTATUS(f.status), 0);
    const std::string lines = "\n/var/run/ppp0.pid exists.\nAnother pppd might be running.\n";
    ASSERT_GE(f.out.size(), lines.size());
    EXPECT_EQ(f.out.substr(f.out.size() - lines.size()), lines);
    EXPECT_EQ(f.err, "dialvane: /var/run/ppp0.pid is left from a link that has ended (no pppd runs "
                     "with the id it holds): remove it and start again\n");
    for (const char *file : {"/ppp/chat", "/resolv.conf", "/ppp/options"}) {
        struct stat st{};
        ASSERT_EQ(stat((box.upper("/etc") + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << file << " was written";
    }
    EXPECT_TRUE(isp_log().empty()) << "the daemon was started";
    // Nothing else was left in the folder either.
    std::vector<std::string> names;
    if (DIR *d = opendir((box.upper("/etc") + "/ppp").c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chat", "isp-account", "options"}));
}

// A Connect with no password shows the error dialog and leaves the three
// files as they were: not one of them is written.
TEST_F(EndToEnd, RejectedConnectLeavesTheFilesUntouched)
{
    Values v = plain_values();
    v.password.clear();
    auto run = start(Account(), &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_shell("error_message_popup", 5000), 0u);
    const std::pair<const char *, std::string> files[] = {
        {"/ppp/chat", v.chat()}, {"/resolv.conf", v.resolv_conf()}, {"/ppp/options", v.options()}};
    for (const auto &[file, text] : files) {
        struct stat st{};
        ASSERT_EQ(stat((box.upper("/etc") + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << file << " was written";
        EXPECT_EQ(etc_file(file), text) << file;
    }
    EXPECT_TRUE(isp_log().empty()) << "the daemon was started";
    Finished f = finish(run, 0);
    EXPECT_EQ(f.err, "");
}

} // namespace

namespace {

// The ppp package's own /etc/ppp/options on Debian 12 (its comments cut
// short): no device and no speed.
const std::string debian_options =
    "# /etc/ppp/options\n#\n# Originally created by Jim Knoble\n"
    "# Modified for Debian by alvar Bray\n#\n# To quickly see what options are active in this "
    "file, use this command:\n#   egrep -v '#|^ *$' /etc/ppp/options\n\n"
    "# Specify which DNS Servers the incoming Win95 or WinNT Connection should use\n"
    "#ms-dns 192.168.1.1\n\nasyncmap 0\nauth\ncrtscts\nlocal\nlock\nhide-password\nmodem\n"
    "proxyarp\nlcp-echo-interval 30\nlcp-echo-failure 4\nnoipx\n";

} // namespace

// A new user's first start on a Debian desktop: Debian's own options file,
// the resolver file of NetworkManager or of systemd-resolved, no dial script
// yet, a USB modem. The configuration dialog offers the machine's pppd
// folder, the modem at 115,200 bps, and no domain and no name server (the
// machine's are another uplink's: the ISP gives its own); Connect goes
// ahead with them.
TEST_F(EndToEnd, FirstStartOnDebiansOwnFiles)
{
    const std::string stub =
        "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
        "# Do not edit.\n#\n# This file might be symlinked as /etc/resolv.conf. If you're "
        "looking at\n# /etc/resolv.conf and seeing this text, you have followed the symlink.\n"
        "#\n# Run \"resolvectl status\" to see details about the uplink DNS servers\n\n"
        "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n";
    const struct {
        const char *machine;
        std::string resolv_conf;  // NetworkManager's file, or the stub behind a link
        bool link;
        std::string written;      // the program's copy of the resolver file after Connect
    } machines[] = {
        {"networkmanager", "# Generated by NetworkManager\nsearch lan\nnameserver 192.168.1.1\n",
         false, "domain \nsearch \n"},
        {"systemd-resolved", stub, true, "domain \nsearch \n"},
    };
    for (const auto &m : machines) {
        SCOPED_TRACE(m.machine);
        Sandbox own({"/usr"});
        const std::string resolv = m.resolv_conf;
        const bool link = m.link;
        auto debian = [resolv, link] {
            unlink("/etc/resolv.conf");
            if (link) {
                mkdir("/run/systemd", 0755);
                mkdir("/run/systemd/resolve", 0755);
                write_file("/run/systemd/resolve/stub-resolv.conf", resolv, 0644);
                symlink("../run/systemd/resolve/stub-resolv.conf", "/etc/resolv.conf");
            } else {
                write_file("/etc/resolv.conf", resolv, 0644);
            }
            write_file("/etc/ppp/options", debian_options, 0644);
            // The machine's serial device: a USB modem (a terminal, as the
            // multiplexer gives one), and no serial port of this machine.
            if (DIR *d = opendir("/dev")) {
                while (struct dirent *e = readdir(d))
                    if (std::strncmp(e->d_name, "ttyS", 4) == 0)
                        unlinkat(dirfd(d), e->d_name, 0);
                closedir(d);
            }
            symlink("/dev/ptmx", "/dev/ttyUSB0");
            // This build's resources, whatever this machine has installed.
            mkdir("/etc/X11/app-defaults", 0755);
            write_file("/etc/X11/app-defaults/Dialvane", read_file(DIALVANE_BUILD_DIR "/Dialvane"),
                       0644);
            // The machine's pppd, a stand-in that notes the first line of
            // the options file it would read and dials nothing.
            mkdir("/usr/sbin", 0755);
            unlink("/usr/sbin/pppd");
            write_file("/usr/sbin/pppd",
                       "#!/bin/sh\nhead -n 1 /etc/ppp/options > /run/pppd-saw\nexit 1\n", 0755);
        };
        auto run = start(Account(), nullptr, &own, debian);
        Window main = main_window();
        ASSERT_NE(main, 0u);
        screenshot(main, std::string("first-start-") + m.machine + "-main.png");

        Window dialog = open_config(main);
        ASSERT_NE(dialog, 0u);
        screenshot(dialog, std::string("first-start-") + m.machine + "-config.png");
        int width = 0, height = 0;
        size_of(dialog, width, height);
        EXPECT_LT(width, 450) << "the dialog grew";
        EXPECT_EQ(field_at(dialog, 224, 74), "/usr/sbin");
        EXPECT_EQ(field_at(dialog, 224, 109), "");
        EXPECT_EQ(field_at(dialog, 171, 144), "");

        // OK takes the menus as they opened; with the account typed,
        // Connect starts the daemon, nothing missing.
        click_config_ok(dialog);
        ASSERT_TRUE(wait_gone("config_dialog_popup", 5000, main));
        type_account(main, plain_values());
        click_connect(main);
        // The call fails (the machine's pppd here dials nothing), and gives
        // the machine its resolver file back, a link as the same link; the
        // program's own copy holds what it wrote.
        EXPECT_NE(wait_shell("timeout_message_popup", 5000, main), 0u) << "no failure dialog";
        EXPECT_EQ(shell("error_message_popup", main), 0u) << "an entry was missing";
        EXPECT_EQ(read_file(own.upper("/run") + "/pppd-saw"), "/dev/ttyUSB0 115200 crtscts modem\n");
        const std::string upper = own.upper("/etc") + "/resolv.conf";
        if (m.link) {
            EXPECT_TRUE(wait_until([&] {
                char target[256] = {};
                return readlink(upper.c_str(), target, sizeof target - 1) > 0 &&
                       std::string(target) == "../run/systemd/resolve/stub-resolv.conf";
            }, 5000)) << "the link was not put back";
        } else {
            EXPECT_TRUE(wait_until([&] { return read_file(upper) == resolv; }, 5000))
                << read_file(upper);
        }
        EXPECT_EQ(read_file(own.upper("/var") + "/lib/dialvane/resolv.conf.last"), m.written);
        end_run(run);
    }
}

// The program was killed during a call (or the machine lost power): the
// resolver and options files are still its own. The next start puts them
// back before anything else and still shows the last Connect's values; with
// a link up (the marker there) it leaves them, since the link uses them.
TEST_F(EndToEnd, NextStartPutsBackWhatAKilledCallLeft)
{
    const std::string machine_resolv = "# Generated by NetworkManager\nsearch lan\nnameserver 192.168.1.1\n";
    for (bool link_up : {false, true}) {
        SCOPED_TRACE(link_up ? "a link up" : "no link");
        Sandbox own({"/usr"});
        auto killed_call = [machine_resolv, link_up] {
            unlink("/etc/resolv.conf");
            write_file("/etc/resolv.conf", machine_resolv, 0644);
            write_file("/etc/ppp/options", debian_options, 0644);
            // What that call's Connect wrote, with the program's own writer.
            Values v = plain_values();
            v.domain = "isp.example";
            v.servers = {"192.0.2.53"};
            v.to_record();
            if (!write_system_files())
                _exit(3);
            // Its next write was cut off: the temporary files it leaves.
            write_file("/etc/ppp/.chat.Ab12Cd", "PASSWORD='secret'\n", 0600);
            write_file("/etc/.resolv.conf.zZ9yX8", "nameserver 192.0.2.53\n", 0600);
            if (link_up)
                write_file("/run/ppp0.pid", "4242\n", 0644);
        };
        auto run = start(Account(), nullptr, &own, killed_call);
        const std::string etc = own.upper("/etc");
        if (link_up) {
            Finished f = finish(run);
            EXPECT_EQ(f.status, 0);
            EXPECT_NE(read_file(etc + "/resolv.conf"), machine_resolv) << "put back under a link";
            EXPECT_TRUE(file_exists(etc + "/resolv.conf.dialvane-orig"));
            continue;
        }
        Window main = main_window();
        ASSERT_NE(main, 0u);
        EXPECT_EQ(read_file(etc + "/resolv.conf"), machine_resolv);
        EXPECT_EQ(read_file(etc + "/ppp/options"), debian_options);
        EXPECT_FALSE(file_exists(etc + "/resolv.conf.dialvane-orig"));
        EXPECT_FALSE(file_exists(etc + "/ppp/options.dialvane-orig"));
        EXPECT_TRUE(run_inside(run, [] {
            return access("/etc/ppp/.chat.Ab12Cd", F_OK) != 0 &&
                   access("/etc/.resolv.conf.zZ9yX8", F_OK) != 0;
        })) << "a temporary file of the cut-off write is left";
        Window dialog = open_config(main);
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(field_at(dialog, 224, 109), "isp.example");
        end_run(run);
    }
}

// A second start while the first one dials: it says so on standard error
// (where the menu's launcher reads it), ends with status 1 and touches no
// file; the first call goes on with its files.
TEST_F(EndToEnd, SecondStartWhileTheFirstDialsChangesNothingAndSaysSo)
{
    Values v = plain_values();
    Account account;
    account.answer_delay_ms = 3000;
    auto run = start(account, &v);
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_shell("working_popup", 5000), 0u);
    const std::string etc = box.upper("/etc");
    const std::string record = box.upper("/var") + "/lib/dialvane/written";
    const std::string files_before = read_file(etc + "/resolv.conf") +
                                     read_file(etc + "/ppp/options") + read_file(record);
    ASSERT_TRUE(run_inside(run, [] {
        pid_t pid = fork();
        if (pid == 0) {
            dup2(open("/run/second.out", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open("/run/second.err", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            alarm(10);  // one that opened its window would stay
            execl(DIALVANE_BINARY, DIALVANE_BINARY, static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        write_file("/run/second.status", std::to_string(status));
        return true;
    }));
    const int status = std::stoi(read_file(box.upper("/run") + "/second.status"));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // It runs in the sandbox's mounts but not its process namespace: a
    // sanitizer build complains there of a /proc that does not show it.
    std::string second_err;
    std::istringstream second_lines(read_file(box.upper("/run") + "/second.err"));
    for (std::string line; std::getline(second_lines, line);)
        if (line.rfind("==", 0) != 0 && line.rfind("False positive", 0) != 0 &&
            line.rfind("For details see", 0) != 0)
            second_err += line + "\n";
    EXPECT_EQ(second_err,
              "dialvane: Dialvane is already running (pid " + std::to_string(run.program_pid) +
                  ")\n");
    EXPECT_EQ(read_file(etc + "/resolv.conf") + read_file(etc + "/ppp/options") +
                  read_file(record),
              files_before);
    EXPECT_NE(read_file(record).find(" /etc/resolv.conf\n"), std::string::npos);
    // The first call comes up, with its own resolver file.
    ASSERT_NE(wait_logged("up", 15000), "?") << read_file(box.upper("/run") + "/isp.log");
    EXPECT_EQ(read_file(etc + "/resolv.conf"), v.resolv_conf());
    end_run(run);
}

// The resolver file changed during the call (NetworkManager, an
// administrator): after the call it stays, and the machine's file from
// before the call stays beside it; standard error names both.
TEST_F(EndToEnd, ResolverEditedDuringTheCallKeepsTheMachinesCopy)
{
    Values v = plain_values();
    const std::string machine = "# Generated by NetworkManager\nsearch lan\nnameserver 192.168.1.1\n";
    const std::string values = v.resolv_conf();
    auto run = start(Account(), &v, nullptr, [machine, values] {
        write_file("/etc/resolv.conf", machine, 0644);
        // The last Connect's values, from the program's own copy.
        mkdir("/var/lib/dialvane", 0700);
        write_file("/var/lib/dialvane/resolv.conf.last", values, 0600);
    });
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    ASSERT_NE(wait_logged("up", 15000), "?") << read_file(box.upper("/run") + "/isp.log");
    Window connected = wait_shell("Dialvane", 3000);
    ASSERT_NE(connected, 0u);
    const std::string edited = "# the administrator's\nnameserver 192.0.2.1\noptions rotate\n";
    ASSERT_TRUE(run_inside(run, [edited] {
        write_file("/etc/resolv.conf", edited, 0644);
        return true;
    }));
    sleep_ms(200);
    click_disconnect(connected);
    Finished f = finish(run, 5000);
    EXPECT_EQ(f.status, 0);
    const std::string etc = box.upper("/etc");
    EXPECT_EQ(read_file(etc + "/resolv.conf"), edited);
    EXPECT_EQ(read_file(etc + "/resolv.conf.dialvane-orig"), machine);
    EXPECT_NE(f.err.find("/etc/resolv.conf: was changed during the call: left as it is; the file "
                         "before the call is in /etc/resolv.conf.dialvane-orig\n"),
              std::string::npos)
        << f.err;
    EXPECT_EQ(read_file(etc + "/ppp/options"), v.options());
}

// The program's own copy of the values cannot be written after the system
// files were (a full /var): the program ends with status 1 and has put the
// machine's resolver and options files back first.
TEST_F(EndToEnd, OwnCopyFailingAfterTheWritePutsBack)
{
    Values v = plain_values();
    const std::string machine_resolv = "# the machine's\nnameserver 192.168.1.1\n";
    const std::string machine_options = "# the machine's\nlock\n";
    auto run = start(Account(), &v, nullptr, [=] {
        write_file("/etc/resolv.conf", machine_resolv, 0644);
        write_file("/etc/ppp/options", machine_options, 0644);
        mkdir("/var/lib/dialvane", 0700);
        // No room for the copy: a folder where it goes.
        mkdir("/var/lib/dialvane/options.last", 0700);
    });
    Window main = main_window();
    ASSERT_NE(main, 0u);
    click_connect(main);
    Finished f = finish(run, 5000);
    ASSERT_TRUE(WIFEXITED(f.status)) << f.status;
    EXPECT_EQ(WEXITSTATUS(f.status), 1);
    const std::string etc = box.upper("/etc");
    EXPECT_EQ(read_file(etc + "/resolv.conf"), machine_resolv);
    EXPECT_EQ(read_file(etc + "/ppp/options"), machine_options);
    EXPECT_FALSE(file_exists(etc + "/ppp/options.dialvane-orig"));
    EXPECT_TRUE(isp_log().empty()) << "the daemon was started";
}

// The put-back program with no window, on what a killed call left: as the
// boot unit runs it, and as pppd runs it at the link's end, followed by
// the machine's own ip-down with pppd's arguments.
TEST_F(EndToEnd, PutBackProgramGivesTheFilesBackWithNoWindow)
{
    const std::string machine_resolv = "# Generated by NetworkManager\nnameserver 192.168.1.1\n";
    for (bool link_end : {false, true}) {
        SCOPED_TRACE(link_end ? "the link's end" : "boot");
        Sandbox own({"/usr"});
        auto killed_call = [machine_resolv] {
            mkdir("/etc/ppp", 0755);
            unlink("/etc/resolv.conf");
            write_file("/etc/resolv.conf", machine_resolv, 0644);
            write_file("/etc/ppp/options", debian_options, 0644);
            write_file("/etc/ppp/ip-down", "#!/bin/sh\necho \"$*\" > /run/ip-down.saw\n", 0755);
            Values v = plain_values();
            v.to_record();
            if (!write_system_files())
                _exit(3);
        };
        std::vector<std::string> argv = {DIALVANE_PUT_BACK_BINARY};
        if (link_end)
            argv.insert(argv.end(), {"ppp0", "/dev/ttyS0", "38400", "10.0.0.1", "10.0.0.2", ""});
        Finished f = finish(own.start(argv, killed_call));
        EXPECT_EQ(f.status, 0);
        EXPECT_EQ(f.err, "");
        const std::string etc = own.upper("/etc");
        EXPECT_EQ(read_file(etc + "/resolv.conf"), machine_resolv);
        EXPECT_EQ(read_file(etc + "/ppp/options"), debian_options);
        EXPECT_EQ(read_file(own.upper("/run") + "/ip-down.saw"),
                  link_end ? "ppp0 /dev/ttyS0 38400 10.0.0.1 10.0.0.2 \n" : "");
    }
}

// The keys of each dialog of a call, as a user presses them once the dialog
// takes input: Escape, Return and Space. The progress dialog and the redial
// pause: each key cancels (nothing is dialled after it, the program goes
// on). The failure dialog: each key closes it (Escape as Cancel does;
// Return the default button, OK; Space the focused one, OK), nothing is
// dialled again, the program goes on. The connected window: Return and
// Space press the focused Disconnect and the program ends with 0; Escape
// does nothing (Return pressed after it still disconnects).
TEST_F(EndToEnd, KeysOfEveryDialogOfACall)
{
    enum Dialog { progress, pause, failure, connected };
    const char *const names[] = {"progress", "redial pause", "failure", "connected"};
    const struct {
        Dialog dialog;
        const char *key;
        bool ends;  // the key ends the program
    } rows[] = {
        {progress, "Escape", false}, {progress, "Return", false}, {progress, "space", false},
        {pause, "Escape", false},    {pause, "Return", false},    {pause, "space", false},
        {failure, "Escape", false},  {failure, "Return", false},  {failure, "space", false},
        {connected, "Escape", false}, {connected, "Return", true}, {connected, "space", true},
    };
    const std::string busy = "dialvane: the modem answered BUSY: the number is busy, try again later\n";
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(names[row.dialog]) + ", " + row.key);
        Values v = plain_values();
        Account account;
        std::vector<std::string> args;
        if (row.dialog == progress)
            account.answer_delay_ms = 60000;
        if (row.dialog == pause) {
            account.extra = "busy_dials=9\n";
            args = {"-xrm", "Dialvane*redialAttempts: 2", "-xrm", "Dialvane*redialDelay: 60"};
        }
        if (row.dialog == failure)
            account.extra = "busy_dials=9\n";
        Sandbox own;
        auto run = start(account, &v, &own, {}, args);
        Window main = main_window();
        ASSERT_NE(main, 0u);
        // The main window's cursor before the call, at a place no dialog
        // covers: the same cursor after it means that the wait has ended
        // and input is taken again.
        const unsigned long normal = cursor_at(main, 5, 5);
        click_connect(main);

        Window dialog = 0;
        if (row.dialog == progress) {
            dialog = wait_shell("working_popup", 20000, main);
        } else if (row.dialog == pause) {
            // The pause's dialog comes once the first attempt's has gone.
            const Window attempt = wait_shell("working_popup", 20000, main);
            ASSERT_NE(attempt, 0u);
            wait_until([&] {
                const Window w = shell("working_popup", main);
                dialog = w != attempt ? w : 0;
                return dialog != 0;
            }, 20000);
        } else if (row.dialog == failure) {
            dialog = wait_shell("timeout_message_popup", 20000, main);
        } else {
            dialog = wait_shell("Dialvane", 20000, main);
        }
        ASSERT_NE(dialog, 0u) << "the dialog did not come";
        ASSERT_TRUE(wait_ready(dpy, dialog));
        xtest_keys(dpy, row.key);

        if (row.dialog == connected) {
            if (!row.ends)
                xtest_keys(dpy, "Return");  // comes after Escape, if it is still up
            const int status = wait_exit(run, 20000);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            Finished f = finish(run, 0);
            EXPECT_EQ(f.err.rfind("dialvane: disconnected; connected 0:00:", 0), 0u)
                << "not ended by Disconnect: " << f.err;
            EXPECT_NE(read_file(own.upper("/run") + "/isp.log").find("\nsigterm"),
                      std::string::npos) << "ppp-off did not run";
            continue;
        }
        EXPECT_TRUE(wait_unviewable(dpy, dialog)) << "the key did not take the dialog away";
        // The main window takes input again, and the program goes on.
        EXPECT_TRUE(wait_until([&] { return cursor_at(main, 5, 5) == normal; }, 20000))
            << "the wait did not end";
        EXPECT_NE(open_config(main), 0u) << "the main window takes no input";
        EXPECT_EQ(wait_exit(run, 0), -1) << "the program ended";
        const std::string log = read_file(own.upper("/run") + "/isp.log");
        size_t dials = 0;
        for (std::string::size_type at = 0; (at = log.find("dial ", at)) != std::string::npos; at++)
            if (at == 0 || log[at - 1] == '\n')
                dials++;
        EXPECT_EQ(dials, 1u) << "dialled again:\n" << log;
        EXPECT_EQ(log.find("\nup "), std::string::npos) << "a link came up";
        Finished f = finish(run, 0);
        EXPECT_EQ(f.err, row.dialog == progress ? "" : busy);
    }
}
