// Starting the daemon and the stop script, waiting for the daemon's start
// process, and stopping the dialers, with real processes.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "link/link.h"
#include "pid_namespace.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "tempdir.h"
#include "waits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid)
{
    char state = process_state(pid);
    return state != 0 && state != 'Z';
}

// A child that runs program under the command name given by the link's
// file name, with the arguments given.
pid_t spawn(const std::string &program, const std::vector<std::string> &args)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> storage = args;
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (auto &a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int open_fd_count()
{
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            count++;
    closedir(d);
    return count;
}

// The processes named name that are running (not zombies).
int running(const std::string &name)
{
    int count = 0;
    DIR *d = opendir("/proc");
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string stat;
        try {
            stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        } catch (...) {
            continue;
        }
        if (stat.find("(" + name + ") ") != std::string::npos &&
            stat.find(") Z ") == std::string::npos)
            count++;
    }
    closedir(d);
    return count;
}

// Children of this process that have ended and were never reaped.
int zombie_children()
{
    int count = 0;
    const std::string me = std::to_string(getpid());
    DIR *d = opendir("/proc");
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string status;
        try {
            status = read_file(std::string("/proc/") + e->d_name + "/status");
        } catch (...) {
            continue;
        }
        if (status.find("\nPPid:\t" + me + "\n") != std::string::npos &&
            status.find("\nState:\tZ") != std::string::npos)
            count++;
    }
    closedir(d);
    return count;
}

} // namespace

TEST(StartDaemon, OneEmptyArgumentTheProgramsEnvironmentAndOnlyDescriptorsZeroToTwo)
{
    // cat with no arguments reads its standard input, which the test holds
    // open, so its argument vector can be read while it runs.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    int saved_stdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    setenv("DIALVANE_DAEMON_TEST", "handed on", 1);
    // Descriptors the program holds (its X connection, say) stay behind.
    int held = open("/dev/null", O_RDONLY);
    ASSERT_GE(held, 3);
    pid_t pid = start_daemon("/bin/cat");
    close(held);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(fds[0]);
    ASSERT_GT(pid, 0);

    std::string cmdline, environ_text;
    poll_until(5000, [&] { return process_state(pid) == 'S'; });
    cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    environ_text = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::set<std::string> descriptors;
    DIR *fd_dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    ASSERT_NE(fd_dir, nullptr);
    while (dirent *e = readdir(fd_dir))
        if (e->d_name[0] != '.')
            descriptors.insert(e->d_name);
    closedir(fd_dir);
    close(fds[1]);
    wait_for_child(pid);

    EXPECT_EQ(cmdline, std::string(1, '\0'));
    EXPECT_NE(environ_text.find(std::string("DIALVANE_DAEMON_TEST=handed on") + '\0'),
              std::string::npos);
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(process_state(pid), 0) << "the start process has been reaped";
}

TEST(StartDaemon, ChildThatCannotExecuteReportsAndEndsWithOne)
{
    TempDir dir;
    testing::internal::CaptureStderr();
    pid_t pid = start_daemon(dir / "no-such-dir/pppd");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "exec: No such file or directory\n");
}

TEST(StartDaemon, DaemonDirectoryOfAnyLength)
{
    // 4090 characters: the longest the system itself accepts for the daemon
    // path once "/pppd" is added.
    TempDir dir;
    std::string long_dir = dir.path;
    while (long_dir.size() < 4090) {
        size_t part = std::min<size_t>(200, 4090 - long_dir.size() - 1);
        long_dir += "/" + std::string(part, 'd');
        ASSERT_EQ(mkdir(long_dir.c_str(), 0755), 0) << std::strerror(errno);
    }
    ASSERT_EQ(long_dir.size(), 4090u);
    write_file(long_dir + "/pppd", "#!/bin/sh\n: > \"" + dir.path + "/ran\"\n", 0755);

    pid_t pid = start_daemon(long_dir + "/pppd");
    ASSERT_GT(pid, 0);
    wait_for_child(pid);
    EXPECT_TRUE(file_exists(dir / "ran"));

    // Longer than the system takes: the child says so; nothing overflows here.
    testing::internal::CaptureStderr();
    pid = start_daemon(long_dir + std::string(5000, 'x') + "/pppd");
    wait_for_child(pid);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "exec: File name too long\n");
}

