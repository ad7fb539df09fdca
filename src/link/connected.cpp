#include "link/link_ui.h"

Widget timer;
time_t start_time;

// Filled in with link control.
void ppp_connected() {}
void update_time(XtPointer, XtIntervalId *) {}
void xs_wprintf(Widget, const char *, ...) {}
void disconnect_pushed(Widget, XtPointer, XtPointer) {}
