// The Debian package: built by scripts/package.sh (debhelper) from the
// sources, checked with lintian, installed with dpkg inside the sandbox
// (with /usr and /var overlaid as well as /etc and /run), the installed
// program started there on a private X server and connected to the
// simulated ISP, then purged.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "sandbox.h"
#include "settings/settings.h"
#include "tempdir.h"
#include "waits.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs a command through the shell; its standard output and its status.
std::string run_command(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

std::string shell_quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool is_executable_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// The viewable top-level window of class Dialvane whose WM_CLASS instance is
// instance; 0 if there is none after ms, or once the run has ended.
Window wait_toplevel(Display *dpy, const Sandbox::Run &run, const std::string &instance, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        for (Window w : viewable_windows_of_class(dpy, "Dialvane"))
            if (window_class(dpy, w) == instance + ".Dialvane")
                return w;
        if (wait_exit(run.pid, 0) != -1)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

// Starts the installed program in the box with args, presses Connect with
// every entry empty and returns the size of the error dialog that comes up
// (0 x 0 if none does) and where the main window was placed.
struct Shown {
    int main_x = -1, main_y = -1;
    int dialog_width = 0, dialog_height = 0;
    Finished finished;
};
Shown show_error_dialog(Display *dpy, Sandbox &box, const std::string &shell_command)
{
    Shown shown;
    auto no_system_files = [] {
        for (const char *f : {"/etc/ppp/chat", "/etc/ppp/options", "/etc/resolv.conf",
                              "/run/ppp0.pid"})
            unlink(f);
    };
    Sandbox::Run run = box.start({"/bin/sh", "-c", shell_command}, no_system_files);
    // Installing the package comes first: allow it a while.
    if (Window main = wait_toplevel(dpy, run, "dialvane", 90000)) {
        XWindowAttributes a;
        XGetWindowAttributes(dpy, main, &a);
        shown.main_x = a.x;
        shown.main_y = a.y;
        wait_ready(dpy, main);
        xtest_click_at(dpy, main, a.width / 2, a.height - 20);  // Connect
        if (Window dialog = wait_toplevel(dpy, run, "error_message_popup", 20000)) {
            wait_drawn(dpy, dialog);
            XGetWindowAttributes(dpy, dialog, &a);
            shown.dialog_width = a.width;
            shown.dialog_height = a.height;
        }
    }
    shown.finished = finish(run, 200);
    return shown;
}

// What the sandbox holds of the machine's PPP and resolver files: each
// entry of the overlay's /etc/ppp and each /etc/resolv.conf* (a whiteout
// shows as a removed file), with its bits, owner, and content or link target.
std::map<std::string, std::string> ppp_files(const Sandbox &box)
{
    std::map<std::string, std::string> seen;
    const std::string etc = box.upper("/etc");
    for (const char *folder : {"", "/ppp"}) {
        DIR *d = opendir((etc + folder).c_str());
        while (dirent *e = d ? readdir(d) : nullptr) {
            std::string name = std::string(folder) + "/" + e->d_name;
            if (std::string(e->d_name) == "." || std::string(e->d_name) == ".." ||
                (*folder == '\0' && name.rfind("/resolv.conf", 0) != 0))
                continue;
            std::string path = etc + name;
            struct stat st{};
            lstat(path.c_str(), &st);
            char head[64];
            std::snprintf(head, sizeof head, "%04o %u:%u ", st.st_mode & 07777, st.st_uid, st.st_gid);
            std::string what = head;
            if (S_ISLNK(st.st_mode)) {
                char target[256] = "";
                what += "-> " + std::string(target, std::max<ssize_t>(0, readlink(path.c_str(), target, sizeof target)));
            } else if (S_ISCHR(st.st_mode)) {
                what += "(removed)";
            } else {
                what += read_file(path);
            }
            seen[name] = what;
        }
        if (d)
            closedir(d);
    }
    return seen;
}

// The topmost viewable override-redirect window: a posted menu.
Window posted_menu(Display *dpy)
{
    Window menu = 0, root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; i++) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(dpy, children[i], &attrs) && attrs.override_redirect &&
                attrs.map_state == IsViewable)
                menu = children[i];
        }
        XFree(children);
    }
    return menu;
}

