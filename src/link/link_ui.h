// Connecting, the busy state, and the connected window.
#pragma once

#include <X11/Intrinsic.h>
#include <csignal>
#include <ctime>
#include <string>
#include <sys/types.h>

extern pid_t pppd_pid;     // the child started for the daemon
extern Widget wait_dialog; // the progress dialog during the wait
extern bool stopped;       // the dialer has been told to stop
extern bool dialing;       // the daemon is started and the link not yet up
extern bool close_asked;   // the main window was closed during the wait
extern Cursor watch_cursor; // made by the first busy state, then reused
// The progress dialog's text in place of "Trying to make a connection...",
// when not empty.
extern std::string wait_words;
extern Widget timer;       // the label showing the elapsed time
extern time_t start_time;  // when the connected window was built

// connect.cpp
void connect_pushed(Widget w, XtPointer client_data, XtPointer call_data);
void timeout_cursors(int on, int has_cancel);
int check_for_interrupt();
void kill_pppd(Widget w, XtPointer client_data, XtPointer call_data);
void time_out();
// The call failed for reason (a reason name): what is left of the dialer is
// stopped, the reason goes to standard error and into the time-out dialog,
// and this attempt's dial log is kept for its Details; where the series
// dials again by itself (redial_due), no dialog.
void call_failed(const std::string &reason);
// The dial log of the latest failed attempt, with pppd's reason last.
extern std::string last_dial_log;
// The window manager closes the main window: the program ends with 0; during
// the wait the dialer is stopped first, as Cancel does.
void main_window_closed(Widget w, XtPointer client_data, XtPointer call_data);

// ending.cpp
// The signal that ends the program (SIGINT, SIGTERM, SIGHUP) once one has
// come, else 0. The long waits (the dial, the redial pause) look at it.
extern volatile sig_atomic_t caught_signal;
// From start-up on, SIGINT, SIGTERM and SIGHUP (those not ignored at the
// start) are noted in caught_signal and wake the event loop, which ends the
// program through end_for_signal; SIGPIPE is ignored.
void catch_ending_signals();
// Ends the program for caught_signal: a dial under way is stopped as
// Cancel stops it, a link that is up is ended as Disconnect ends it (with
// the put-back and the end line), what is left of a failed attempt is
// stopped; the machine's files are put back; then the signal ends it.
[[noreturn]] void end_for_signal();
// Ends the program as sig (its default action) would.
[[noreturn]] void end_as_signal(int sig);
// The X connection is lost: no X call follows. One line on standard error,
// then what runs is ended as end_for_signal ends it; the program ends with
// 1.
int display_lost(Display *dpy);
// Sets display_lost as the handler of a lost X connection, and has fatal
// toolkit errors and X protocol errors end what runs in the same way
// before they end the program as they would.
void stop_dialer_on_errors();

// redial.cpp
// Connect begins a series of attempts: the resources redialAttempts (how
// many further attempts a busy line or no answer gets, 0 by default) and
// redialDelay (the pause before each, in seconds) are read anew.
void redial_series_begin();
// Whether the attempt that failed for reason is to be followed by another
// one of the series: a busy line or no answer, with attempts left. Notes
// it for redial_pause.
bool redial_due(const std::string &reason);
// After an attempt: when redial_due noted one, the pause under the
// progress dialog, which says why and counts the seconds down, until the
// delay is over and no process of the last attempt is left. True when the
// next attempt is to begin; false when none is due or Cancel ended the
// pause.
bool redial_pause();
// The pause's words before the next attempt, seconds before it: the
// resource redialBusyMessage (or redialNoAnswerMessage for reason
// "no_answer") with %S the seconds, %A the number of the next attempt (from
// 1, Connect's own) and %T the attempts of the whole series.
std::string redial_pause_words(const std::string &reason, int seconds);
// The passes of the pause's loop so far: each sleeps until input, the next
// second or the next look at what is left.
extern int redial_pause_passes;
// The failure dialog's Redial (client data: the dialog's message box): the
// dialog goes, then the call begins as Connect's does.
void timeout_redial_pushed(Widget w, XtPointer client_data, XtPointer call_data);

// connected.cpp
// The connected window has been built: a link of this program's is up.
extern bool call_connected;
// Why end_connected_call ends the call: a signal's number, or one of these.
constexpr int end_why_display_lost = -1;
constexpr int end_why_x_error = -2;
// The program is ending while its link is up: the call ends as Disconnect
// ends it, with no window to show: ppp-off (and where it fails, pppd
// stopped directly), the put-back, and the end line with why. Makes no X
// call for a lost display or an X error; the caller ends the program.
void end_connected_call(int why);
void ppp_connected();
void update_time(XtPointer client_data, XtIntervalId *id);
void xs_wprintf(Widget w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void disconnect_pushed(Widget w, XtPointer client_data, XtPointer call_data);
