#include "settings/settings_ui.h"

#include <cstdlib>

Widget pppd_dir_w;
Widget domain_w;
Widget nameserver_w;
Widget list_w;
Widget remove_pb;
Widget option_menu1;
Widget option_menu2;
int item_selected;
int selected_item;

// Filled in with the configuration dialog; Exit works already.
void config_cb(Widget, XtPointer client_data, XtPointer)
{
    if (reinterpret_cast<long>(client_data) == 1)
        std::exit(0);
}
void speed_option_cb(Widget, XtPointer, XtPointer) {}
void device_option_cb(Widget, XtPointer, XtPointer) {}
void config_ok_cb(Widget, XtPointer, XtPointer) {}
void add_pushed(Widget, XtPointer, XtPointer) {}
void add_item(const std::string &) {}
void get_selected_item_number(Widget, XtPointer, XtPointer) {}
void remove_item(Widget, XtPointer, XtPointer) {}
