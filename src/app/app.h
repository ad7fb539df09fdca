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
void create_error_dialog();
void create_timeout_dialog();
void destroy_widget(Widget w, XtPointer client_data, XtPointer call_data);

// fields.cpp
void check_passwd(Widget w, XtPointer client_data, XtPointer call_data);
void focuscallback(Widget w, XtPointer client_data, XtPointer call_data);
void set_cursor_position_last(Widget w);
