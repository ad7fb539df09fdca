// The put-back with no window: pppd runs it as the link's ip-down script,
// and the boot unit before the network comes up. Nothing here needs X.
#include "link/link.h"

#include "report/report.h"
#include "system_files/system_files.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

int run_put_back(int argc, char **argv)
{
    pid_t holder = 0;
    const bool program_running = program_lock_held(holder);
    if (argc > 1) {
        // pppd's ip-down: the link has ended. A Dialvane that still runs
        // puts back itself once it sees the end, and says on its standard
        // error what it found; with none, this does.
        if (!program_running)
            put_back_system_files();
        // Then the machine's own ip-down, as pppd would have run it, with
        // its arguments and environment: every ip-down.d hook still runs.
        const std::string machine = machine_ip_down_path();
        std::vector<char *> args = {const_cast<char *>(machine.c_str())};
        for (int i = 1; i < argc; i++)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(machine.c_str(), args.data());
        if (errno == ENOENT)
            return 0;  // the machine has none
        report_error(machine, errno);
        return 1;
    }
    // At boot, or by hand: never under a live call.
    if (program_running) {
        report_message("dialvane-put-back", "Dialvane is running (pid " + std::to_string(holder) +
                                                "): it puts the files back itself");
        return 0;
    }
    if (link_marker_exists()) {
        report_message("dialvane-put-back",
                       file_link_marker + " exists: a link is up, and the files stay");
        return 0;
    }
    return put_back_system_files() ? 0 : 1;
}
