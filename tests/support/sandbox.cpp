#include "sandbox.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// How a run is put together:
//
//   test --fork--> run process (Run::pid): new session, new mount and PID
//                  namespaces, overlays, then
//        --fork--> init (pid 1 inside): fresh /proc, prepare, then
//        --fork--> the program (pid 2 or later inside)
//
// The init sends the test, over a socket pair with SO_PASSCRED, "init" and
// "start" (whose credentials carry its own and the program's pid, which the
// kernel translates into the test's PID namespace), and "exit STATUS" the
// moment the program ends. It goes on reaping orphans until the run process
// kills it on SIGTERM; when the init of a PID namespace dies the kernel kills
// everything in it, and the run process ends only once all of that is gone.

namespace {

[[noreturn]] void refuse(const std::string &why)
{
    std::string line = "sandbox: refusing to run the program: " + why + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
    _exit(125);
}

std::string slug(const std::string &folder)
{
    std::string s = folder.substr(1);
    for (char &c : s)
        if (c == '/')
            c = '_';
    return s;
}

ino_t namespace_inode(pid_t pid, const char *kind)
{
    struct stat st;
    std::string path = "/proc/" + std::to_string(pid) + "/ns/" + kind;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// In the run process: makes the namespaces and the overlays, then proves
// that writes under each folder land in its throw-away upper folder.
void enter_sandbox(const Sandbox &box, ino_t outer_mnt)
{
    if (geteuid() != 0)
        refuse("not root");
    if (unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWNET) != 0)
        refuse(std::string("unshare: ") + std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        refuse(std::string("private mounts: ") + std::strerror(errno));
    for (const auto &folder : box.overlaid) {
        std::string upper = box.upper(folder);
        std::string work = box.dir / ("work_" + slug(folder));
        std::string options = "lowerdir=" + folder + ",upperdir=" + upper + ",workdir=" + work;
        // An overlay shows none of the mounts below its folder: the
        // terminals' /dev/pts is put back on top of the overlaid /dev.
        std::string pts = box.dir / "pts";
        const bool dev = folder == "/dev";
        if (dev && ((mkdir(pts.c_str(), 0755) != 0 && errno != EEXIST) ||
                    mount("/dev/pts", pts.c_str(), nullptr, MS_BIND, nullptr) != 0))
            refuse(std::string("keeping /dev/pts: ") + std::strerror(errno));
        if (mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0)
            refuse("overlay on " + folder + ": " + std::strerror(errno));
        if (dev && mount(pts.c_str(), "/dev/pts", nullptr, MS_MOVE, nullptr) != 0)
            refuse(std::string("/dev/pts back: ") + std::strerror(errno));
    }
    if (namespace_inode(getpid(), "mnt") == outer_mnt || outer_mnt == 0)
        refuse("not in a mount namespace of its own");
    for (const auto &folder : box.overlaid) {
        struct statfs fs;
        if (statfs(folder.c_str(), &fs) != 0 || fs.f_type != OVERLAYFS_SUPER_MAGIC)
            refuse(folder + " is not an overlay");
        std::string probe = folder + "/.dialvane-sandbox-probe";
        int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            refuse("cannot write under " + folder);
        close(fd);
        bool landed = access((box.upper(folder) + "/.dialvane-sandbox-probe").c_str(), F_OK) == 0;
        unlink(probe.c_str());
        if (!landed)
            refuse("writes under " + folder + " do not land in the throw-away folder");
    }
}

// Sends text, with credentials naming pid (0: the sender itself).
bool send_message(int fd, const std::string &text, pid_t pid = 0)
{
    struct iovec iov;
    iov.iov_base = const_cast<char *>(text.data());
    iov.iov_len = text.size();
    struct msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
    if (pid > 0) {
        std::memset(control, 0, sizeof control);
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_CREDENTIALS;
        c->cmsg_len = CMSG_LEN(sizeof(struct ucred));
        struct ucred cred{pid, getuid(), getgid()};
        std::memcpy(CMSG_DATA(c), &cred, sizeof cred);
    }
    ssize_t n;
    do
        n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size());
}

// Receives one message; false at end of file. pid gets the credentials'
// process id as this process sees it.
bool receive_message(int fd, std::string &text, pid_t &pid)
{
    char buf[256];
    struct iovec iov{buf, sizeof buf};
    struct msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(fd, &msg, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    text.assign(buf, static_cast<size_t>(n));
    pid = -1;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            struct ucred cred;
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            pid = cred.pid;
        }
    }
    return true;
}

