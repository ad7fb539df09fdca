#include "link/link.h"

#include <cstdio>
#include <unistd.h>

std::string file_link_marker = "/var/run/ppp0.pid";

bool link_marker_exists()
{
    return access(file_link_marker.c_str(), F_OK) == 0;
}

void report_link_marker()
{
    std::printf("\n%s exists.\n", file_link_marker.c_str());
    std::printf("Another pppd might be running.\n");
    std::fflush(stdout);
}

// Filled in with link control.
pid_t start_daemon(const std::string &) { return -1; }
void wait_for_child(pid_t) {}
bool stop_dialers() { return true; }
bool start_stop_script(const std::string &) { return false; }
