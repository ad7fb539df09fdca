// The Debian package: built with cpack from this build, installed with dpkg
// inside the sandbox (with /usr and /var overlaid as well as /etc and /run),
// and the installed program started there on a private X server.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "sandbox.h"
#include "tempdir.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs a command through the shell; its output (both streams) and status.
std::string run_command(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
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

std::string find_deb(const std::string &folder)
{
    DIR *d = opendir(folder.c_str());
    std::string found;
    if (!d)
        return found;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0)
            found = folder + "/" + name;
    }
    closedir(d);
    return found;
}

bool is_executable_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

TEST(Package, InstallsAndRunsInTheSandbox)
{
    // Build the package from this build tree into a folder of the test's own.
    TempDir out;
    int status = 0;
    std::string log = run_command("cd '" DIALVANE_BUILD_DIR "' && cpack -G DEB -B '" + out.path +
                                      "' --config CPackConfig.cmake",
                                  &status);
    ASSERT_EQ(status, 0) << log;
    std::string deb = find_deb(out.path);
    ASSERT_NE(deb, "") << log;

    std::string depends = run_command("dpkg-deb -f '" + deb + "' Depends", &status);
    ASSERT_EQ(status, 0) << depends;
    for (const char *dep : {"libxm4", "libxt6", "libx11-6", "xfonts-base", "xfonts-75dpi",
                            "xfonts-100dpi", "ppp"})
        EXPECT_NE(depends.find(dep), std::string::npos) << dep << " missing from: " << depends;

    std::string display = start_private_xvfb();
    Display *dpy = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy, nullptr);

    Sandbox box({"/usr", "/var"});
    // The installed program starts from no system files and no link.
    auto prepare = [] {
        for (const char *f : {"/etc/ppp/chat", "/etc/ppp/options", "/etc/resolv.conf",
                              "/run/ppp0.pid"})
            unlink(f);
    };
    Sandbox::Run run = box.start(
        {"/bin/sh", "-c",
         "dpkg --no-triggers -i \"$1\" >&2 && exec /usr/bin/dialvane", "sh", deb},
        prepare);

    std::vector<Window> windows;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && wait_exit(run.pid, 0) == -1) {
        windows = viewable_windows_of_class(dpy, "Dialvane");
        if (!windows.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool running = wait_exit(run.pid, 0) == -1;
    Finished f = finish(run, 200);
    ASSERT_EQ(windows.size(), 1u) << "the installed program's main window did not map\n"
                                  << f.out << f.err;
    EXPECT_TRUE(running);
    EXPECT_EQ(f.out.rfind("Dialvane for Linux, Version 1.03 Beta\n", 0), 0u) << f.out;

    // Everything landed in the throw-away /usr, and dpkg recorded it in the
    // throw-away /var.
    std::string usr = box.upper("/usr");
    EXPECT_TRUE(is_executable_file(usr + "/bin/dialvane"));
    EXPECT_TRUE(is_executable_file(usr + "/sbin/ppp-off"));
    EXPECT_TRUE(file_exists(usr + "/include/X11/pixmaps/phone3.xpm"));
    EXPECT_TRUE(file_exists(usr + "/share/man/man1/dialvane.1"));
    EXPECT_TRUE(file_exists(usr + "/share/man/man8/ppp-off.8"));
    EXPECT_TRUE(file_exists(usr + "/share/applications/dialvane.desktop"));
    std::string dpkg_status = read_file(box.upper("/var") + "/lib/dpkg/status");
    EXPECT_NE(dpkg_status.find("Package: dialvane\nStatus: install ok installed\n"),
              std::string::npos);
    XCloseDisplay(dpy);
}

} // namespace
