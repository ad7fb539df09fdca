// How light dialvane is. Run by scripts/bench.sh; prints Markdown tables.
//
// 1. Start-up: the time from exec to the main window mapped, and the resident
//    memory once it is up, for dialvane, for a minimal one-label Motif program
//    and for xlogo (bare Xt), run in turns, several times each.
// 2. The connected window: CPU time used over 60 s, the delay from the link
//    coming up (ppp0 addressed, then the marker) to the connected window
//    mapped, and from the line's hang-up to the program's exit.
// 3. The redial pause: CPU time used over 5 s of the pause after a busy
//    line, with nothing else happening.
//
// Every program runs inside the sandbox of the whole-program tests (private
// mount, PID and network namespaces, throw-away /etc, /run and /dev), all
// three alike, on a private Xvfb. dialvane finds seeded system files there,
// a pseudo-terminal as its serial device, and a stand-in pppd (pppd.cpp
// here) that brings the link up and hangs it up when this program signals
// it, and notes the moment of each.
//
// Exits with 1 when a row could not be measured or a run failed.
#include "sandbox.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct Program {
    std::string label;
    std::string path;
    std::string comm;  // its command name, to find it among the run's processes
};

// Where the stand-in pppd notes its moments (see pppd.cpp), in /run.
const char *const daemon_log_name = "bench-ppp.log";

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string &path, const std::string &text, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, text.data(), text.size());
    (void)ignored;
    fchmod(fd, mode);
    close(fd);
}

// In the sandbox: the files of a last connection attempt, the serial
// device, and a daemon directory holding the stand-in pppd. The sandbox's
// throw-away folders last for all runs: what an earlier run left goes first.
void seed_system_files()
{
    mkdir("/etc/ppp", 0755);
    write_text("/etc/ppp/chat",
               "#! /bin/sh\n"
               "PHONE='5550123'\n"
               "USER='guest'\n"
               "PASSWORD='secret'\n"
               "'/run/bench-ppp'/chat \\\n"
               "TIMEOUT 60 \\\n"
               "ABORT\t\"BUSY\" \\\n"
               "ABORT\t\"NO ANSWER\" \\\n"
               "ABORT\t\"NO CARRIER\" \\\n"
               "\"\"\tATDT$PHONE \\\n"
               "CONNECT \"\" \\\n"
               "\"\"\t\"\" \\\n"
               "TIMEOUT 3 \\\n"
               "\"ogin:-BREAK\" $USER \\\n"
               "\"serid:-BREAK\" $USER \\\n"
               "\"ogin:-BREAK\" $USER \\\n"
               "\"assword:-BREAK\" $PASSWORD \\\n"
               "\"serid:-BREAK\" $USER \\\n"
               "\"assword?-BREAK\" $PASSWORD \\\n"
               "\"\" ppp\n",
               0700);
    write_text("/etc/resolv.conf",
               "domain example.net\nsearch example.net\nnameserver 192.0.2.53\n", 0644);
    write_text("/etc/ppp/options",
               "/dev/cua1 38400 crtscts modem\nnoipdefault\ndefaultroute\nkdebug 2\n"
               "connect /etc/ppp/chat\n",
               0644);
    mkdir("/run/bench-ppp", 0755);
    unlink("/run/bench-ppp/pppd");
    if (symlink(DIALVANE_BENCH_PPPD, "/run/bench-ppp/pppd") != 0)
        throw std::runtime_error("cannot place the stand-in pppd");
    write_text("/run/bench-ppp/ppp-off", "#!/bin/sh\nrm -f /var/run/ppp0.pid\n", 0755);
    unlink("/run/ppp0.pid");
    unlink((std::string("/run/") + daemon_log_name).c_str());
    // The device: a pseudo-terminal, as a serial line is a terminal. Its
    // other end stays open in the sandbox's init (which runs this) for as
    // long as the run lasts; the program does not inherit it.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    unlink("/dev/cua1");
    if (symlink(ptsname(master), "/dev/cua1") != 0)
        throw std::runtime_error("cannot place /dev/cua1");
}

