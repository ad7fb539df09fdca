// How light dialvane is. Run by scripts/bench.sh; prints Markdown tables.
//
// 1. Start-up: the time from exec to the main window mapped, and the resident
//    memory once it is up, for dialvane, for a minimal one-label Motif program
//    and for xlogo (bare Xt), run in turns, several times each.
// 2. The connected window: CPU time used over 60 s, the delay from the link
//    marker's appearance to the connected window mapped, and from its removal
//    to the program's exit.
//
// Every program runs inside the sandbox of the whole-program tests (private
// mount and PID namespaces, throw-away /etc and /run), all three alike, on a
// private Xvfb. dialvane finds seeded system files there and a stand-in pppd
// that only ends; the link marker is made and removed by this program.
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
#include <functional>
#include <map>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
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

// A moment stamped by a child in the sandbox, read here.
long long *stamp_ns;

struct Program {
    std::string label;
    std::string path;
    std::string comm;  // its command name, to find it among the run's processes
};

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

// In the sandbox: the files of a last connection attempt, and a daemon
// directory whose pppd only ends (the link marker is made from outside).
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
    write_text("/run/bench-ppp/pppd", "#!/bin/sh\nexit 0\n", 0755);
    write_text("/run/bench-ppp/ppp-off", "#!/bin/sh\nrm -f /var/run/ppp0.pid\n", 0755);
    unlink("/run/ppp0.pid");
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
    for (int tries = 0; tries < 200; ++tries) {
        for (pid_t p : descendants(run.pid))
            if (comm_of(p) == comm)
                return p;
        usleep(5000);
    }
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

// Runs fn in a child that has joined pid's mount namespace. The time fn
// reports through the shared word is returned (-1 on failure).
long long in_namespace_of(pid_t pid, const std::function<void()> &fn)
{
    *stamp_ns = -1;
    pid_t child = fork();
    if (child == 0) {
        int fd = open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY);
        if (fd < 0 || setns(fd, CLONE_NEWNS) != 0)
            _exit(1);
        fn();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? *stamp_ns : -1;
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
    long wakeups = -1;  // over the same 60 s
    double clock_cpu_ms = -1;  // the minimal Motif program ticking, same 60 s
    long clock_wakeups = -1;
    int failures = 0;
    std::string why;
};

