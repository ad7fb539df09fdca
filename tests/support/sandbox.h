// Whole-program tests run the real binary as root inside a private mount
// namespace whose /etc and /run (and any further folders asked for) are
// overlays on throw-away folders: the program reads and writes the real
// paths while the machine's own files stay untouched. The child proves it is
// inside before it runs anything, and refuses otherwise.
#pragma once

#include "tempdir.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct Sandbox {
    TempDir dir;
    std::vector<std::string> overlaid;  // the folders overlaid, "/etc" and "/run" first

    explicit Sandbox(std::vector<std::string> extra = {});

    // Where what the program wrote under folder (such as "/etc") lands.
    std::string upper(const std::string &folder) const;

    // The result of a program run in the sandbox.
    struct Run {
        pid_t pid = -1;
        int out_fd = -1;  // the program's standard output, read end
        int err_fd = -1;  // the program's standard error, read end
        int in_fd = -1;   // the program's standard input, write end
    };

    // Starts argv[0] (a path) with argv inside the namespace. prepare runs
    // inside, after the overlays are in place and before the program starts
    // (seed files, remove files, create the link marker). env entries are
    // added to the environment.
    Run start(const std::vector<std::string> &argv,
              const std::function<void()> &prepare = {},
              const std::vector<std::string> &env = {});
};

// Whether whole-program tests can run here (root, overlays in namespaces).
// Returns an empty string when they can, else the reason.
std::string sandbox_unavailable();

// Reads everything from fd until end of file (closes it).
std::string read_all(int fd);
// Waits for pid for at most ms; returns its wait status, or -1 on time-out.
int wait_exit(pid_t pid, int ms);
// Runs a whole program run to its end (ms at most) and collects the output.
struct Finished {
    int status = -1;
    std::string out, err;
};
Finished finish(Sandbox::Run run, int ms = 10000);
