// The stop script ppp-off, run as a whole program in the sandbox against a
// stand-in daemon of the test's own (a child process named like the daemon
// that records the signals it gets), and against the simulated ISP's daemon
// with a link up.
#include <gtest/gtest.h>

#include "sandbox.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "tempdir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string ppp_off = DIALVANE_SOURCE_DIR "/data/ppp-off";
const char *marker = "/run/ppp0.pid";

// What the stand-in does on SIGTERM.
enum class OnTerm {
    end_and_remove_marker,  // as pppd does: removes the marker, then ends
    end_leaving_marker,     // ends but leaves the marker behind
    ignore,                 // goes on running
};

struct Case {
    const char *name;
    bool daemon;               // start a stand-in
    const char *daemon_name;   // its command name
    OnTerm on_term;
    const char *marker_text;   // null: the stand-in's pid and a line feed;
                               // PID in it stands for the stand-in's pid;
                               // "" with no daemon: no marker at all;
                               // "gone": the pid of an ended process
    bool as_root;
    int status;                // expected exit status
    const char *err;           // expected in standard error ("" for nothing)
    bool marker_left;          // the marker still exists afterwards
    bool signalled;            // the stand-in got SIGTERM
    enum Twist {
        none,
        clock_forward, // the wall clock stepped an hour forward after the
                       // marker was written: it looks older than the daemon
        clock_back,    // stepped an hour back: the marker is from the future
        fifo,          // the marker is a FIFO (no daemon, no marker text)
        no_proc,       // /proc shows nothing (an empty file system over it)
        foreign_proc,  // /proc is the host's (the sandbox's own unmounted)
    } twist = none;
};

volatile sig_atomic_t got_term = 0;

void on_term(int)
{
    got_term = 1;
    int fd = open("/run/standin-term", O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        close(fd);
}

// In the sandbox, before ppp-off starts: the stand-in, a child of what
// becomes ppp-off. It takes its time to end (as pppd does when it closes
// the link), and records that it ended.
[[noreturn]] void stand_in(const Case &c, int ready)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_NAME, c.daemon_name);
    alarm(30);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (c.on_term == OnTerm::ignore)
        signal(SIGTERM, [](int) {});
    else
        signal(SIGTERM, on_term);
    // Named and listening: ppp-off may look now.
    close(ready);
    while (!got_term)
        usleep(5000);
    usleep(700 * 1000);
    if (c.on_term == OnTerm::end_and_remove_marker)
        unlink(marker);
    int fd = open("/run/standin-ended", O_WRONLY | O_CREAT, 0644);
    close(fd);
    _exit(0);
}

void prepare(const Case &c)
{
    unlink(marker);
    if (!c.as_root) {
        // Readable and runnable by an unprivileged user.
        write_file("/run/ppp-off", read_file(ppp_off), 0755);
        chmod("/run/ppp-off", 0755);
    }
    if (c.daemon) {
        int ready[2];
        if (pipe(ready) != 0)
            _exit(125);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            stand_in(c, ready[1]);
        }
        // Until the stand-in has its name and its handler, ppp-off would see
        // some other process (on a loaded machine, for a while).
        close(ready[1]);
        char byte;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        std::string text = c.marker_text ? c.marker_text : "PID\n";
        auto at = text.find("PID");
        if (at != std::string::npos)
            text.replace(at, 3, std::to_string(pid));
        write_file(marker, text);
        if (c.twist == Case::clock_forward || c.twist == Case::clock_back) {
            const time_t step = c.twist == Case::clock_forward ? -3600 : 3600;
            struct timespec stepped[2] = {{time(nullptr) + step, 0}, {time(nullptr) + step, 0}};
            utimensat(AT_FDCWD, marker, stepped, 0);
        }
        if (c.twist == Case::no_proc)
            mount("none", "/proc", "tmpfs", 0, nullptr);
        if (c.twist == Case::foreign_proc)
            umount2("/proc", MNT_DETACH);
    } else if (c.twist == Case::fifo) {
        mkfifo(marker, 0644);
    } else if (std::string(c.marker_text) == "gone") {
        // The id of a process that has ended and been reaped.
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        waitpid(pid, nullptr, 0);
        write_file(marker, std::to_string(pid) + "\n");
    } else if (*c.marker_text) {
        write_file(marker, c.marker_text);
    }
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class PppOff : public ::testing::TestWithParam<Case> {};

TEST_P(PppOff, TakesTheLinkDownOrSaysWhyNot)
{
    const Case &c = GetParam();
    Sandbox box;
    std::vector<std::string> argv = {ppp_off};
    if (!c.as_root)
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "/run/ppp-off"};
    // Standard input stays open with nothing written: reading it would hang.
    Finished f = finish(box.start(argv, [&c] { prepare(c); }), 15000);
    std::string run = box.upper("/run");

    ASSERT_TRUE(WIFEXITED(f.status)) << "status " << f.status << "\n" << f.err;
    EXPECT_EQ(WEXITSTATUS(f.status), c.status) << f.err;
    if (*c.err) {
        EXPECT_NE(f.err.find(c.err), std::string::npos) << f.err;
    } else {
        EXPECT_EQ(f.err, "");
    }
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(file_exists(run + "/ppp0.pid"), c.marker_left);
    EXPECT_EQ(file_exists(run + "/standin-term"), c.signalled && c.on_term != OnTerm::ignore);
    // It returns only once the daemon has ended.
    if (c.status == 0) {
        EXPECT_TRUE(file_exists(run + "/standin-ended"));
    }
}

