// The connected window: the time since the link came up, the watch on the
// link marker, and Disconnect.
#include "link/link_ui.h"

#include "app/app.h"
#include "app/xm_helpers.h"
#include "link/link.h"
#include "report/report.h"
#include "settings/settings.h"
#include "system_files/system_files.h"

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

Widget timer;
time_t start_time;

bool call_connected;

namespace {

// The connected window's shell, for Disconnect to take away and bring back.
Widget connected_shell;

// Words of the end line, read from the resources when the link came up:
// the display may be gone by the time they are needed.
std::string totals_words, totals_time_words, display_lost_words, x_error_words;

// How long pppd has to end after SIGTERM when ppp-off could not end it,
// before SIGKILL: as long as ppp-off gives it.
constexpr int link_down_wait_ms = 5000;

// Closing the connected window from the window manager takes it off the
// screen; the link stays up, and the tick goes on watching it: the link's
// end ends the program, as with the window up.
void connected_window_closed(Widget, XtPointer, XtPointer)
{
    if (!connected_shell)
        return;
    XtPopdown(connected_shell);
    report_message("dialvane", fill_words(reason_words("window_closed"),
                                          {{'I', std::to_string(getpid())}}));
}

// The tick never writes into a label that is gone.
void timer_destroyed(Widget, XtPointer, XtPointer)
{
    timer = nullptr;
}

// The end line: why, the time connected and pppd's totals from the dial
// log.
std::string end_line(const std::string &why)
{
    unsigned long long sent = 0, received = 0;
    const bool totals = link_totals(dial_log_text(), sent, received);
    const std::string words = fill_words(
        totals ? totals_words : totals_time_words,
        {{'T', connected_time(static_cast<long long>(time(nullptr) - start_time))},
         {'S', byte_count(sent)},
         {'R', byte_count(received)}});
    return why + "; " + words;
}

// The call is over: the machine's files are its own again, and the end is
// told on standard error, last, so that the menu's launcher shows it.
void tell_call_over(const std::string &why)
{
    const std::string line = end_line(why);
    put_back_system_files();
    report_message("dialvane", line);
}

[[noreturn]] void call_over(const std::string &reason)
{
    tell_call_over(reason_words(reason));
    std::exit(0);
}

// The marker is gone: the link is down. Why, in one line on standard error,
// before the program ends as it always has. pppd removes the marker just
// before it ends, and as our child it tells its status: it is given a
// moment to end.
[[noreturn]] void link_ended()
{
    bool gone = daemon_ended();
    for (int i = 0; i < 30 && !gone; i++) {
        usleep(50000);
        gone = daemon_ended();
    }
    std::string reason = "link_down";
    if (gone && daemon_status != -1) {
        reason = failure_reason(daemon_status);
        if (reason == "ended")
            reason = "peer_ended";
    }
    call_over(reason);
}

// The signal's name: "SIGTERM".
std::string signal_name(int sig)
{
    const char *abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : std::to_string(sig);
}

} // namespace

void ppp_connected()
{
    Display *dpy = XtDisplay(toplevel);
    XUnmapWindow(dpy, XtWindow(toplevel));

    Widget shell = XtVaCreatePopupShell("Dialvane", topLevelShellWidgetClass, toplevel,
                                        XtNscreen, ScreenOfDisplay(dpy, 0),
                                        XtNtitle, "Dialvane",
                                        XmNdeleteResponse, XmDO_NOTHING,
                                        XtNwidth, 315,
                                        XtNheight, 75, nullptr);
    XmAddWMProtocolCallback(shell,
                            XmInternAtom(dpy, const_cast<char *>("WM_DELETE_WINDOW"), False),
                            connected_window_closed, nullptr);
    connected_shell = shell;
    call_connected = true;
    totals_words = reason_words("totals");
    totals_time_words = reason_words("totals_time");
    display_lost_words = reason_words("display_end");
    x_error_words = reason_words("x_error_end");

    Widget main_w = XtVaCreateManagedWidget("main_w", xmRowColumnWidgetClass, shell,
                                            XmNorientation, XmVERTICAL, nullptr);
    Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, main_w,
                                           XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    Widget dialog_rc = XtVaCreateManagedWidget("dialog_rc", xmRowColumnWidgetClass, frame,
                                               XmNorientation, XmHORIZONTAL, nullptr);
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, dialog_rc,
                                   XmNfractionBase, 100, nullptr);
    XtVaCreateManagedWidget("Time Elapsed:", xmLabelWidgetClass, form,
                            XmNtopAttachment, XmATTACH_FORM,
                            XmNbottomAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_POSITION,
                            XmNleftPosition, 8,
                            XmNalignment, XmALIGNMENT_END, nullptr);
    Widget dialog_frame2 = XtVaCreateManagedWidget("dialog_frame2", xmFrameWidgetClass, form,
                                                   XmNshadowType, XmSHADOW_IN,
                                                   XmNleftAttachment, XmATTACH_POSITION,
                                                   XmNleftPosition, 80,
                                                   XmNheight, 38, nullptr);
    Widget time_rc = XtVaCreateManagedWidget("dialog_rc", xmRowColumnWidgetClass, dialog_frame2,
                                             nullptr);
    timer = XtVaCreateManagedWidget("timer", xmLabelWidgetClass, time_rc,
                                    XmNalignment, XmALIGNMENT_END, nullptr);
    XtAddCallback(timer, XtNdestroyCallback, timer_destroyed, nullptr);

    Widget rc = XtVaCreateWidget("rc", xmFormWidgetClass, main_w, nullptr);
    XmString disconnect = XmStringCreateSimple(const_cast<char *>("Disconnect"));
    Widget button = XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, rc,
                                            XmNheight, 29,
                                            XmNleftAttachment, XmATTACH_FORM,
                                            XmNrightAttachment, XmATTACH_FORM,
                                            XmNlabelString, disconnect,
                                            XmNalignment, XmALIGNMENT_CENTER, nullptr);
    XmStringFree(disconnect);
    XtAddCallback(button, XmNactivateCallback, disconnect_pushed, nullptr);
    press_on_return(button);

    XtManageChild(rc);
    XtManageChild(button);
    XtManageChild(form);
    XtManageChild(main_w);

    start_time = time(nullptr);
    update_time(nullptr, nullptr);
    XtPopup(shell, XtGrabNone);
    keep_whole(shell);
    set_window_icon(shell);
}

