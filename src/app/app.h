// Start-up, the main window, the message dialogs and the credential fields.
#pragma once

#include <X11/Intrinsic.h>
#include <string>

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
// The error dialog: its resource text, and line on a line of its own where
// it is not empty.
void create_error_dialog(const std::string &line = std::string());
// The time-out dialog: its resource text, then reason as a line of its own,
// and a Details button that shows last_dial_log.
void create_timeout_dialog(const std::string &reason);
// The words for a reason name (such as "busy"): the resource
// Dialvane*reasons.NAME, with %s standing for the serial device.
std::string reason_words(const std::string &reason);
// An error dialog over parent, named name: the resource's message, a blank
// line, and said (what ppp-off wrote) when it holds anything.
void create_disconnect_dialog(Widget parent, const char *name, const std::string &said);
void destroy_widget(Widget w, XtPointer client_data, XtPointer call_data);

// launcher.cpp
// The desktop menu's start: the program as root through pkexec, its status
// returned; where pkexec could not start it, the error dialog
// launch_message with what pkexec said, and status 127 once it is closed.
int launch(int argc, char **argv);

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