// One connection: Connect pressed, the marker made at a random moment, the
// connected window waited for; optionally 60 s of it measured; the marker
// removed and the exit waited for.
void link_run(Display *dpy, Sandbox &box, const std::string &dialvane, bool measure_cpu,
              std::mt19937 &rng, LinkSamples &s)
{
    auto fail = [&](const std::string &why, Sandbox::Run &run) {
        ++s.failures;
        s.why = why;
        finish(run, 0);
    };
    drain(dpy);
    Sandbox::Run run = box.start({dialvane}, [] { seed_system_files(); });
    long long t = 0;
    Window main_w = wait_for_map(dpy, 10000, &t);
    pid_t pid = main_w ? find_program(run, "dialvane") : -1;
    if (pid < 0)
        return fail("the main window did not map", run);
    usleep(300 * 1000);

    // Connect spans the window's width at its foot.
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(dpy, main_w, &root, &x, &y, &width, &height, &border, &depth);
    xtest_click_at(dpy, main_w, static_cast<int>(width / 2), static_cast<int>(height) - 18);
    // The progress dialog maps; then the wait passes once a second.
    long long progress_at = 0;
    if (!wait_for_map(dpy, 5000, &progress_at))
        return fail("Connect did not start the wait (entries not loaded?)", run);
    std::uniform_int_distribution<int> phase(0, 999);
    usleep(static_cast<useconds_t>(300 + phase(rng)) * 1000);
    drain(dpy);

    long long made = in_namespace_of(pid, [] {
        write_text("/run/ppp0.pid", "1\n", 0644);
        *stamp_ns = now_ns();
    });
    if (made < 0)
        return fail("could not make the link marker", run);
    long long connected_at = 0;
    if (!wait_for_map(dpy, 5000, &connected_at))
        return fail("the connected window did not map", run);
    s.up_ms.push_back((connected_at - made) / 1e6);

    if (measure_cpu) {
        // Beside it, over the same minute: the minimal Motif program with a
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
        sleep(60);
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

    long long removed = in_namespace_of(pid, [] {
        unlink("/run/ppp0.pid");
        *stamp_ns = now_ns();
    });
    if (removed < 0)
        return fail("could not remove the link marker", run);
    long long deadline = removed + 5000000000LL;
    while (!ended(pid) && now_ns() < deadline)
        usleep(500);
    long long gone = now_ns();
    if (!ended(pid))
        return fail("the program did not end when the marker went", run);
    s.down_ms.push_back((gone - removed) / 1e6);
    finish(run, 1000);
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
    bool link = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--link-runs" && i + 1 < argc)
            link_runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-link")
            link = false;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--link-runs N] [--no-link]\n", argv[0]);
            return 2;
        }
    }
    std::string unavailable = sandbox_unavailable();
    if (!unavailable.empty()) {
        std::fprintf(stderr, "bench: %s\n", unavailable.c_str());
        return 1;
    }
    void *shared = mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 1;
    stamp_ns = static_cast<long long *>(shared);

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

    std::printf("Date: %s  \nMachine: %s  \nLoad average at the start: %s  \n"
                "Display: Xvfb 1024x768x24, no window manager\n\n",
                date, machine().c_str(), load.c_str());
    std::printf("### Start-up (%d runs each, alternating; medians)\n\n", runs);
    std::printf("| program | exec to main window mapped | resident memory | runs (failed) |\n");
    std::printf("| --- | ---: | ---: | ---: |\n");
    for (size_t i = 0; i < programs.size(); ++i)
        std::printf("| %s | %.1f ms | %.1f MiB | %zu (%d) |\n", programs[i].label.c_str(),
                    median(samples[i].map_ms), median(samples[i].rss_mib),
                    samples[i].map_ms.size(), samples[i].failures);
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

    if (!link)
        return 0;
    LinkSamples ls;
    std::mt19937 rng(static_cast<unsigned>(started));
    for (int r = 0; r < link_runs; ++r)
        link_run(dpy, box, DIALVANE_BINARY, r == 0, rng, ls);
    auto max_of = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf("\n### Connected window (%d connections; the marker made and removed at "
                "random moments)\n\n", link_runs);
    std::printf("| measure | median | max | target |\n| --- | ---: | ---: | --- |\n");
    std::printf("| marker made to connected window mapped | %.0f ms | %.0f ms | <= 1100 ms: %s |\n",
                median(ls.up_ms), max_of(ls.up_ms), verdict(!ls.up_ms.empty() && max_of(ls.up_ms) <= 1100));
    std::printf("| marker removed to program ended | %.0f ms | %.0f ms | <= 1100 ms: %s |\n",
                median(ls.down_ms), max_of(ls.down_ms),
                verdict(!ls.down_ms.empty() && max_of(ls.down_ms) <= 1100));
    if (ls.cpu_ms >= 0)
        std::printf("| CPU time over 60 s connected (%ld wake-ups) | %.1f ms | | <= 20 ms: %s |\n",
                    ls.wakeups, ls.cpu_ms, verdict(ls.cpu_ms <= 20));
    else
        std::printf("| CPU time over 60 s connected | not measured | | |\n");
    if (ls.clock_cpu_ms >= 0)
        std::printf("| for comparison: minimal Motif with a one-second label tick, same 60 s "
                    "(%ld wake-ups) | %.1f ms | | |\n",
                    ls.clock_wakeups, ls.clock_cpu_ms);
    auto list = [](const std::vector<double> &v) {
        std::string out;
        for (double x : v)
            out += (out.empty() ? "" : ", ") + std::to_string(static_cast<int>(x + 0.5));
        return out;
    };
    std::printf("\nEach connection, in ms: up %s; down %s\n", list(ls.up_ms).c_str(),
                list(ls.down_ms).c_str());
    if (ls.failures)
        std::printf("\n%d connection(s) failed; last: %s\n", ls.failures, ls.why.c_str());
    XCloseDisplay(dpy);
    return 0;
}
