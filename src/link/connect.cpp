#include "link/link_ui.h"

pid_t pppd_pid;
Widget wait_dialog;
bool stopped;

// Filled in with link control.
void connect_pushed(Widget, XtPointer, XtPointer) {}
void timeout_cursors(int, int) {}
int check_for_interrupt() { return stopped; }
void kill_pppd(Widget, XtPointer, XtPointer) { stopped = true; }
void time_out() {}