TEST(WaitForChild, ReapsOtherChildrenAndSurvivesSignals)
{
    // A signal handler without restart makes wait fail with EINTR.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, nullptr);
    itimerval every{{0, 50000}, {0, 50000}};
    setitimer(ITIMER_REAL, &every, nullptr);

    pid_t other = fork();
    if (other == 0)
        _exit(0);
    pid_t daemon = fork();
    if (daemon == 0) {
        usleep(400000);
        _exit(0);
    }
    wait_for_child(daemon);
    itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);

    EXPECT_EQ(process_state(daemon), 0) << "returned before the start process ended";
    errno = 0;
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), -1) << "the other child was not reaped";
    EXPECT_EQ(errno, ECHILD);

    // Nothing left to wait for: it returns instead of hanging.
    wait_for_child(daemon);
}

TEST(RunStopScript, PathAsNameAndAnEmptyPipeOnStandardInput)
{
    TempDir dir;
    write_file(dir / "ppp-off",
               "#!/bin/sh\n"
               "echo \"$0 $#\" > \"$(dirname \"$0\")/args\"\n"
               "stat -L -c %F /dev/stdin > \"$(dirname \"$0\")/stdin\"\n"
               "cat > \"$(dirname \"$0\")/input\"\n",
               0755);
    std::string said = "left over";
    EXPECT_EQ(run_stop_script(dir / "ppp-off", said), stop_done);
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_file(dir / "args"), dir / "ppp-off" + " 0\n");
    EXPECT_EQ(read_file(dir / "stdin"), "fifo\n");
    EXPECT_EQ(read_file(dir / "input"), "");
}

TEST(RunStopScript, ScriptThatCannotBeExecuted)
{
    TempDir dir;
    std::string said;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_stop_script(dir / "ppp-off", said), stop_failed);
    const std::string report = "Can't execute" + dir / "ppp-off" + ": No such file or directory\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), report);
    EXPECT_EQ(said, report);
}

// What the script says reaches standard error and said; the program waits
// for its end, but not past the bound, nor for what it left running.
TEST(RunStopScript, WaitsBoundedForTheOutcome)
{
    const struct {
        const char *name;
        const char *body;
        int wait_ms;
        int result;
        const char *said;
        int min_ms, max_ms;
    } cases[] = {
        {"fails", "echo 'ppp-off: no link' >&2; exit 1", 5000, stop_failed,
         "ppp-off: no link\n", 0, 2000},
        {"killed", "kill -KILL $$", 5000, stop_failed, "", 0, 2000},
        {"slow but succeeds", "sleep 1.5; echo down >&2; exit 0", 5000, stop_done, "down\n",
         1400, 4000},
        {"leaves a process holding its output", "sleep 30 & echo $! > child; exit 0", 5000,
         stop_done, "", 0, 2000},
        {"hangs", "echo stopping >&2; sleep 30 & echo $! > child; wait", 1000, stop_hung,
         "stopping\n", 900, 3000},
    };
    const int saved_wait = stop_script_wait_ms;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "ppp-off",
                   std::string("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n") + c.body + "\n", 0755);
        stop_script_wait_ms = c.wait_ms;
        std::string said;
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const int result = run_stop_script(dir / "ppp-off", said);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(err, c.said);
        EXPECT_GE(ms, c.min_ms);
        EXPECT_LE(ms, c.max_ms);
        if (c.result == stop_hung) {
            // What it started went with it.
            pid_t child = std::stoi(read_file(dir / "child"));
            poll_until(5000, [&] { return !alive(child); }, 10);
            EXPECT_FALSE(alive(child));
        } else if (file_exists(dir / "child")) {
            kill(std::stoi(read_file(dir / "child")), SIGKILL);
        }
    }
    stop_script_wait_ms = saved_wait;
}