// Sets the configuration dialog, opened with empty fields, to /dev/cua1,
// the simulated ISP's folder and a domain and name server, then OK. The
// places are those of the dialog's fixed layout.
void configure_for_isp(Display *dpy, Window dialog)
{
    wait_ready(dpy, dialog);
    xtest_click_at(dpy, dialog, 277, 27);  // the Device menu, then /dev/cua1
    // The menu's entries: the four written ones, then the machine's serial
    // devices (the sandbox's /dev shows the machine's).
    const int entries = device_count + static_cast<int>(serial_devices().size());
    // A posted menu takes the pointer only once the toolkit has handled the
    // click: it is given a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (Window menu = posted_menu(dpy)) {
        XWindowAttributes attrs;
        XGetWindowAttributes(dpy, menu, &attrs);
        xtest_click_at(dpy, menu, attrs.width / 2, attrs.height * 3 / (2 * entries));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    xtest_click_at(dpy, dialog, 224, 74);
    // The first start's pppd Directory is selected, and typing replaces it.
    xtest_keys(dpy, "End");
    xtest_keys(dpy, "shift+Home");
    xtest_type(dpy, DIALVANE_ISP_DIR);
    xtest_click_at(dpy, dialog, 224, 109);
    xtest_type(dpy, "example.org");
    xtest_click_at(dpy, dialog, 171, 144);
    xtest_type(dpy, "192.0.2.53");
    xtest_click_at(dpy, dialog, 140, 173);  // Add
    xtest_click_at(dpy, dialog, 34, 307);   // OK
}

