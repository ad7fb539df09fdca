// What the program gives the PPP daemon and its companions, and what it
// expects of them. Nothing here needs X.
#pragma once

#include <string>
#include <sys/types.h>

// "/var/run/ppp0.pid": only whether it exists is ever tested.
extern std::string file_link_marker;
// "/proc": where the running processes are listed.
extern std::string file_proc;
// When the latest start_daemon made its child, in clock ticks since boot
// (the unit of the start times in /proc/PID/stat).
extern unsigned long long daemon_start_ticks;

bool link_marker_exists();
// Prints the two lines that say a link is up already.
void report_link_marker();

// Starts path as a child with one empty argument and the program's own
// environment, and notes its start time in daemon_start_ticks. Returns the
// child's id, or -1 when no child could be made. A child that cannot execute
// path reports "exec: ..." and ends with 1.
pid_t start_daemon(const std::string &path);
// Waits for children, reaping any other that ends first, until pid has ended.
void wait_for_child(pid_t pid);
// Sends SIGTERM to the processes of this program's real user whose command
// name is exactly pppd or chat and that started at or after
// daemon_start_ticks; never to process 1 or to this process. Returns false,
// with errno set, when the process list cannot be read.
bool stop_dialers();
// Starts path with no arguments and a pipe on its standard input on which
// nothing is written. Returns false (after reporting) when it cannot.
bool start_stop_script(const std::string &path);