volatile pid_t init_inside = 0;

void kill_init(int)
{
    if (init_inside > 0)
        kill(init_inside, SIGKILL);
}

// The init of the run's PID namespace: never returns.
[[noreturn]] void run_init(int status_fd, const std::vector<std::string> &argv,
                           const std::function<void()> &prepare,
                           const std::vector<std::string> &env)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    if (getpid() != 1)
        refuse("not the first process of a PID namespace of its own");
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        refuse(std::string("mount /proc: ") + std::strerror(errno));
    char self[32] = {};
    if (readlink("/proc/self", self, sizeof self - 1) <= 0 || std::string(self) != "1")
        refuse("/proc does not show the run's own processes");
    send_message(status_fd, "init");
    if (prepare) {
        try {
            prepare();
        } catch (const std::exception &e) {
            refuse(std::string("preparing: ") + e.what());
        } catch (...) {
            refuse("preparing failed");
        }
    }
    pid_t program = fork();
    if (program < 0)
        refuse("fork failed");
    if (program == 0) {
        for (const auto &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        refuse("exec " + argv[0] + ": " + std::strerror(errno));
    }
    send_message(status_fd, "start", program);
    // Orphans (a daemon, a script that hangs) come here; reap them all.
    for (;;) {
        int status = 0;
        pid_t r = waitpid(-1, &status, 0);
        if (r == program)
            send_message(status_fd, "exit " + std::to_string(status));
        else if (r < 0 && errno == ECHILD)
            pause();
    }
}

struct RunState {
    int status_fd = -1;
    int status = -1;  // the program's wait status once known
    bool reported = false;
    bool ended = false;
};

std::map<pid_t, RunState> &runs()
{
    static std::map<pid_t, RunState> all;
    return all;
}

// Reads the status channel for at most ms; true once the status is known.
bool collect_status(pid_t pid, RunState &r, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!r.reported) {
        if (r.status_fd < 0) {
            // The channel closed without a status: the run refused or died.
            int status = 0;
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                r.status = status;
                r.reported = true;
                r.ended = true;
                break;
            }
            if (w < 0) {
                r.status = -1;
                r.reported = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        struct pollfd p{r.status_fd, POLLIN, 0};
        int n = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        std::string text;
        pid_t from = -1;
        if (!receive_message(r.status_fd, text, from)) {
            close(r.status_fd);
            r.status_fd = -1;
            continue;
        }
        if (text.compare(0, 5, "exit ") == 0) {
            r.status = std::stoi(text.substr(5));
            r.reported = true;
        }
    }
    return true;
}

} // namespace

Sandbox::Sandbox(std::vector<std::string> extra)
{
    // /var too: the program keeps its record of the files it wrote there.
    overlaid = {"/etc", "/run", "/dev", "/var"};
    for (auto &f : extra)
        if (std::find(overlaid.begin(), overlaid.end(), f) == overlaid.end())
            overlaid.push_back(f);
    for (const auto &folder : overlaid) {
        mkdir(upper(folder).c_str(), 0755);
        mkdir((dir / ("work_" + slug(folder))).c_str(), 0755);
    }
}

Sandbox::~Sandbox()
{
    for (pid_t pid : runs_) {
        Run run;
        run.pid = pid;
        end_run(run);
    }
}

std::string Sandbox::upper(const std::string &folder) const
{
    return dir / ("upper_" + slug(folder));
}