// The processes below root (its children, their children, ...).
std::vector<pid_t> descendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        char state;
        int ppid;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2)
            children.emplace(ppid, pid);
    }
    if (d)
        closedir(d);
    std::vector<pid_t> out, todo = {root};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        auto range = children.equal_range(p);
        for (auto it = range.first; it != range.second; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

std::string comm_of(pid_t pid)
{
    std::string c = read_text("/proc/" + std::to_string(pid) + "/comm");
    if (!c.empty() && c.back() == '\n')
        c.pop_back();
    return c;
}

pid_t find_program(const Sandbox::Run &run, const std::string &comm)
{
    const long long deadline = now_ns() + 1000000000LL;
    do {
        for (pid_t p : descendants(run.pid))
            if (comm_of(p) == comm)
                return p;
        usleep(5000);
    } while (now_ns() < deadline);
    return -1;
}

// Resident memory in KiB.
long rss_kib(pid_t pid)
{
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// CPU time used so far, in nanoseconds (the scheduler's own account).
long long cpu_ns(pid_t pid)
{
    long long run = -1;
    std::istringstream(read_text("/proc/" + std::to_string(pid) + "/schedstat")) >> run;
    return run;
}

// How many times the process has gone to sleep of its own accord.
long wakeups(pid_t pid)
{
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(line.c_str() + 24);
    return -1;
}

// Ended: gone, or a zombie waiting to be reaped.
bool ended(pid_t pid)
{
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
        return true;
    char state = stat.size() > close_paren + 2 ? stat[close_paren + 2] : 'X';
    return state == 'Z' || state == 'X';
}

// The moment the stand-in pppd noted for what ("up", "down"), read from
// the run's /run as it lands in the sandbox's throw-away folder; waits up to
// ms for it. -1 on time-out; why gets the daemon's complaint, if any.
long long daemon_moment(const Sandbox &box, const std::string &what, int ms, std::string &why)
{
    const long long deadline = now_ns() + ms * 1000000LL;
    do {
        std::istringstream in(read_text(box.upper("/run") + "/" + daemon_log_name));
        std::string word;
        long long when;
        while (in >> word) {
            if (word == what && in >> when)
                return when;
            if (word == "failed") {
                std::getline(in, why);
                return -1;
            }
            in.ignore(1 << 20, '\n');
        }
        usleep(500);
    } while (now_ns() < deadline);
    why = "the stand-in pppd noted no \"" + what + "\"";
    return -1;
}

// The stand-in pppd's daemon in a run, once it has noted "ready": the live
// process of that name with no child of that name (its start process, while
// it lasts, has the daemon as its child). -1 if none within ms.
pid_t find_daemon(const Sandbox::Run &run, int ms)
{
    const long long deadline = now_ns() + ms * 1000000LL;
    do {
        const std::vector<SandboxProcess> all = sandbox_processes(run);
        for (const SandboxProcess &p : all) {
            if (p.comm != "pppd" || p.state == 'Z')
                continue;
            bool starter = false;
            for (const SandboxProcess &q : all)
                starter = starter || (q.comm == "pppd" && q.ppid == p.pid);
            if (!starter)
                return p.pid;
        }
        usleep(5000);
    } while (now_ns() < deadline);
    return -1;
}

// Waits for the next top-level window to map; returns it and when the event
// was read (0 on time-out).
Window wait_for_map(Display *dpy, int ms, long long *when)
{
    long long deadline = now_ns() + ms * 1000000LL;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !ev.xmap.override_redirect) {
                *when = now_ns();
                return ev.xmap.window;
            }
        }
        long long left = deadline - now_ns();
        if (left <= 0)
            return 0;
        pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left / 1000000 + 1));
    }
}

