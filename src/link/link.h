// What the program gives the PPP daemon and its companions, and what it
// expects of them. Nothing here needs X.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// "/var/run/ppp0.pid": only whether it exists is ever tested.
extern std::string file_link_marker;
// "/proc": where the running processes are listed.
extern std::string file_proc;
// When the latest start_daemon made its child, in clock ticks since boot
// (the unit of the start times in /proc/PID/stat).
extern unsigned long long daemon_start_ticks;

bool link_marker_exists();

// put_back_run.cpp: the program dialvane-put-back. With arguments, as pppd
// runs the link's ip-down script (interface, device, speed, addresses,
// ipparam): puts the machine's files back unless a Dialvane runs (which
// does it itself once it sees the link end), then executes the machine's
// own ip-down with the same arguments and environment. Without: the boot
// unit's run, or one by hand, which does nothing while a Dialvane runs or
// a link is up. The exit status: 0, or 1 after a failure reported.
int run_put_back(int argc, char **argv);
// Prints the two lines that say a link is up already.
void report_link_marker();

// The errno with which the latest start_daemon's child failed to execute the
// daemon, or 0.
extern int daemon_exec_error;
// This Connect's daemon: the start process while it runs (a daemon that
// stays in the foreground), then, each time it ends with status 0 leaving
// processes behind (it went to the background), the oldest of those.
extern pid_t daemon_pid;
// The daemon's wait status once it has been reaped, else -1.
extern int daemon_status;
// How long a stopped dialer's processes have after SIGTERM before SIGKILL,
// in milliseconds.
extern int dialer_kill_ms;

// Makes this process a child subreaper, then starts path as a child with one
// empty argument and the program's own environment, and notes its start time
// in daemon_start_ticks. Returns the child's id, or -1 when no child could be
// made. A child that cannot execute path reports "exec: ..." and ends with 1.
// The child and every process that comes to descend from it, whatever its
// depth, its session or its name, are this Connect's dialer; what is left of
// an earlier Connect's goes on being stopped.
pid_t start_daemon(const std::string &path);
// Waits for children, reaping any other that ends first, until pid has ended.
// Returns pid's wait status, or -1 when it is no child.
int wait_for_child(pid_t pid);
// Looks at the dialers without blocking: reaps what ended, notes new
// processes, follows the daemon into the background. True once this
// Connect's daemon has ended (its status in daemon_status, -1 if unknown).
bool daemon_ended();
// Sends SIGTERM to every process of this Connect's dialer, and to those that
// appear later; what is left of it dialer_kill_ms later gets SIGKILL. Never
// signals process 1 or this process. Returns false, with errno set, when the
// process list cannot be read.
bool stop_dialers();
// Reaps what of the stopped dialers has ended and sends SIGKILL where it is
// due. True while some process of a stopped dialer is left.
bool reap_dialers();
// For a program about to end: stops the dialer and waits at most ms for its
// processes to go; those still there then get SIGKILL.
void stop_dialers_and_wait(int ms);
// Every dialer process known and not yet gone (of this Connect and of
// earlier ones still being stopped).
std::vector<pid_t> dialer_processes();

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
// Makes the dial log anew, empty, readable by its owner only. Returns "",
// or why it cannot be made as a reason name: "dial_log_folder" (a folder
// stands there), "dial_log_not_file" (something else that is no file and
// cannot be removed), "dial_log_failed" (any other failure).
std::string start_dial_log();
// How much of the dial log is read: its last 256 KB.
extern size_t dial_log_max;
// The dial log's last dial_log_max bytes, from the first whole character on
// (empty when there is none, or when it is no regular file), with every
// occurrence of the password as asterisks.
std::string dial_log_text();
// text with every occurrence of the password (passwd without line breaks)
// as eight asterisks; a password shorter than six characters is left to
// the dial script, which masks its echo.
std::string without_password(const std::string &text);
// Why device cannot be the serial line, as a reason name: "device_missing",
// "device_no_terminal", or "" when it is a terminal or pppd is to tell.
std::string device_problem(const std::string &device);
// Where UUCP lock files are: "/var/lock".
extern std::string dir_lock;
// The process a reason names ("%N" and "%P" in its words): its command
// name and id.
extern std::string reason_process;
extern pid_t reason_pid;
// What the link marker stands for, as a reason name: "link_up" when the
// process whose id it holds is a pppd (noted in reason_process and
// reason_pid), else "stale_marker" (left from a pppd that has ended).
std::string link_marker_reason();
// words with "%N" and "%P" filled in from reason_process and reason_pid.
std::string with_process(const std::string &words);
// words with each "%X" whose letter X is among values replaced by its
// text, in one pass, so that a value never becomes a further placeholder.
std::string fill_words(const std::string &words,
                       const std::vector<std::pair<char, std::string>> &values);
// "device_in_use" when another process has the serial device open (the
// far end of a pseudo-terminal, which holds its master, aside), noting it in
// reason_process and reason_pid; else "".
std::string device_in_use(const std::string &device);
// Why the daemon ended, from its wait status (-1: unknown) and the dial log,
// as a reason name (the resource that holds its words).
std::string failure_reason(int status);
// Whether another try may mend a failure for reason (a reason name): the
// line was busy, no one answered, no modem answered, there was no dial
// tone, the line hung up after CONNECT, neither a login prompt nor PPP came.
bool redial_may_help(const std::string &reason);
// Whether a failure for reason is dialled again by itself when redial
// attempts are asked for: a busy line and no answer.
bool redial_by_itself(const std::string &reason);
// The totals of the link's last line of them in log, pppd's closing
// "Sent N bytes, received M bytes.". False where there is none.
bool link_totals(const std::string &log, unsigned long long &sent, unsigned long long &received);
// A count of bytes as "840 B", "1.2 kB", "8.4 MB" (powers of 1000).
std::string byte_count(unsigned long long bytes);
// Seconds as hours, minutes and seconds: "0:12:34".
std::string connected_time(long long seconds);

// entries.cpp
// The entries that Connect needs and the record lacks, by name, in the order
// of the windows: "phone_number", "login_name", "password" (the main window),
// "device", "pppd_dir" (the configuration dialog). An empty domain and an
// empty name-server list are no lack: the ISP gives its name servers.
std::vector<std::string> missing_entries();
// Whether the entry named is made in the configuration dialog.
bool in_config_dialog(const std::string &entry);