void update_time(XtPointer, XtIntervalId *)
{
    const time_t elapsed = time(nullptr) - start_time;
    // The hours count on past any day (two digits at least). Signed
    // division truncates toward zero: a clock set back gives negative
    // fields, printed with their sign.
    const long long hours = static_cast<long long>(elapsed / 3600);
    const int minutes = static_cast<int>(elapsed / 60 % 60);
    const int seconds = static_cast<int>(elapsed % 60);

    if (!link_marker_exists())
        link_ended();
    if (timer)
        xs_wprintf(timer, "%02lld:%02d:%02d", hours, minutes, seconds);
    XtAppAddTimeOut(app, 1000, update_time, nullptr);
}

void xs_wprintf(Widget w, const char *format, ...)
{
    if (!XtIsSubclass(w, xmLabelWidgetClass))
        XtError(const_cast<char *>("xs_wprintf() requires a Label Widget"));

    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);

    XmString label = XmStringLtoRCreate(text.data(), const_cast<char *>(XmSTRING_DEFAULT_CHARSET));
    Arg arg;
    XtSetArg(arg, XmNlabelString, label);
    XtSetValues(w, &arg, 1);
    XmStringFree(label);
}

void disconnect_pushed(Widget, XtPointer, XtPointer)
{
    // The window goes at once; the program ends once ppp-off has taken the
    // link down. While ppp-off runs no event is handled: no window is up.
    if (connected_shell) {
        XtPopdown(connected_shell);
        XSync(XtDisplay(connected_shell), False);
    }
    std::string said;
    const int result = run_stop_script(pppd_dir + "/ppp-off", said);
    // ppp-off has waited for pppd to end: its closing lines are in the log.
    if (result == stop_done)
        call_over("disconnected");
    // The link may still be up: the window comes back, with what ppp-off
    // said, so that Disconnect can be pressed again.
    if (!connected_shell)
        return;
    XtPopup(connected_shell, XtGrabNone);
    create_disconnect_dialog(connected_shell,
                             result == stop_hung ? "disconnect_timeout_message"
                                                 : "disconnect_failed_message",
                             said);
}

void end_connected_call(int why)
{
    // Once: an error on the way to the end changes nothing.
    if (!call_connected)
        return;
    std::string words;
    if (why == end_why_display_lost) {
        words = display_lost_words;
    } else if (why == end_why_x_error) {
        words = x_error_words;
    } else {
        words = fill_words(reason_words("signal_end"), {{'G', signal_name(why)}});
        // Off the screen at once, as on Disconnect. (A display lost here
        // ends the call through display_lost.)
        if (connected_shell) {
            XtPopdown(connected_shell);
            XSync(XtDisplay(connected_shell), False);
        }
    }
    call_connected = false;
    std::string said;
    // ppp-off waits for pppd to end; where it cannot end it, nobody is
    // there to press Disconnect again: pppd is stopped directly.
    if (run_stop_script(pppd_dir + "/ppp-off", said) != stop_done)
        stop_dialers_and_wait(link_down_wait_ms);
    tell_call_over(words);
}