void drain(Display *dpy)
{
    XSync(dpy, True);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Samples {
    std::vector<double> map_ms, rss_mib;
    int failures = 0;
};

// Inside the sandbox (this program started with --launcher): for each line
// on standard input naming a program, starts it, the child writing
// "EXEC <monotonic ns>" on standard output right before its exec; "stop" ends
// the last one and answers "STOPPED". All start-up runs share this one
// sandbox, so its caches are as warm as on a system that has been up a while.
int launcher()
{
    std::string line;
    pid_t child = -1;
    char c;
    while (read(0, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "stop") {
            if (child > 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
                child = -1;
            }
            ssize_t ignored = write(1, "STOPPED\n", 8);
            (void)ignored;
        } else {
            std::string path = line;
            child = fork();
            if (child == 0) {
                std::string stamp = "EXEC " + std::to_string(now_ns()) + "\n";
                ssize_t ignored = write(1, stamp.data(), stamp.size());
                (void)ignored;
                execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
        }
        line.clear();
    }
    return 0;
}

// Reads lines from the launcher's output until one starts with prefix; the
// rest of that line ("" on time-out).
std::string await_line(int fd, std::string &pending, const std::string &prefix, int ms)
{
    long long deadline = now_ns() + ms * 1000000LL;
    for (;;) {
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind(prefix, 0) == 0)
                return line.substr(prefix.size()) + " ";
        }
        long long left = deadline - now_ns();
        if (left <= 0)
            return "";
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left / 1000000 + 1)) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return "";
        pending.append(buf, static_cast<size_t>(n));
    }
}

// One start-up run: exec to map, then the resident memory half a second
// after the map.
void start_up_run(Display *dpy, const Sandbox::Run &launch, std::string &pending,
                  const Program &prog, Samples &s)
{
    drain(dpy);
    std::string request = prog.path + "\n";
    ssize_t ignored = write(launch.in_fd, request.data(), request.size());
    (void)ignored;
    long long mapped = 0;
    Window w = wait_for_map(dpy, 10000, &mapped);
    std::string exec_at = await_line(launch.out_fd, pending, "EXEC ", 2000);
    pid_t pid = w ? find_program(launch, prog.comm) : -1;
    if (!w || pid < 0 || exec_at.empty()) {
        ++s.failures;
    } else {
        s.map_ms.push_back((mapped - std::atoll(exec_at.c_str())) / 1e6);
        usleep(500 * 1000);
        s.rss_mib.push_back(rss_kib(pid) / 1024.0);
    }
    ignored = write(launch.in_fd, "stop\n", 5);
    await_line(launch.out_fd, pending, "STOPPED", 5000);
}

struct LinkSamples {
    std::vector<double> up_ms, down_ms;
    double cpu_ms = -1;
    long wakeups = -1;  // over the same span
    double clock_cpu_ms = -1;  // the minimal Motif program ticking, same span
    long clock_wakeups = -1;
    int failures = 0;
    std::string why;
};

// Waits for the main window to map and finds the program's pid (t: when
// it mapped), then presses Connect, which spans the window's width at its
// foot. Returns the main window; 0 where it did not map.
Window connect_once_mapped(Display *dpy, Sandbox::Run &run, pid_t &pid, long long &t)
{
    Window main_w = wait_for_map(dpy, 10000, &t);
    pid = main_w ? find_program(run, "dialvane") : -1;
    if (pid < 0)
        return 0;
    usleep(300 * 1000);
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(dpy, main_w, &root, &x, &y, &width, &height, &border, &depth);
    xtest_click_at(dpy, main_w, static_cast<int>(width / 2), static_cast<int>(height) - 18);
    return main_w;
}