// The dialer is what this Connect's start process left behind (the daemon,
// which as our orphan becomes our child) and everything below it. A pppd or
// chat that someone else started, before Connect or during the wait, goes
// on; the daemon's status comes back to us.
TEST(StopDialers, OnlyThisConnectsDaemonAndWhatItStarted)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        TempDir dir;
        for (const char *name : {"pppd", "chat", "hexchat"})
            ASSERT_EQ(symlink("/bin/sleep", (dir / name).c_str()), 0);
        // The daemon goes to the background; below it a shell with its chat.
        write_file(dir / "start",
                   "#!/bin/sh\n"
                   "\"$1/pppd\" 1000 </dev/null >/dev/null 2>&1 &\n"
                   "sh -c '\"$1/chat\" 1000 & wait' sh \"$1\" </dev/null >/dev/null 2>&1 &\n",
                   0755);

        // This process is the namespace's init; it notes any SIGTERM (which
        // an init ignores by default).
        static volatile sig_atomic_t signalled = 0;
        struct sigaction note {};
        note.sa_handler = [](int) { signalled = 1; };
        sigaction(SIGTERM, &note, nullptr);

        // Another link's daemon and dialer, running before Connect.
        pid_t old_pppd = spawn(dir / "pppd", {"1000"});
        pid_t old_chat = spawn(dir / "chat", {"1000"});
        // Someone else, who starts a pppd, a chat and a hexchat during the wait.
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        pid_t other = fork();
        if (other == 0) {
            char c;
            close(go[1]);
            if (read(go[0], &c, 1) != 1)
                _exit(1);
            for (const char *name : {"pppd", "chat", "hexchat"})
                spawn(dir / name, {"1000"});
            pause();
            _exit(0);
        }
        close(go[0]);
        // Start times count in ticks of 10 ms: let one pass.
        std::this_thread::sleep_for(30ms);

        int fds_before = -1;
        for (int cycle = 0; cycle < 20; cycle++) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            std::string path = dir / "start";
            write_file(dir / "pppd-start", "#!/bin/sh\nexec \"" + path + "\" \"" + dir.path + "\"\n",
                       0755);
            // Bounded: a loaded machine is slow to start processes.
            auto until = [](const std::function<bool()> &done) { poll_until(5000, done); };
            pid_t start = start_daemon(dir / "pppd-start");
            ASSERT_GT(start, 0);
            // The start process ends at once: the daemon is what it left.
            until([&] { return !daemon_ended() && daemon_pid != start; });
            ASSERT_NE(daemon_pid, start);
            if (cycle == 0) {
                ASSERT_EQ(write(go[1], "x", 1), 1);
                close(go[1]);
                std::this_thread::sleep_for(100ms);
                fds_before = open_fd_count();
            }
            // The shell's chat, two levels down, and the other's processes
            // are running before the stop.
            until([] { return running("pppd") == 3 && running("chat") == 3; });
            EXPECT_FALSE(daemon_ended());

            ASSERT_TRUE(stop_dialers());
            bool ended = poll_until(5000, [] { return daemon_ended(); });
            EXPECT_TRUE(ended) << "the daemon was not stopped";
            EXPECT_TRUE(WIFSIGNALED(daemon_status) && WTERMSIG(daemon_status) == SIGTERM)
                << daemon_status;
            // The chat below the shell, orphaned and ended: reaped as ours.
            until([] {
                return !reap_dialers() && zombie_children() == 0 && running("pppd") == 2 && running("chat") == 2;
            });
            EXPECT_EQ(zombie_children(), 0);
            // Of each name, the one older than Connect and the other's.
            EXPECT_EQ(running("pppd"), 2);
            EXPECT_EQ(running("chat"), 2);
            EXPECT_EQ(running("hexchat"), 1);
        }
        EXPECT_EQ(open_fd_count(), fds_before);
        for (pid_t p : {old_pppd, old_chat, other})
            EXPECT_TRUE(alive(p)) << p << " was stopped";
        EXPECT_EQ(signalled, 0) << "stop_dialers signalled its own process";
        kill(other, SIGKILL);
    }));
}