Sandbox::Run Sandbox::start(const std::vector<std::string> &argv,
                            const std::function<void()> &prepare,
                            const std::vector<std::string> &env)
{
    int out[2], err[2], in[2], status[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, status) != 0)
        throw std::runtime_error("socketpair failed");
    int on = 1;
    setsockopt(status[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    ino_t outer_mnt = namespace_inode(getpid(), "mnt");
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(125);
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Nothing of the test's own (its pipe ends, its X connection) stays
        // open in the run: the status channel becomes fd 3.
        dup2(status[1], 3);
        close_range(4, ~0U, 0);
        status[1] = 3;
        enter_sandbox(*this, outer_mnt);
        signal(SIGTERM, kill_init);
        pid_t init = fork();
        if (init < 0)
            refuse("fork failed");
        if (init == 0)
            run_init(status[1], argv, prepare, env);
        init_inside = init;
        close(status[1]);
        int st = 0;
        while (waitpid(init, &st, 0) < 0 && errno == EINTR)
            ;
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    close(status[1]);
    Run run;
    run.pid = pid;
    run.out_fd = out[0];
    run.err_fd = err[0];
    run.in_fd = in[1];
    runs_.push_back(pid);
    RunState state;
    state.status_fd = status[0];
    // Up to "start": the init's and the program's ids.
    for (;;) {
        std::string text;
        pid_t from = -1;
        if (!receive_message(state.status_fd, text, from)) {
            close(state.status_fd);
            state.status_fd = -1;
            break;
        }
        if (text == "init")
            run.init_pid = from;
        if (text == "start") {
            run.program_pid = from;
            break;
        }
    }
    runs()[pid] = state;
    return run;
}

std::string sandbox_unavailable()
{
    if (geteuid() != 0)
        return "whole-program tests need root (private mount and PID namespaces, overlays)";
    return "";
}

std::string read_all(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

int wait_exit(pid_t pid, int ms)
{
    auto it = runs().find(pid);
    if (it != runs().end())
        return collect_status(pid, it->second, ms) ? it->second.status : -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int wait_exit(const Sandbox::Run &run, int ms)
{
    return wait_exit(run.pid, ms);
}

void end_run(const Sandbox::Run &run)
{
    auto it = runs().find(run.pid);
    if (it == runs().end() || it->second.ended)
        return;
    RunState &r = it->second;
    // The run process kills the init, and the kernel everything else; the
    // run process is reaped only once all of it is gone.
    kill(run.pid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pid_t w = waitpid(run.pid, &status, WNOHANG);
        if (w == run.pid || w < 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.ended = true;
    if (r.status_fd >= 0) {
        // A status sent just before the end is still in the channel.
        collect_status(run.pid, r, 0);
        if (r.status_fd >= 0)
            close(r.status_fd);
        r.status_fd = -1;
    }
    if (!r.reported) {
        r.reported = true;
        r.status = -1;
    }
}

Finished finish(Sandbox::Run run, int ms)
{
    Finished f;
    f.status = wait_exit(run, ms);
    end_run(run);
    if (run.in_fd >= 0)
        close(run.in_fd);
    // Everything of the run has ended: its pipes are at end of file.
    f.out = read_all(run.out_fd);
    f.err = read_all(run.err_fd);
    return f;
}

namespace {

std::string read_proc(pid_t pid, const char *what)
{
    std::string path = "/proc/" + std::to_string(pid) + "/" + what;
    return read_file(path);
}

} // namespace

std::vector<SandboxProcess> sandbox_processes(const Sandbox::Run &run)
{
    std::vector<SandboxProcess> out;
    if (run.init_pid <= 0)
        return out;
    ino_t ns = namespace_inode(run.init_pid, "pid");
    if (ns == 0)
        return out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (struct dirent *e = readdir(d)) {
        char *end = nullptr;
        long n = std::strtol(e->d_name, &end, 10);
        if (n <= 0 || *end)
            continue;
        pid_t pid = static_cast<pid_t>(n);
        if (pid == run.init_pid || namespace_inode(pid, "pid") != ns)
            continue;
        std::string stat = read_proc(pid, "stat");
        auto open_paren = stat.find('(');
        auto close_paren = stat.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos ||
            close_paren + 4 > stat.size())
            continue;
        SandboxProcess p;
        p.pid = pid;
        p.comm = stat.substr(open_paren + 1, close_paren - open_paren - 1);
        p.state = stat[close_paren + 2];
        p.ppid = static_cast<pid_t>(std::strtol(stat.c_str() + close_paren + 4, nullptr, 10));
        std::string cmdline = read_proc(pid, "cmdline");
        for (char &c : cmdline)
            if (c == '\0')
                c = ' ';
        while (!cmdline.empty() && cmdline.back() == ' ')
            cmdline.pop_back();
        p.cmdline = cmdline;
        out.push_back(p);
    }
    closedir(d);
    return out;
}

int open_fd_count(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(path.c_str());
    if (!d)
        return -1;
    int count = 0;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            count++;
    closedir(d);
    return count;
}

bool run_inside(const Sandbox::Run &run, const std::function<bool()> &fn)
{
    if (run.init_pid <= 0)
        return false;
    std::string path = "/proc/" + std::to_string(run.init_pid) + "/ns/mnt";
    int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(ns);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (setns(ns, CLONE_NEWNS) != 0)
            _exit(2);
        bool ok = false;
        try {
            ok = fn();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    close(ns);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