// One connection: Connect pressed, the link brought up at a random moment,
// the connected window waited for; in one connection cpu_seconds of it
// measured; the line hung up and the exit waited for.
void link_run(Display *dpy, Sandbox &box, const std::string &dialvane, int cpu_seconds,
              std::mt19937 &rng, LinkSamples &s)
{
    auto fail = [&](const std::string &why, Sandbox::Run &run) {
        ++s.failures;
        s.why = why;
        Finished f = finish(run, 0);
        if (!f.err.empty())
            s.why += " (the program said: " + f.err.substr(0, f.err.find('\n')) + ")";
    };
    drain(dpy);
    Sandbox::Run run = box.start({dialvane}, [] { seed_system_files(); });
    long long t = 0;
    pid_t pid = -1;
    Window main_w = connect_once_mapped(dpy, run, pid, t);
    if (!main_w)
        return fail("the main window did not map", run);
    // The progress dialog maps; then the wait looks at the link once a second.
    long long progress_at = 0;
    if (!wait_for_map(dpy, 5000, &progress_at))
        return fail("Connect did not start the wait (entries not loaded?)", run);
    std::string why;
    pid_t daemon = daemon_moment(box, "ready", 5000, why) >= 0 ? find_daemon(run, 1000) : -1;
    if (daemon < 0)
        return fail("the stand-in pppd did not start: " + why, run);
    std::uniform_int_distribution<int> phase(0, 999);
    usleep(static_cast<useconds_t>(300 + phase(rng)) * 1000);
    drain(dpy);

    kill(daemon, SIGUSR1);
    long long up = daemon_moment(box, "up", 5000, why);
    if (up < 0)
        return fail("the link did not come up: " + why, run);
    long long connected_at = 0;
    if (!wait_for_map(dpy, 5000, &connected_at))
        return fail("the connected window did not map", run);
    s.up_ms.push_back((connected_at - up) / 1e6);

    if (cpu_seconds > 0) {
        // Beside it, over the same span: the minimal Motif program with a
        // label set anew each second.
        drain(dpy);
        Sandbox::Run clock_run = box.start({DIALVANE_BENCH_MINIMAL, "--tick"});
        long long clock_mapped = 0;
        pid_t clock_pid = wait_for_map(dpy, 10000, &clock_mapped)
                              ? find_program(clock_run, "minimal_motif")
                              : -1;
        usleep(1000 * 1000);
        long long before = cpu_ns(pid), clock_before = cpu_ns(clock_pid);
        long woken = wakeups(pid), clock_woken = wakeups(clock_pid);
        sleep(static_cast<unsigned>(cpu_seconds));
        long long after = cpu_ns(pid), clock_after = cpu_ns(clock_pid);
        if (before >= 0 && after >= before && !ended(pid)) {
            s.cpu_ms = (after - before) / 1e6;
            s.wakeups = wakeups(pid) - woken;
        }
        if (clock_pid > 0 && clock_before >= 0 && clock_after >= clock_before) {
            s.clock_cpu_ms = (clock_after - clock_before) / 1e6;
            s.clock_wakeups = wakeups(clock_pid) - clock_woken;
        }
        finish(clock_run, 0);
    } else {
        usleep(static_cast<useconds_t>(1000 + phase(rng)) * 1000);
    }

    kill(daemon, SIGUSR2);
    long long down = daemon_moment(box, "down", 5000, why);
    if (down < 0)
        return fail("the line did not hang up: " + why, run);
    long long deadline = down + 5000000000LL;
    while (!ended(pid) && now_ns() < deadline)
        usleep(500);
    long long gone = now_ns();
    if (!ended(pid))
        return fail("the program did not end when the link went down", run);
    s.down_ms.push_back((gone - down) / 1e6);
    finish(run, 1000);
}

// The redial pause: a busy line with one more attempt due after
// pause_seconds; the CPU time of the program over 5 s of the pause, from
// half a second after its dialog mapped. False when it could not be
// measured (why says what failed).
bool redial_pause_run(Display *dpy, Sandbox &box, const std::string &dialvane, double &cpu_ms,
                      long &woken, std::string &why)
{
    const int pause_seconds = 8;
    drain(dpy);
    Sandbox::Run run = box.start({dialvane, "-xrm", "Dialvane*redialAttempts: 1", "-xrm",
                                  "Dialvane*redialDelay: " + std::to_string(pause_seconds)},
                                 [] { seed_system_files(); });
    auto failed = [&](const std::string &what) {
        why = what;
        finish(run, 0);
        return false;
    };
    long long t = 0;
    pid_t pid = -1;
    if (!connect_once_mapped(dpy, run, pid, t))
        return failed("the main window did not map");
    if (!wait_for_map(dpy, 5000, &t))
        return failed("Connect did not start the wait");
    pid_t daemon = daemon_moment(box, "ready", 5000, why) >= 0 ? find_daemon(run, 1000) : -1;
    if (daemon < 0)
        return failed("the stand-in pppd did not start: " + why);
    drain(dpy);
    kill(daemon, SIGHUP);
    if (daemon_moment(box, "busy", 5000, why) < 0)
        return failed("the stand-in pppd did not report the busy line: " + why);
    // The wait's pass ends, then the pause's own dialog maps.
    if (!wait_for_map(dpy, 5000, &t))
        return failed("the redial pause's dialog did not map");
    usleep(500 * 1000);
    const long long before = cpu_ns(pid);
    const long woken_before = wakeups(pid);
    sleep(5);
    const long long after = cpu_ns(pid);
    if (before < 0 || after < before || ended(pid))
        return failed("the program's CPU time could not be read");
    cpu_ms = (after - before) / 1e6;
    woken = wakeups(pid) - woken_before;
    finish(run, 0);
    return true;
}

