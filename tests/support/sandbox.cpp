#include "sandbox.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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

ino_t namespace_inode(pid_t pid)
{
    struct stat st;
    std::string path = "/proc/" + std::to_string(pid) + "/ns/mnt";
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

// Inside the child: makes the namespace and the overlays, then proves that
// writes under each folder land in its throw-away upper folder.
void enter_sandbox(const Sandbox &box, ino_t outer_ns)
{
    if (geteuid() != 0)
        refuse("not root");
    if (unshare(CLONE_NEWNS) != 0)
        refuse(std::string("unshare: ") + std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        refuse(std::string("private mounts: ") + std::strerror(errno));
    for (const auto &folder : box.overlaid) {
        std::string upper = box.upper(folder);
        std::string work = box.dir / ("work_" + slug(folder));
        std::string options = "lowerdir=" + folder + ",upperdir=" + upper + ",workdir=" + work;
        if (mount("overlay", folder.c_str(), "overlay", 0, options.c_str()) != 0)
            refuse("overlay on " + folder + ": " + std::strerror(errno));
    }
    if (namespace_inode(getpid()) == outer_ns || outer_ns == 0)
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

} // namespace

Sandbox::Sandbox(std::vector<std::string> extra)
{
    overlaid = {"/etc", "/run"};
    for (auto &f : extra)
        overlaid.push_back(f);
    for (const auto &folder : overlaid) {
        mkdir(upper(folder).c_str(), 0755);
        mkdir((dir / ("work_" + slug(folder))).c_str(), 0755);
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
    int out[2], err[2], in[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    ino_t outer_ns = namespace_inode(getpid());
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        setpgid(0, 0);
        enter_sandbox(*this, outer_ns);
        if (prepare)
            prepare();
        for (const auto &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        refuse("exec " + argv[0] + ": " + std::strerror(errno));
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    Run run;
    run.pid = pid;
    run.out_fd = out[0];
    run.err_fd = err[0];
    run.in_fd = in[1];
    return run;
}

std::string sandbox_unavailable()
{
    if (geteuid() != 0)
        return "whole-program tests need root (private mount namespaces and overlays)";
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

Finished finish(Sandbox::Run run, int ms)
{
    Finished f;
    f.status = wait_exit(run.pid, ms);
    if (f.status == -1) {
        kill(-run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
    }
    if (run.in_fd >= 0)
        close(run.in_fd);
    // The pipes may be held open by leftover children; read what is there.
    for (int *fd : {&run.out_fd, &run.err_fd}) {
        fcntl(*fd, F_SETFL, O_NONBLOCK);
        std::string &s = fd == &run.out_fd ? f.out : f.err;
        char buf[4096];
        ssize_t n;
        while ((n = read(*fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<size_t>(n));
        close(*fd);
    }
    return f;
}
