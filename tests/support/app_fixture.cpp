#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app_fixture.h"

#include "app/app.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <stdexcept>

void use_paths_in(const TempDir &dir)
{
    file_chat = dir / "chat";
    file_resolv_conf = dir / "resolv.conf";
    file_options = dir / "options";
    file_link_marker = dir / "ppp0.pid";
    file_dial_log = dir / "dial.log";
    machine_pppd = {dir / "sbin/pppd"};
    file_written = dir / "written";
    file_program_lock = dir / "dialvane.lock";
    file_icon = DIALVANE_SOURCE_DIR "/data/phone3.xpm";
}

void without_installed_app_defaults(const std::function<void()> &init)
{
    // The toolkit reads the class's application-defaults file, found through
    // XFILESEARCHPATH (by default under /etc/X11/app-defaults), as it
    // initialises; one installed on this machine would take the place of
    // the program's built-in lines. Here it finds none. Programs started
    // later (the package's, in the sandbox) look as they always do.
    setenv("XFILESEARCHPATH", DIALVANE_BUILD_DIR "/no-app-defaults/%N", 1);
    init();
    unsetenv("XFILESEARCHPATH");
}

void start_app_for_test(const TempDir &dir, const std::vector<std::string> &args)
{
    use_paths_in(dir);
    start_app(args);
}

namespace {

// Tests of one program share its Xvfb. At the end of each test the app it
// started is taken down with its display connection, so that no window of
// it is left for the next test to see, and the program's state that points
// into it is cleared.
struct TakeDownApp : testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo &) override
    {
        if (!app)
            return;
        XtDestroyApplicationContext(app);
        app = nullptr;
        toplevel = phone_number_w = login_name_w = passwd_w = nullptr;
        pppd_dir_w = domain_w = nameserver_w = nullptr;
        wait_dialog = nullptr;
        timer = nullptr;
        watch_cursor = None;
        stopped = dialing = close_asked = false;
    }
};

} // namespace

void start_app(const std::vector<std::string> &args)
{
    static bool listening = false;
    if (!listening) {
        testing::UnitTest::GetInstance()->listeners().Append(new TakeDownApp);
        listening = true;
    }
    start_private_xvfb();
    // The toolkit keeps pointers into argv: it must outlive the test.
    static std::vector<std::string> storage;
    static std::vector<char *> argv;
    storage = {"dialvane"};
    storage.insert(storage.end(), args.begin(), args.end());
    argv.clear();
    for (auto &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    without_installed_app_defaults([&] { start_up(&argc, argv.data()); });
    bool mapped = pump_until([] {
        XWindowAttributes attrs;
        return XGetWindowAttributes(XtDisplay(toplevel), XtWindow(toplevel), &attrs) &&
               attrs.map_state == IsViewable;
    });
    if (!mapped)
        throw std::runtime_error("the main window did not map");
}