std::string machine()
{
    std::string model;
    std::istringstream in(read_text("/proc/cpuinfo"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    utsname u;
    uname(&u);
    long mem_kib = 0;
    std::istringstream mi(read_text("/proc/meminfo"));
    while (std::getline(mi, line))
        if (line.rfind("MemTotal:", 0) == 0)
            mem_kib = std::atol(line.c_str() + 9);
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s, %ld cores, %.0f GiB, Linux %s", model.c_str(),
                  sysconf(_SC_NPROCESSORS_ONLN), mem_kib / 1048576.0, u.release);
    return buf;
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::string(argv[1]) == "--launcher")
        return launcher();
    int runs = 15;
    int link_runs = 10;
    int cpu_seconds = 60;
    bool link = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--link-runs" && i + 1 < argc)
            link_runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--cpu-seconds" && i + 1 < argc)
            cpu_seconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-link")
            link = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--link-runs N] [--cpu-seconds N] [--no-link]\n",
                         argv[0]);
            return 2;
        }
    }
    std::string unavailable = sandbox_unavailable();
    if (!unavailable.empty()) {
        std::fprintf(stderr, "bench: %s\n", unavailable.c_str());
        return 1;
    }

    std::string display = start_private_xvfb();
    Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) {
        std::fprintf(stderr, "bench: cannot open %s\n", display.c_str());
        return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);

    const std::vector<Program> programs = {
        {"dialvane", DIALVANE_BINARY, "dialvane"},
        {"minimal Motif", DIALVANE_BENCH_MINIMAL, "minimal_motif"},
        {"xlogo (bare Xt)", "/usr/bin/xlogo", "xlogo"},
    };
    std::vector<Samples> samples(programs.size());
    Sandbox box;

    std::time_t started = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&started));
    // Other work on the machine shows in every figure; say how much there was.
    std::string load = read_text("/proc/loadavg");
    load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));

    std::string self = "/proc/self/exe";
    char exe[4096] = {};
    if (readlink(self.c_str(), exe, sizeof exe - 1) <= 0)
        return 1;
    Sandbox::Run launch = box.start({exe, "--launcher"}, [] { seed_system_files(); });
    std::string pending;
    // A warm-up run of each, not counted: the first start pays for the file
    // cache and the server's fonts.
    {
        Samples ignored;
        for (const auto &p : programs)
            start_up_run(dpy, launch, pending, p, ignored);
    }
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < programs.size(); ++i)
            start_up_run(dpy, launch, pending, programs[i], samples[i]);
    finish(launch, 0);

    // Every row is measured, or the whole run counts as failed.
    bool all_measured = true;
    auto figure = [&](const std::vector<double> &v, int decimals, const char *unit) {
        if (v.empty()) {
            all_measured = false;
            return std::string("not measured");
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f %s", decimals, median(v), unit);
        return std::string(buf);
    };

    std::printf("Date: %s  \nMachine: %s  \nLoad average at the start: %s  \n"
                "Display: Xvfb 1024x768x24, no window manager\n\n",
                date, machine().c_str(), load.c_str());
    std::printf("### Start-up (%d runs each, alternating; medians)\n\n", runs);
    std::printf("| program | exec to main window mapped | resident memory | runs (failed) |\n");
    std::printf("| --- | ---: | ---: | ---: |\n");
    for (size_t i = 0; i < programs.size(); ++i) {
        std::printf("| %s | %s | %s | %zu (%d) |\n", programs[i].label.c_str(),
                    figure(samples[i].map_ms, 1, "ms").c_str(),
                    figure(samples[i].rss_mib, 1, "MiB").c_str(), samples[i].map_ms.size(),
                    samples[i].failures);
        if (samples[i].failures)
            all_measured = false;
    }
    double map_ratio = median(samples[0].map_ms) / median(samples[1].map_ms);
    double rss_ratio = median(samples[0].rss_mib) / median(samples[1].rss_mib);
    std::printf("\n| ratio | map time | memory |\n| --- | ---: | ---: |\n");
    std::printf("| dialvane / minimal Motif | %.2f | %.2f |\n", map_ratio, rss_ratio);
    std::printf("| dialvane / xlogo | %.2f | %.2f |\n",
                median(samples[0].map_ms) / median(samples[2].map_ms),
                median(samples[0].rss_mib) / median(samples[2].rss_mib));
    std::printf("\nTargets: map time at most 1.5 x the minimal Motif program: %s (%.2f); "
                "memory at most 1.3 x: %s (%.2f)\n",
                verdict(map_ratio <= 1.5), map_ratio, verdict(rss_ratio <= 1.3), rss_ratio);
    std::fflush(stdout);

    if (!link) {
        XCloseDisplay(dpy);
        return all_measured ? 0 : 1;
    }
    LinkSamples ls;
    std::mt19937 rng(static_cast<unsigned>(started));
    for (int r = 0; r < link_runs; ++r)
        link_run(dpy, box, DIALVANE_BINARY, r == 0 ? cpu_seconds : 0, rng, ls);
    auto max_of = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf("\n### Connected window (%d connections; the link brought up and hung up at "
                "random moments)\n\n", link_runs);
    std::printf("| measure | median | max | target |\n| --- | ---: | ---: | --- |\n");
    std::printf("| link up (ppp0 addressed, marker made) to connected window mapped | %s | %.0f ms "
                "| <= 1100 ms: %s |\n",
                figure(ls.up_ms, 0, "ms").c_str(), max_of(ls.up_ms),
                verdict(!ls.up_ms.empty() && max_of(ls.up_ms) <= 1100));
    std::printf("| line hung up (ppp0 and marker gone) to program ended | %s | %.0f ms "
                "| <= 1100 ms: %s |\n",
                figure(ls.down_ms, 0, "ms").c_str(), max_of(ls.down_ms),
                verdict(!ls.down_ms.empty() && max_of(ls.down_ms) <= 1100));
    // The target is 20 ms a minute; a shorter span gets its share.
    const double cpu_target = 20.0 * cpu_seconds / 60;
    if (ls.cpu_ms >= 0)
        std::printf("| CPU time over %d s connected (%ld wake-ups) | %.1f ms | | <= %.1f ms: %s |\n",
                    cpu_seconds, ls.wakeups, ls.cpu_ms, cpu_target, verdict(ls.cpu_ms <= cpu_target));
    else
        std::printf("| CPU time over %d s connected | not measured | | |\n", cpu_seconds);
    if (ls.clock_cpu_ms >= 0)
        std::printf("| for comparison: minimal Motif with a one-second label tick, same %d s "
                    "(%ld wake-ups) | %.1f ms | | |\n",
                    cpu_seconds, ls.clock_wakeups, ls.clock_cpu_ms);
    else
        std::printf("| for comparison: minimal Motif with a one-second label tick | not measured "
                    "| | |\n");
    if (ls.cpu_ms < 0 || ls.clock_cpu_ms < 0)
        all_measured = false;
    auto list = [](const std::vector<double> &v) {
        std::string out;
        for (double x : v)
            out += (out.empty() ? "" : ", ") + std::to_string(static_cast<int>(x + 0.5));
        return out;
    };
    std::printf("\nEach connection, in ms: up %s; down %s\n", list(ls.up_ms).c_str(),
                list(ls.down_ms).c_str());
    if (ls.failures) {
        std::printf("\n%d connection(s) failed; last: %s\n", ls.failures, ls.why.c_str());
        all_measured = false;
    }

    double pause_cpu_ms = -1;
    long pause_wakeups = -1;
    std::string pause_why;
    std::printf("\n### Redial pause (a busy line, one more attempt due after 8 s)\n\n");
    std::printf("| measure | value | target |\n| --- | ---: | --- |\n");
    if (redial_pause_run(dpy, box, DIALVANE_BINARY, pause_cpu_ms, pause_wakeups, pause_why))
        std::printf("| CPU time over 5 s of the pause (%ld wake-ups) | %.1f ms | <= 25 ms: %s |\n",
                    pause_wakeups, pause_cpu_ms, verdict(pause_cpu_ms <= 25));
    else {
        std::printf("| CPU time over 5 s of the pause | not measured (%s) | |\n",
                    pause_why.c_str());
        all_measured = false;
    }
    XCloseDisplay(dpy);
    return all_measured ? 0 : 1;
}