TEST(StopDialers, ProcessListThatCannotBeRead)
{
    TempDir dir;
    file_proc = dir / "no-proc";
    errno = 0;
    EXPECT_FALSE(stop_dialers());
    EXPECT_EQ(errno, ENOENT);
}

// A chat report longer than what is read: the log is read from its end, so
// chat's status (its last line) still gives the reason, and the text begins
// with a whole character wherever the cut falls in one.
TEST(DialLog, ReadFromItsEndFromAWholeCharacterOn)
{
    TempDir dir;
    file_dial_log = dir / "dial.log";
    const std::string end = "\nexpect (CONNECT)\nBUSY\ndial result busy\n";
    for (size_t pad = 0; pad < 3; pad++) {
        SCOPED_TRACE("pad " + std::to_string(pad));
        // "€" is three bytes: the cut falls on each of them in turn.
        std::string log = "dial result modem_off\n" + std::string(pad, 'x');
        while (log.size() < dial_log_max + 1000)
            log += "\xe2\x82\xac";
        log += end;
        write_file(file_dial_log, log, 0600);
        const std::string text = dial_log_text();
        ASSERT_FALSE(text.empty());
        EXPECT_LE(text.size(), dial_log_max);
        EXPECT_GE(text.size(), dial_log_max - 2);
        EXPECT_EQ(log.compare(log.size() - text.size(), text.size(), text), 0) << "not the end";
        EXPECT_EQ(text.compare(0, 3, "\xe2\x82\xac"), 0) << "begins inside a character";
        EXPECT_EQ(failure_reason(8 << 8), "busy");
    }
    // A short log is read whole.
    write_file(file_dial_log, "\xe2\x82\xac" + end, 0600);
    EXPECT_EQ(dial_log_text(), "\xe2\x82\xac" + end);
}

// Whatever the far end echoed or pppd logged, the log as read shows the
// password as asterisks, every time it occurs; no password, nothing masked.
// A very short one is masked by the dial script alone, where it stands as
// the echo of what was sent: elsewhere it is a letter of other words.
TEST(DialLog, PasswordAsAsterisks)
{
    TempDir dir;
    file_dial_log = dir / "dial.log";
    write_file(file_dial_log, "received \"Password: pa*s-x\"\npa*s-xpa*s-x\npa*\n", 0600);
    passwd = "pa*s-x";
    EXPECT_EQ(dial_log_text(), "received \"Password: ********\"\n****************\npa*\n");
    // The script's password has no line breaks; nor has what is masked.
    passwd = "pa*\ns-x";
    EXPECT_EQ(dial_log_text(), "received \"Password: ********\"\n****************\npa*\n");
    passwd.clear();
    EXPECT_EQ(dial_log_text(), "received \"Password: pa*s-x\"\npa*s-xpa*s-x\npa*\n");
    write_file(file_dial_log, "received \"********\"\nreceived \"Password accepted\"\n", 0600);
    passwd = "a";
    EXPECT_EQ(dial_log_text(), "received \"********\"\nreceived \"Password accepted\"\n");
}

