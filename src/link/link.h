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
// stop_script.cpp
// How long run_stop_script lets the stop script run, in milliseconds.
extern int stop_script_wait_ms;
enum stop_result {
    stop_done,    // it ended with status 0
    stop_failed,  // it could not be started, or ended otherwise
    stop_hung,    // it had not ended in time; it and its group were killed
};
// Runs path with no arguments, in a process group of its own, with a pipe on
// its standard input on which nothing is written, and waits for it at most
// stop_script_wait_ms. What it writes on standard error goes on to this
// program's standard error and is kept (its first 4 KB) in said; when it
// cannot be started, said holds the report.
int run_stop_script(const std::string &path, std::string &said);
