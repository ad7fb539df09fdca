// Start-up, the main window, the message dialogs and the credential fields.
#pragma once

#include <X11/Intrinsic.h>
#include <string>
#include <vector>

extern XtAppContext app;
extern Widget toplevel;
extern Widget phone_number_w;
extern Widget login_name_w;
extern Widget passwd_w;

extern String fallback[];       // the fallback resource lines, null-ended
extern std::string file_icon;   // "/usr/include/X11/pixmaps/phone3.xpm"

// startup.cpp
// Banner, link-marker check, settings, toolkit and main window, realised.
// Returns only when the main window is up; main then runs the event loop.
void start_up(int *argc, char **argv);
void build_main_window();

// icon.cpp
// Gives the realised shell the icon file_icon for the window manager: the
// icon pixmap and mask of WM_HINTS, and _NET_WM_ICON. Without a readable
// icon file the shell gets none.
void set_window_icon(Widget shell);

// dialogs.cpp
void help_cb(Widget w, XtPointer client_data, XtPointer call_data);
void config_help_dialog(Widget w, XtPointer client_data, XtPointer call_data);
// The error dialog of a Connect with entries missing: its resource text,
// then a line that names the missing entries (by the names missing_entries
// gives) by their labels, the resources Dialvane*entries.NAME; then line,
// where it is not empty, on a line of its own.
void create_error_dialog(const std::vector<std::string> &missing = {},
                         const std::string &line = std::string());
// The time-out dialog of a failed call, for reason (a reason name): its
// resource text ("Try it again later." with it where that is the advice:
// the time-out, busy, no answer; else the resource failedMessageString),
// then the reason's words as a sentence on a line of its own, a Details
// button that shows last_dial_log, and where another try may mend it
// (redial_may_help) a Redial button that calls again as Connect does.
void create_timeout_dialog(const std::string &reason);
// Words as a sentence: a capital first letter (a program's name, such as
// pppd, keeps its case) and a full stop.
std::string as_sentence(const std::string &words);
// Whether the advice for a failure for reason is to try again later.
bool try_later_advised(const std::string &reason);
// The words for a reason name (such as "busy"): the resource
// Dialvane*reasons.NAME, with %s standing for the serial device.
std::string reason_words(const std::string &reason);
// An error dialog (an information dialog where information is set) over
// parent, named name: the resource's message, a blank line, and said (what
// ppp-off wrote) when it holds anything.
void create_disconnect_dialog(Widget parent, const char *name, const std::string &said,
                              bool information = false);
void destroy_widget(Widget w, XtPointer client_data, XtPointer call_data);

// launcher.cpp
// The desktop menu's start: the program as root through pkexec, waited for,
// its status returned. Where pkexec did not start it, the program ended
// with a reason on standard error, or it refused to start because a link
// is up, first a message dialog that says so (launch_message_name), with
// the status once it is gone (OK, Escape, or the window manager's close).
int launch(int argc, char **argv);
// Why pkexec did not start the program, from its status and what it said
// (pkexec(1): 127 and "No authentication agent found." or "Not authorized",
// 126 when the password dialog was dismissed), as a dialog's name:
// "launch_missing_message" (pkexec could not be executed),
// "launch_message" (no polkit authentication agent),
// "launch_refused_message" (a polkit rule said no; no password was asked),
// "launch_dismissed_message" (the password dialog was closed, after a
// refused password or before any), "launch_failed_message" (pkexec failed
// otherwise); null when it started the program.
const char *pkexec_refusal(int status, const std::string &said);
// The message dialog for a start through pkexec that ended with status,
// after said and, at the end, at_end on standard error (start_as_root): a
// refusal of pkexec's, "link_up_message" (the program ended with 0 while a
// link is up: it refused to start), "ended_message" (the program ended
// with a reason), or null for none: a quiet end, and an end by Disconnect
// (status 0, its end line all that was said at the end).
const char *launch_message_name(int status, const std::string &said, const std::string &at_end);
// The launcher's dialog name over toplevel: its resource text, then said
// (for ended_message and link_up_message, said's lines as sentences without
// their label). An information dialog for link_up_message and for
// ended_message after status 0, else an error dialog. link_up_message has
// a Disconnect button after OK that runs file_ppp_off through pkexec and
// then says that the link is down (link_down_message) or why it is not;
// the dialog says so too when the link goes down by itself. Returns its
// message box.
Widget create_launch_dialog(const char *name, const std::string &said, int status);

// fields.cpp
// The longest text a field takes. The dial script's TIMEOUT 3 bounds how
// long chat may take to send the login name or the password, and chat
// sends one byte every 10 ms or so: 255 bytes and the carriage return leave
// a tenth of the time to spare.
constexpr std::string::size_type field_max_length = 255;
// Gives a text field a maximum length (in bytes) and drop_line_breaks as
// its modify-verify callback.
void limit_field(Widget field, std::string::size_type max = field_max_length);
// Cuts a value to what a field takes, before it is put into one: at most
// max bytes, and never inside a UTF-8 character.
void cut_to_field(std::string &value, std::string::size_type max = field_max_length);
// Modify-verify: no line feed or carriage return goes into the field.
void drop_line_breaks(Widget w, XtPointer client_data, XtPointer call_data);
// Masks the password field; takes out line breaks as drop_line_breaks does.
void check_passwd(Widget w, XtPointer client_data, XtPointer call_data);
void focuscallback(Widget w, XtPointer client_data, XtPointer call_data);
void set_cursor_position_last(Widget w);