// pppd opens the log the options file names with mode 0644 less the umask of
// whoever starts it. Started with the options file by someone else (pon, as
// "pppd call provider", under umask 022), it finds the log there already,
// root's alone: made at boot by the project's tmpfiles.d entry, or remade by
// the program's last Connect after an earlier pppd had made it readable.
TEST(DialLog, RootsAloneWhoeverStartsPppdUnderAnyUmask)
{
    EXPECT_TRUE(run_in_own_pid_namespace([] {
        // A fresh /run and /etc/ppp, as after a boot; the machine's untouched.
        for (const char *folder : {"/run", "/etc/ppp"})
            ASSERT_EQ(mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0)
                << folder;
        file_options = "/etc/ppp/options";
        file_dial_log = "/run/dialvane-dial.log";
        device_text = "/dev/ttyS0";
        speed_text = "38400";
        login_name = "joe";
        write_file(file_options, options_file_text(), 0644);

        auto run = [](const std::vector<std::string> &argv, mode_t mask) {
            pid_t pid = fork();
            if (pid == 0) {
                umask(mask);
                int devnull = open("/dev/null", O_RDWR);
                for (int fd = 0; fd < 3; fd++)
                    dup2(devnull, fd);
                std::vector<char *> args;
                for (const auto &a : argv)
                    args.push_back(const_cast<char *>(a.c_str()));
                args.push_back(nullptr);
                execv(args[0], args.data());
                _exit(127);
            }
            int status = -1;
            waitpid(pid, &status, 0);
            return status;
        };
        auto mode_of_log = [] {
            struct stat st {};
            return lstat(file_dial_log.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                       ? static_cast<int>(st.st_mode & 07777)
                       : -1;
        };
        const struct {
            const char *what;
            std::function<void()> before;
        } cases[] = {
            {"after a boot", [&] {
                 ASSERT_EQ(run({"/bin/systemd-tmpfiles", "--create",
                                DIALVANE_SOURCE_DIR "/data/dialvane.tmpfiles"}, 022), 0);
             }},
            {"after an earlier pppd made it readable, and a Connect", [] {
                 write_file(file_dial_log, "an earlier pppd's lines\n", 0644);
                 ASSERT_EQ(start_dial_log(), "");
             }},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            unlink(file_dial_log.c_str());
            unlink("/run/isp.log");
            c.before();
            EXPECT_EQ(run({DIALVANE_ISP_DIR "/pppd", "call", "provider"}, 022), 0);
            ASSERT_NE(read_file("/run/isp.log").find("\nlogfile /run/dialvane-dial.log\n"),
                      std::string::npos) << "pppd did not open the log";
            EXPECT_EQ(mode_of_log(), 0600);
        }
    }));
}

// The end line's figures: the time connected in hours, minutes and seconds
// (the minutes within the hour), and pppd's totals from the last
// "Sent ... received ..." line of the log (an earlier link's line, or a
// redial's, comes before it).
TEST(EndLine, TimePastAnHourAndTheLastTotals)
{
    const std::pair<long long, const char *> times[] = {
        {0, "0:00:00"}, {59, "0:00:59"}, {3599, "0:59:59"}, {4500, "1:15:00"},
        {90061, "25:01:01"}, {-5, "0:00:00"}};
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(connected_time(seconds), text) << seconds;
    const struct {
        std::string log;
        bool found;
        unsigned long long sent, received;
    } logs[] = {
        {"Connect time 1.0 minutes.\nSent 100 bytes, received 200 bytes.\nchat status 0\n"
         "Connect time 75.0 minutes.\nSent 8400 bytes, received 1234567 bytes.\n",
         true, 8400, 1234567},
        {"Sent 5 bytes, received 6 bytes.", true, 5, 6},
        {"Connect time 1.0 minutes.\n", false, 0, 0},
    };
    for (const auto &l : logs) {
        unsigned long long sent = 0, received = 0;
        EXPECT_EQ(link_totals(l.log, sent, received), l.found) << l.log;
        EXPECT_EQ(sent, l.sent) << l.log;
        EXPECT_EQ(received, l.received) << l.log;
    }
}
