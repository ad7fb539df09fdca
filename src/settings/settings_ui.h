// The configuration dialog and the part of Connect that takes the main
// window's fields into the record.
#pragma once

#include <X11/Intrinsic.h>
#include <climits>
#include <string>

// What the configuration dialog's fields take, in bytes: a path, a domain
// name, and an address (IPv6 at the longest, with a zone: "%" and an
// interface name).
constexpr std::string::size_type pppd_dir_max_length = PATH_MAX - 1;
constexpr std::string::size_type domain_max_length = 253;
constexpr std::string::size_type nameserver_max_length = 45 + 1 + 15;
// A modem's command line holds some dozens of characters.
constexpr std::string::size_type modem_init_max_length = 120;

// Widgets of the most recently built configuration dialog.
extern Widget pppd_dir_w;
extern Widget domain_w;
extern Widget nameserver_w;
extern Widget modem_init_w;
extern Widget list_w;
extern Widget remove_pb;
extern Widget option_menu1;
extern Widget option_menu2;

extern int item_selected;  // a list entry has been selected since the last Remove
extern int selected_item;  // 1-based position of the entry selected last

// create_files.cpp
void take_fields();   // the phone number and login name from the main window
void create_files();  // fields into the record, then the three files; on failure put back, exit 1

// config_dialog.cpp
void config_cb(Widget w, XtPointer client_data, XtPointer call_data);
void speed_option_cb(Widget w, XtPointer client_data, XtPointer call_data);
void device_option_cb(Widget w, XtPointer client_data, XtPointer call_data);
void config_ok_cb(Widget w, XtPointer client_data, XtPointer call_data);
void add_pushed(Widget w, XtPointer client_data, XtPointer call_data);
void add_item(const std::string &text);
void get_selected_item_number(Widget w, XtPointer client_data, XtPointer call_data);
void remove_item(Widget w, XtPointer client_data, XtPointer call_data);