TEST(Package, BuildsLintianCleanInstallsUsesItsAppDefaultsAndPurgesBack)
{
    // The package, built as a user would build it, into a folder of the
    // test's own.
    TempDir out;
    int status = 0;
    std::string deb = trimmed(run_command(shell_quoted(DIALVANE_SOURCE_DIR "/scripts/package.sh") + " " +
                                              shell_quoted(out.path) + " 2>" +
                                              shell_quoted(out / "build.log"),
                                          &status));
    ASSERT_EQ(status, 0) << read_file(out / "build.log");
    ASSERT_TRUE(file_exists(deb)) << "package.sh printed: " << deb;
    EXPECT_TRUE(file_exists(out / "dialvane-dbgsym_1.06_amd64.deb"));

    std::string lintian =
        run_command("lintian --allow-root --fail-on error,warning " + shell_quoted(deb) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << lintian;

    // The fonts belong to the X server showing the window: recommended, not
    // required; the Motif library is named once.
    std::string depends = run_command("dpkg-deb -f " + shell_quoted(deb) + " Depends", &status);
    std::string recommends = run_command("dpkg-deb -f " + shell_quoted(deb) + " Recommends", &status);
    for (const char *dep : {"libxm4", "libxt6", "libx11-6", "libnettle8", "ppp"})
        EXPECT_NE(depends.find(dep), std::string::npos) << dep << " missing from: " << depends;
    EXPECT_EQ(depends.find("libxm4"), depends.rfind("libxm4")) << depends;
    EXPECT_EQ(depends.find("xfonts"), std::string::npos) << depends;
    for (const char *rec : {"xfonts-base", "xfonts-75dpi", "xfonts-100dpi", "pkexec"})
        EXPECT_NE(recommends.find(rec), std::string::npos) << rec << " missing from: " << recommends;
    // A machine with no agent gets a light one (apt takes the first
    // alternative), not whichever provider of the virtual package comes first.
    EXPECT_NE(recommends.find("lxpolkit | polkit-1-auth-agent"), std::string::npos) << recommends;

    std::string display = start_private_xvfb();
    // Windows of the program come and go while the test looks at them.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    Display *dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);

    // Installed with dpkg; a site line added to the installed app-defaults
    // file places the main window, and the error dialog still shows the
    // text that comes from the same file.
    Sandbox box({"/usr", "/var"});
    Shown site = show_error_dialog(
        dpy, box,
        // A stray app-defaults file of the machine's would make dpkg ask.
        "rm -f /etc/X11/app-defaults/Dialvane && dpkg --no-triggers -i " + shell_quoted(deb) + " >&2 &&"
        " printf 'Dialvane.geometry:\\t+37+41\\n' >>/etc/X11/app-defaults/Dialvane &&"
        " exec /usr/bin/dialvane");
    ASSERT_GT(site.dialog_width, 0) << "no error dialog\n" << site.finished.out << site.finished.err;
    EXPECT_EQ(site.main_x, 37);
    EXPECT_EQ(site.main_y, 41);
    EXPECT_EQ(site.finished.out.rfind("Dialvane for Linux, Version 1.03 Beta\n", 0), 0u)
        << site.finished.out;

    // The same dialog with its text emptied is far narrower: the width above
    // came from the text.
    Shown empty = show_error_dialog(
        dpy, box,
        "exec /usr/bin/dialvane -xrm 'Dialvane*error_message*messageString: '"
        " -xrm 'Dialvane*entries.missing: '");
    ASSERT_GT(empty.dialog_width, 0) << empty.finished.out << empty.finished.err;
    EXPECT_GT(site.dialog_width, empty.dialog_width + 100)
        << site.dialog_width << " wide with the text, " << empty.dialog_width << " without";

    // Everything landed in the throw-away /usr and /etc, and dpkg recorded
    // it, the app-defaults file as a conffile, in the throw-away /var.
    std::string usr = box.upper("/usr");
    EXPECT_TRUE(is_executable_file(usr + "/bin/dialvane"));
    EXPECT_TRUE(is_executable_file(usr + "/sbin/ppp-off"));
    EXPECT_TRUE(file_exists(usr + "/include/X11/pixmaps/phone3.xpm"));
    EXPECT_TRUE(file_exists(usr + "/share/man/man1/dialvane.1.gz"));
    EXPECT_TRUE(file_exists(usr + "/share/man/man8/ppp-off.8.gz"));
    EXPECT_TRUE(file_exists(usr + "/share/doc/dialvane/copyright"));
    std::string dpkg_status = read_file(box.upper("/var") + "/lib/dpkg/status");
    EXPECT_NE(dpkg_status.find("Package: dialvane\nStatus: install ok installed\n"),
              std::string::npos);
    EXPECT_NE(dpkg_status.find("Conffiles:\n /etc/X11/app-defaults/Dialvane "), std::string::npos);

    // The menu entry runs the installed binary through pkexec under the
    // package's polkit action, which names that binary and lets it open
    // windows on the user's display.
    std::string policy = usr + "/share/polkit-1/actions/org.dialvane.dialvane.policy";
    std::string check = run_command("xmllint --noout --nonet --dtdvalid "
                                    "/usr/share/polkit-1/policyconfig-1.dtd " +
                                        shell_quoted(policy) + " 2>&1",
                                    &status);
    EXPECT_EQ(status, 0) << check;
    auto annotation = [&](const std::string &key) {
        int st;
        return trimmed(run_command("xmllint --nonet --xpath 'string(//action[@id=\"org.dialvane.dialvane\"]"
                           "/annotate[@key=\"" + key + "\"])' " + shell_quoted(policy),
                           &st));
    };
    std::string exec_path = annotation("org.freedesktop.policykit.exec.path");
    EXPECT_EQ(exec_path, "/usr/bin/dialvane");
    EXPECT_TRUE(is_executable_file(usr + exec_path.substr(4)));  // under /usr
    EXPECT_EQ(annotation("org.freedesktop.policykit.exec.allow_gui"), "true");
    // Whoever starts the program chooses the program it runs as root: an
    // administrator's password at every start, never kept for a while.
    for (const char *who : {"allow_any", "allow_inactive", "allow_active"}) {
        std::string value = trimmed(run_command(
            "xmllint --nonet --xpath 'string(//action[@id=\"org.dialvane.dialvane\"]/defaults/" +
                std::string(who) + ")' " + shell_quoted(policy),
            &status));
        EXPECT_EQ(value, "auth_admin") << who;
    }
    // The launcher's Disconnect, for a link found up at a start, runs
    // ppp-off through pkexec under an action of its own.
    const std::string ppp_off_path = trimmed(run_command(
        "xmllint --nonet --xpath 'string(//action[@id=\"org.dialvane.ppp-off\"]/annotate[@key="
        "\"org.freedesktop.policykit.exec.path\"])' " + shell_quoted(policy),
        &status));
    EXPECT_EQ(ppp_off_path, "/usr/sbin/ppp-off");
    EXPECT_TRUE(is_executable_file(usr + ppp_off_path.substr(4)));

    std::string entry = usr + "/share/applications/dialvane.desktop";
    check = run_command("desktop-file-validate " + shell_quoted(entry) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check, "");
    EXPECT_NE(read_file(entry).find("\nExec=/usr/libexec/dialvane/dialvane-launch\n"), std::string::npos)
        << read_file(entry);
    EXPECT_TRUE(is_executable_file(usr + "/libexec/dialvane/dialvane-launch"));

    // The software centres' metadata: valid at the pedantic level, and it
    // names the desktop entry installed beside it.
    std::string metainfo = usr + "/share/metainfo/org.dialvane.dialvane.metainfo.xml";
    check = run_command("appstreamcli validate --pedantic --no-net " + shell_quoted(metainfo) + " 2>&1",
                        &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(trimmed(run_command("xmllint --nonet --xpath 'string(/component/launchable[@type=\"desktop-id\"])' " +
                                      shell_quoted(metainfo),
                                  &status)),
              "dialvane.desktop");
    EXPECT_EQ(trimmed(run_command("xmllint --nonet --xpath 'string(/component/screenshots/screenshot/image)' " +
                                      shell_quoted(metainfo),
                                  &status))
                  .rfind("https://", 0),
              0u);

    // The put-back with no window, which the options file names as pppd's
    // ip-down script, needs no X library; the boot unit that runs it is
    // installed, enabled and verified clean by systemd.
    const std::string put_back = usr + "/libexec/dialvane/dialvane-put-back";
    EXPECT_TRUE(is_executable_file(put_back));
    const std::string needed = run_command("objdump -p " + shell_quoted(put_back) + " | grep NEEDED", &status);
    EXPECT_EQ(needed.find("libX"), std::string::npos) << needed;
    EXPECT_NE(needed.find("libnettle"), std::string::npos) << needed;
    const std::string unit = "/lib/systemd/system/dialvane-put-back.service";
    EXPECT_TRUE(file_exists(usr + unit)) << "the unit is not installed";
    char wanted[256] = "";
    EXPECT_GT(readlink((box.upper("/etc") + "/systemd/system/multi-user.target.wants/"
                        "dialvane-put-back.service").c_str(),
                       wanted, sizeof wanted - 1),
              0)
        << "the unit is not enabled";
    EXPECT_EQ(std::string(wanted), unit);
    Finished verified = finish(box.start({"/bin/sh", "-c", "systemd-analyze verify " + unit}), 60000);
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_EQ(verified.out + verified.err, "");
    // Its command is the installed put-back (tested on a record in the
    // sandbox: EndToEnd.PutBackProgramGivesTheFilesBackWithNoWindow).
    EXPECT_NE(read_file(usr + unit).find("\nExecStart=/usr/libexec/dialvane/dialvane-put-back\n"),
              std::string::npos);

    // The menu entry's launcher runs the binary through pkexec. In a session
    // with no polkit authentication agent (a bare X session) pkexec cannot
    // ask for the password: the launcher shows why in an error dialog, with
    // what pkexec said, and passes that on to its standard error. Here the
    // system bus and polkit's daemon run in the box, and an ordinary user
    // with no agent starts the launcher.
    Sandbox::Run launch = box.start(
        {"/bin/sh", "-c",
         "mkdir -p /run/dbus && dbus-daemon --system --fork --nopidfile &&"
         " { /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 & } &&"
         " for i in $(seq 100); do"
         "  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
         "   org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |"
         "   grep -q 'boolean true' && break; sleep 0.1;"
         " done &&"
         " exec setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/libexec/dialvane/dialvane-launch"
         " </dev/null"});
    Window message = wait_toplevel(dpy, launch, "launch_message_popup", 30000);
    ASSERT_NE(message, 0u) << "no message window\n" << finish(launch).err;
    char *title = nullptr;
    ASSERT_TRUE(XFetchName(dpy, message, &title) && title);
    EXPECT_STREQ(title, "Dialvane");
    XFree(title);
    ASSERT_TRUE(wait_ready(dpy, message));
    // For a look at it.
    run_command("DISPLAY=" + display + " import -window root " +
                    shell_quoted(DIALVANE_BUILD_DIR "/tests/launch-without-agent.png"),
                &status);
    xtest_keys(dpy, "Return");  // OK
    Finished launched = finish(launch, 5000);
    EXPECT_TRUE(WIFEXITED(launched.status) && WEXITSTATUS(launched.status) == 127)
        << launched.status;
    EXPECT_NE(launched.err.find("authentication agent"), std::string::npos) << launched.err;

    // Purge puts the machine back. The machine has the ppp package's options
    // and PAP secrets files and a resolver file that the container engine
    // mounts over /etc/resolv.conf (so it cannot be renamed over), and no
    // dial script nor CHAP secrets file. A Connect with the simulated ISP
    // writes them all; the administrator then adds another account's line
    // to the PAP secrets file, and a second Connect writes them again. After
    // the purge they are what they were, with the administrator's line, and
    // no file holds the password.
    const std::string password = "pUrGe-s3cret";
    const std::string store = "/run/container-resolv.conf";
    const std::string container_resolver = "nameserver 10.0.2.3\nsearch containers.example\n";
    auto mount_resolver = [store] {
        if (mount(store.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            std::perror("bind mount of the resolver file");
    };
    Sandbox::Run run = box.start({"/usr/bin/dialvane"}, [&] {
        for (const char *f : {"/etc/ppp/chat", "/etc/ppp/options", "/etc/resolv.conf",
                              "/run/ppp0.pid", "/run/isp.log"})
            unlink(f);
        write_file("/etc/ppp/options", "# /etc/ppp/options\nasyncmap 0\nauth\nlock\n", 0644);
        write_file("/etc/ppp/pap-secrets", "# client\tserver\tsecret\nguest\thostname\t\"*\"\t-\n", 0600);
        write_file("/etc/ppp/chap-secrets", "# the machine's CHAP secrets\n", 0600);
        write_file(store, container_resolver, 0644);
        write_file("/etc/resolv.conf", "", 0644);
        mount_resolver();
        write_file("/etc/ppp/isp-account", "number=5551234\nlogin=joe\npassword=" + password + "\n",
                   0600);
        // The device table's serial devices: terminals, which the simulated
        // ISP plays the modem behind.
        for (const char *dev : {"/dev/cua0", "/dev/cua1", "/dev/cua2", "/dev/cua3"})
            symlink("/dev/ptmx", dev);
    });
    Window main = wait_toplevel(dpy, run, "dialvane", 10000);
    ASSERT_NE(main, 0u) << finish(run).err;
    auto before = ppp_files(box);
    before.erase("/ppp/isp-account");  // the simulated ISP's, not the machine's
    ASSERT_TRUE(wait_ready(dpy, main));
    xtest_type(dpy, "5551234");
    xtest_keys(dpy, "Tab");
    xtest_type(dpy, "joe");
    xtest_keys(dpy, "Tab");
    xtest_type(dpy, password);
    xtest_keys(dpy, "alt+p");
    Window dialog = wait_toplevel(dpy, run, "config_dialog_popup", 5000);
    ASSERT_NE(dialog, 0u) << "Alt+P opened no configuration dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // laid out
    configure_for_isp(dpy, dialog);
    poll_until(5000, [&] { return !wait_toplevel(dpy, run, "config_dialog_popup", 0); }, 20);
    focus_window(dpy, main);
    XWindowAttributes a;
    XGetWindowAttributes(dpy, main, &a);
    xtest_click_at(dpy, main, a.width / 2, a.height - 20);  // Connect
    const Window up = wait_toplevel(dpy, run, "Dialvane", 20000);
    Finished connected = finish(run, 200);
    EXPECT_NE(up, 0u) << "no connected window: " << connected.err;
    const std::string etc = box.upper("/etc");
    ASSERT_NE(read_file(etc + "/ppp/chat").find(password), std::string::npos)
        << "no Connect: " << connected.err;
    EXPECT_NE(read_file(box.upper("/run") + "/container-resolv.conf").find("\nnameserver 192.0.2.53\n"),
              std::string::npos)
        << "the mounted resolver file was not written in place";
    struct stat st;
    for (const char *kept : {"/ppp/options.dialvane-orig", "/resolv.conf.dialvane-orig"})
        EXPECT_EQ(lstat((etc + kept).c_str(), &st), 0) << kept << " was not kept";

    // pppd's dial log of that call, which the purge removes.
    // (Gone shows in the overlay as no file, or a whiteout where the
    // machine's /run has one.)
    const std::string dial_log = box.upper("/run") + "/dialvane-dial.log";
    auto dial_log_there = [&] {
        struct stat log_st;
        return lstat(dial_log.c_str(), &log_st) == 0 && S_ISREG(log_st.st_mode);
    };
    EXPECT_TRUE(dial_log_there());

    // Another account's line between the two Connects; the second starts
    // from the values the program reads back and connects again.
    const std::string work_vpn = "\"work-vpn\"\tvpnserver\t\"vpn-pw\"\n";
    run = box.start({"/usr/bin/dialvane"}, [&] {
        unlink("/run/ppp0.pid");
        unlink("/run/isp.log");
        mount_resolver();
        write_file("/etc/ppp/pap-secrets", read_file("/etc/ppp/pap-secrets") + work_vpn, 0600);
    });
    main = wait_toplevel(dpy, run, "dialvane", 10000);
    ASSERT_NE(main, 0u) << finish(run).err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // taking input
    focus_window(dpy, main);
    XGetWindowAttributes(dpy, main, &a);
    xtest_click_at(dpy, main, a.width / 2, a.height - 20);  // Connect
    const Window up_again = wait_toplevel(dpy, run, "Dialvane", 20000);
    connected = finish(run, 200);
    EXPECT_NE(up_again, 0u) << "no connected window at the second Connect: " << connected.err;
    auto written = ppp_files(box);
    ASSERT_NE(written["/ppp/pap-secrets"].find("\"joe\"\t*\t\"" + password + "\"\n" + work_vpn),
              std::string::npos)
        << written["/ppp/pap-secrets"];

    // Then the administrator adds a line of their own to the PAP secrets
    // file, removes the kept copy of the CHAP secrets file by hand, and
    // purges with awk gone (it is not Essential). Every file but the PAP
    // secrets file goes back; that one loses the account's line alone, and
    // its kept copy stays beside it, named.
    const std::string bob = "\"bob\"\t*\t\"bobs-pw\"\n";
    const std::string no_awk =
        "rm -f /usr/bin/awk /usr/bin/mawk /usr/bin/gawk /usr/bin/original-awk /etc/alternatives/awk &&"
        " ! command -v awk >/dev/null && ";
    Finished purged = finish(box.start({"/bin/sh", "-c",
                                        "rm -f /etc/ppp/isp-account /run/isp.log /run/ppp0.pid &&"
                                        " printf '\"bob\"\\t*\\t\"bobs-pw\"\\n' >>/etc/ppp/pap-secrets &&"
                                        " rm /etc/ppp/chap-secrets.dialvane-orig && " +
                                            no_awk + "dpkg --no-triggers --purge dialvane"},
                                       mount_resolver),
                             60000);
    ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
    std::printf("The purge said:\n%s", purged.err.c_str());
    auto after = ppp_files(box);
    after.erase("/ppp/isp-account");
    auto expected = before;
    expected["/ppp/pap-secrets"] = before["/ppp/pap-secrets"] + work_vpn + bob;
    expected["/ppp/pap-secrets.dialvane-orig"] = before["/ppp/pap-secrets"];
    EXPECT_EQ(after, expected);
    EXPECT_EQ(read_file(box.upper("/run") + "/container-resolv.conf"), container_resolver);
    EXPECT_EQ(purged.err,
              "dialvane: /etc/ppp/pap-secrets has lines that were changed after Dialvane first "
              "wrote it: they stay, and the file it replaced stays in "
              "/etc/ppp/pap-secrets.dialvane-orig (compare the two, then remove the copy)\n"
              "dialvane: /etc/ppp/chap-secrets: the file Dialvane replaced, "
              "/etc/ppp/chap-secrets.dialvane-orig, is gone: the rest of /etc/ppp/chap-secrets "
              "stays as it is\n"
              "dialvane: put back: /etc/resolv.conf /etc/ppp/options\n"
              "dialvane: removed: /run/dialvane-dial.log /etc/ppp/chat\n"
              "dialvane: account line taken out of: /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
              "dialvane: left as it is: /etc/ppp/pap-secrets.dialvane-orig\n");
    EXPECT_FALSE(file_exists(box.upper("/var") + "/lib/dialvane"));
    EXPECT_FALSE(dial_log_there());
    std::string holding = run_command("grep -rlF -e " + shell_quoted(password) + " " +
                                          shell_quoted(etc) + " " + shell_quoted(box.upper("/run")) +
                                          " " + shell_quoted(box.upper("/var")) + " 2>&1",
                                      &status);
    EXPECT_EQ(holding, "") << "files holding the password";
    dpkg_status = read_file(box.upper("/var") + "/lib/dpkg/status");
    EXPECT_EQ(dpkg_status.find("Package: dialvane\n"), std::string::npos);

    // The machine's PAP secrets file put back by hand; then installed again
    // and purged without a Connect: the administrator's
    // resolver file in Dialvane's own layout stays byte for byte, and a dial
    // script an earlier Dialvane wrote (no record of it) stays too, named
    // with the command that removes it and its password.
    const std::string resolv = "domain example.org\nsearch example.org\nnameserver 192.0.2.1\n";
    const std::string old_chat = "#! /bin/sh\nPHONE='5551234'\nUSER='joe'\nPASSWORD='0ld-s3cret'\n"
                                 "'/usr/sbin'/chat \\\n-f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT\n"
                                 "TIMEOUT 60\nEND_OF_CHAT_SCRIPT\n";
    Finished untouched = finish(
        box.start({"/bin/sh", "-c",
                   "mv /etc/ppp/pap-secrets.dialvane-orig /etc/ppp/pap-secrets &&"
                   " dpkg --no-triggers -i " + shell_quoted(deb) + " >/dev/null 2>&1 &&"
                   " rm -f /etc/resolv.conf && printf '%s' " + shell_quoted(resolv) + " >/etc/resolv.conf &&"
                   " printf '%s' " + shell_quoted(old_chat) + " >/etc/ppp/chat && chmod 0700 /etc/ppp/chat && " +
                       no_awk + "dpkg --no-triggers --purge dialvane"}),
        90000);
    ASSERT_EQ(untouched.status, 0) << untouched.out << untouched.err;
    std::printf("The purge without a Connect said:\n%s", untouched.err.c_str());
    EXPECT_EQ(read_file(etc + "/resolv.conf"), resolv);
    EXPECT_EQ(read_file(etc + "/ppp/chat"), old_chat);
    EXPECT_EQ(untouched.err,
              "dialvane: /etc/ppp/chat holds a password in clear: remove it with: rm /etc/ppp/chat\n"
              "dialvane: removed: /run/dialvane-dial.log\n");
    EXPECT_FALSE(dial_log_there());
    XCloseDisplay(dpy);
}

// cmake --install: the menu entry and what it needs (the launcher, the
// polkit action, the metainfo that names the entry) come with the prefix
// /usr alone, since the launcher starts /usr/bin/dialvane and polkit reads
// /usr/share/polkit-1/actions only; under another prefix none, and the
// install says so.
TEST(Package, CmakeInstallHasAMenuEntryWithThePrefixUsrAlone)
{
    const struct {
        const char *prefix;
        bool entry;
    } cases[] = {{"/usr/local", false}, {"/opt/dialvane", false}, {"/usr", true}};
    for (const auto &c : cases) {
        TempDir dest;
        int status = 0;
        const std::string said = run_command("DESTDIR=" + shell_quoted(dest.path) + " cmake --install " +
                                                 shell_quoted(DIALVANE_BUILD_DIR) + " --prefix " + c.prefix +
                                                 " 2>&1",
                                             &status);
        ASSERT_EQ(status, 0) << said;
        const std::string root = dest.path + c.prefix;
        EXPECT_TRUE(is_executable_file(root + "/bin/dialvane")) << c.prefix;
        for (const char *file : {"/libexec/dialvane/dialvane-launch", "/share/applications/dialvane.desktop",
                                 "/share/polkit-1/actions/org.dialvane.dialvane.policy",
                                 "/share/metainfo/org.dialvane.dialvane.metainfo.xml"})
            EXPECT_EQ(file_exists(root + file), c.entry) << c.prefix << file;
        EXPECT_EQ(said.find("No menu entry: it is installed only with the prefix /usr, not " +
                            std::string(c.prefix) + "; start " + c.prefix + "/bin/dialvane as root") !=
                      std::string::npos,
                  !c.entry)
            << said;
    }
}

} // namespace
