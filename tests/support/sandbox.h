// Whole-program tests run the real binary as root inside a private mount
// namespace whose /etc, /run, /dev and /var (and any further folders asked for) are
// overlays on throw-away folders (a serial device can be made in /dev), and
// a network namespace of its own (with no interface but lo, where the
// simulated ISP makes ppp0): the program reads and writes the real
// paths while the machine's own files stay untouched. The run also has a
// PID namespace of its own with a fresh /proc: the program and everything it
// starts see, and can signal, only the processes of this run. A small init
// (pid 1 inside) starts the program, reaps every orphan (a daemon, a hung
// script) and reports the program's exit status the moment it ends. The
// sandbox proves it is inside before it runs anything, and refuses otherwise.
#pragma once

#include "tempdir.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Sandbox {
    TempDir dir;
    std::vector<std::string> overlaid;  // the folders overlaid, "/etc", "/run", "/dev" and "/var" first

    explicit Sandbox(std::vector<std::string> extra = {});
    // Ends every run of this sandbox that is still going (everything in its
    // namespaces) before the throw-away folders are removed.
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Where what the program wrote under folder (such as "/etc") lands.
    std::string upper(const std::string &folder) const;

    // One program run in the sandbox.
    struct Run {
        pid_t pid = -1;          // the run's own process (a child of the test)
        int out_fd = -1;         // the program's standard output, read end
        int err_fd = -1;         // the program's standard error, read end
        int in_fd = -1;          // the program's standard input, write end
        pid_t program_pid = -1;  // the program as the test sees it; -1 if refused
        pid_t init_pid = -1;     // the namespace's init as the test sees it
    };

    // Starts argv[0] (a path) with argv inside the namespaces. prepare runs
    // inside (in the init, after the overlays and the fresh /proc are in
    // place, before the program starts): seed files, remove files, start
    // bystander processes. env entries are added to the program's
    // environment. Returns once the program has been started (or refused).
    Run start(const std::vector<std::string> &argv,
              const std::function<void()> &prepare = {},
              const std::vector<std::string> &env = {});

  private:
    std::vector<pid_t> runs_;
};

// Whether whole-program tests can run here (root, overlays in namespaces).
// Returns an empty string when they can, else the reason.
std::string sandbox_unavailable();

// Reads everything from fd until end of file (closes it).
std::string read_all(int fd);
// Waits for pid for at most ms; returns its wait status, or -1 on time-out.
// For the pid of a sandbox run it is the program's wait status, reported by
// the run's init the moment the program ends; a refused run gives exit 125.
int wait_exit(pid_t pid, int ms);
int wait_exit(const Sandbox::Run &run, int ms);
// Ends a run: everything still alive in its namespaces is killed and gone
// when this returns. Safe to call more than once.
void end_run(const Sandbox::Run &run);
// Runs a whole program run to its end (ms at most; killed after that), ends
// the run and collects the output.
struct Finished {
    int status = -1;
    std::string out, err;
};
Finished finish(Sandbox::Run run, int ms = 10000);

// A process of a run, as the test sees it.
struct SandboxProcess {
    pid_t pid = -1;   // in the test's PID namespace
    pid_t ppid = -1;  // in the test's PID namespace (0 if outside the view)
    char state = '?'; // as in /proc/PID/stat: R, S, Z ...
    std::string comm; // the command name
    std::string cmdline;  // the arguments joined by blanks
};
// Every process of the run's PID namespace but its init.
std::vector<SandboxProcess> sandbox_processes(const Sandbox::Run &run);
// The number of open file descriptors of a process (-1 if it is gone).
int open_fd_count(pid_t pid);
// Runs fn in a child process that has joined the mount namespace of the run,
// so that it sees /etc and /run as the program does (create or remove files
// there while the program runs). Returns fn's success.
bool run_inside(const Sandbox::Run &run, const std::function<bool()> &fn);
