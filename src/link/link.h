// What the program gives the PPP daemon and its companions, and what it
// expects of them. Nothing here needs X.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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

// The process that started the daemon: its subreaper, and so the parent of
// the daemon once the start process has ended.
extern pid_t dialer_parent;
// The errno with which the latest start_daemon's child failed to execute the
// daemon, or 0.
extern int daemon_exec_error;
// This Connect's daemon: the children that the start process left behind
// (found by find_daemon); an entry becomes 0 once reaped.
extern std::vector<pid_t> daemon_pids;
// The daemon's wait status once it has been reaped, else -1.
extern int daemon_status;

// Makes this process a child subreaper, then starts path as a child with one
// empty argument and the program's own environment, and notes its start time
// in daemon_start_ticks. Returns the child's id, or -1 when no child could be
// made. A child that cannot execute path reports "exec: ..." and ends with 1.
pid_t start_daemon(const std::string &path);
// Waits for children, reaping any other that ends first, until pid has ended.
// Returns pid's wait status, or -1 when it is no child.
int wait_for_child(pid_t pid);
// After the start process has ended: notes in daemon_pids the children it
// left behind, the daemon that went to the background.
void find_daemon(pid_t start);
// Reaps whatever of daemon_pids has ended (the first one's status into
// daemon_status). True once none of them is left running.
bool daemon_ended();
// Sends SIGTERM to this Connect's dialer: the daemon, the children that came
// to dialer_parent since the daemon was started (orphans of the dialer), and
// every process below them; never to process 1 or to this process. Returns
// false, with errno set, when the process list cannot be read.
bool stop_dialers();
// Reaps the dialer's processes that have ended.
void reap_dialers();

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

// reasons.cpp
// The link's network interface: "ppp0".
extern std::string link_interface;
// The interface has an IPv4 address and is up: IPCP has finished.
bool link_has_address();
// The link carries traffic: the marker exists and the interface has its
// address.
bool link_is_up();
// Makes the dial log anew, empty, readable by its owner only.
bool start_dial_log();
// The dial log's text (empty when there is none).
std::string dial_log_text();
// Why device cannot be the serial line, as a reason name: "device_missing",
// "device_no_terminal", or "" when it is a terminal or pppd is to tell.
std::string device_problem(const std::string &device);
// Where UUCP lock files are: "/var/lock".
extern std::string dir_lock;
// The process a reason names ("%N" and "%P" in its words): its command
// name and id.
extern std::string reason_process;
extern pid_t reason_pid;
// words with "%N" and "%P" filled in from reason_process and reason_pid.
std::string with_process(const std::string &words);
// "device_in_use" when another process has the serial device open (the
// far end of a pseudo-terminal, which holds its master, aside), noting it in
// reason_process and reason_pid; else "".
std::string device_in_use(const std::string &device);
// Why the daemon ended, from its wait status (-1: unknown) and the dial log,
// as a reason name (the resource that holds its words).
std::string failure_reason(int status);