const Case cases[] = {
    {"Running", true, "pppd", OnTerm::end_and_remove_marker, nullptr, true,
     0, "", false, true},
    {"MarkerPaddedWithZerosAndWords", true, "pppd", OnTerm::end_and_remove_marker,
     "000PID ppp0\nmore\n", true, 0, "", false, true},
    {"MarkerLeftBehindIsRemoved", true, "pppd", OnTerm::end_leaving_marker, nullptr, true,
     0, "", false, true},
    {"DaemonDoesNotEnd", true, "pppd", OnTerm::ignore, nullptr, true,
     3, "ppp-off: pppd (process", true, true},
    {"NoMarker", false, "", OnTerm::ignore, "", true,
     1, "ppp-off: no link: /var/run/ppp0.pid does not exist", false, false},
    {"NoSuchProcess", false, "", OnTerm::ignore, "gone", true,
     1, "ppp-off: no link: no such process", false, false},
    {"NotTheDaemon", true, "sleepy", OnTerm::end_and_remove_marker, nullptr, true,
     1, "is not a running pppd; marker left as it is", true, false},
    // File times follow the wall clock: a step either way changes nothing.
    {"ClockSteppedForward", true, "pppd", OnTerm::end_and_remove_marker, nullptr, true,
     0, "", false, true, Case::clock_forward},
    {"ClockSteppedBack", true, "pppd", OnTerm::end_and_remove_marker, nullptr, true,
     0, "", false, true, Case::clock_back},
    {"FifoMarker", false, "", OnTerm::ignore, "", true,
     1, "ppp-off: no link: /var/run/ppp0.pid is not a regular file", true, false, Case::fifo},
    {"ProcCannotBeRead", true, "pppd", OnTerm::end_and_remove_marker, nullptr, true,
     2, "/proc cannot be read", true, false, Case::no_proc},
    {"ProcOfAnotherNamespace", true, "pppd", OnTerm::end_and_remove_marker, nullptr, true,
     2, "/proc is not this PID namespace's; nothing done", true, false, Case::foreign_proc},
    {"MarkerWithoutNumber", false, "", OnTerm::ignore, "ppp0\n", true,
     1, "holds no usable process id", true, false},
    {"MarkerOfInit", false, "", OnTerm::ignore, "1\n", true,
     1, "holds no usable process id", true, false},
    {"NotRoot", true, "pppd", OnTerm::end_and_remove_marker, nullptr, false,
     2, "ppp-off: must be run as root", true, false},
};

std::string case_name(const ::testing::TestParamInfo<Case> &param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PppOff, ::testing::ValuesIn(cases), case_name);

// The simulated ISP dials through the real chat and makes the link marker;
// ppp-off ends it, and returns only after the daemon has closed the link
// (which takes it 800 ms here) and ended.
TEST(PppOffWithSimulatedIsp, EndsTheDaemonOfALinkThatIsUp)
{
    phone_number = "5551234";
    login_name = "joe";
    passwd = "secret";
    pppd_dir = DIALVANE_ISP_DIR;
    domain = "example.org";
    nameservers = {"192.0.2.53"};
    speed_text = "38400";
    device_text = "/dev/cua1";
    std::string chat = chat_file_text(), resolv = resolv_conf_file_text(),
                options = options_file_text();
    auto prepare = [&] {
        mkdir("/etc/ppp", 0755);
        unlink(marker);
        write_file("/etc/ppp/isp-account",
                   "number=5551234\nlogin=joe\npassword=secret\nterm_delay_ms=800\n", 0600);
        write_file("/etc/ppp/chat", chat, 0700);
        write_file("/etc/resolv.conf", resolv, 0644);
        write_file("/etc/ppp/options", options, 0644);
        pid_t start = fork();
        if (start == 0) {
            execl(DIALVANE_ISP_DIR "/pppd", "", static_cast<char *>(nullptr));
            _exit(127);
        }
        waitpid(start, nullptr, 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!file_exists(marker) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    Sandbox box;
    Finished f = finish(box.start({ppp_off}, prepare), 30000);
    std::string log = read_file(box.upper("/run") + "/isp.log");

    ASSERT_NE(log.find("\nup "), std::string::npos) << "the link never came up:\n" << log;
    ASSERT_TRUE(WIFEXITED(f.status)) << f.err;
    EXPECT_EQ(WEXITSTATUS(f.status), 0) << f.err;
    EXPECT_EQ(f.err, "");
    EXPECT_FALSE(file_exists(box.upper("/run") + "/ppp0.pid"));
    // The daemon had ended before ppp-off returned (the run is ended, and
    // whatever is left in it killed, only after that).
    EXPECT_NE(log.find("\nsigterm"), std::string::npos) << log;
    EXPECT_NE(log.find("\nend"), std::string::npos) << log;
}

} // namespace
