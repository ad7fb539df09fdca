// The Connect action: the system files, the daemon, and the wait for the
// link under the busy state.
#include "link/link_ui.h"

#include "app/app.h"
#include "report/report.h"
#include "link/link.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"

#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

pid_t pppd_pid;
Widget wait_dialog;
bool stopped;
bool dialing;
bool close_asked;
Cursor watch_cursor = None;
std::string wait_words;

namespace {

constexpr int max_passes = 60;
// How long a program that is ending gives the dialer to go before SIGKILL.
constexpr int end_wait_ms = 1000;
// What check_for_interrupt takes out of the queue during the wait, and the
// part of it that is dropped when the wait ends (no key releases).
constexpr long wait_input_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                 ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
constexpr long leave_drop_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                                 PointerMotionMask | ButtonMotionMask;
static_assert(wait_input_mask == 0x204f && leave_drop_mask == 0x204d, "event masks");

// The progress dialog's own window and its shell's, kept from its creation:
// the pass on which time_out removed the dialog still compares events
// against them. Keys come to the shell's window where the pointer is not
// over the dialog.
Window wait_window;
Window wait_shell_window;
// The progress dialog has its Cancel button.
bool wait_has_cancel;

// Input of the leave_drop_mask kinds that came during the wait to the main
// window or the progress dialog; not to a window the end of the call has
// brought up (the failure dialog), whose input is its own.
Bool left_from_wait(Display *dpy, XEvent *event, XPointer)
{
    const long kind = event->type == KeyPress        ? KeyPressMask
                      : event->type == ButtonPress   ? ButtonPressMask
                      : event->type == ButtonRelease ? ButtonReleaseMask
                      : event->type == MotionNotify  ? PointerMotionMask | ButtonMotionMask
                                                     : 0;
    if ((kind & leave_drop_mask) == 0)
        return False;
    const Window window = event->xany.window;
    if (window == wait_window || window == wait_shell_window)
        return True;
    Widget w = XtWindowToWidget(dpy, window);
    while (w && !XtIsShell(w))
        w = XtParent(w);
    return w == toplevel;
}

bool wait_cancel_key(XEvent &event)
{
    const KeySym key = XLookupKeysym(&event.xkey, 0);
    return key == XK_Escape || key == XK_Return || key == XK_KP_Enter || key == XK_space;
}
// time_out has removed the progress dialog in this attempt.
bool wait_dialog_removed;

void remove_wait_dialog()
{
    // Off the screen at once: inside a callback (Connect's, a series'
    // attempts among them) the toolkit destroys it only when the callback
    // has returned. The dialog shell goes with the box inside it.
    XtUnmanageChild(wait_dialog);
    XtDestroyWidget(XtParent(wait_dialog));
    wait_dialog_removed = true;
}

// On the screen and drawn now, not only once the first pass has slept. Under
// a window manager the shell is mapped only when the manager has framed it:
// wait for that (a few hundred milliseconds at most), then draw what its
// first exposure asks for.
void show_at_once(Widget shell)
{
    Display *dpy = XtDisplay(shell);
    for (int tries = 0; tries < 40; tries++) {
        XWindowAttributes attrs;
        if (XGetWindowAttributes(dpy, XtWindow(shell), &attrs) && attrs.map_state == IsViewable)
            break;
        usleep(10000);
    }
    XSync(dpy, False);
    XmUpdateDisplay(shell);
}

Widget create_wait_dialog(bool has_cancel)
{
    XmString title = XmStringCreateLocalized(const_cast<char *>("Dialvane"));
    XmString message =
        wait_words.empty() ? XmStringCreateSimple(const_cast<char *>("Trying to make a connection..."))
                           : XmStringCreateLocalized(const_cast<char *>(wait_words.c_str()));
    Arg args[4];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[2], XmNmessageString, message);
    XtSetArg(args[3], XmNmarginHeight, 3);
    Widget dialog = XmCreateWorkingDialog(toplevel, const_cast<char *>("working"), args, 4);
    XmStringFree(title);
    XmStringFree(message);

    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON));
    if (has_cancel) {
        // Cancel alone, the default button: Escape, Return and Space all
        // press it.
        XtVaSetValues(dialog, XmNdefaultButtonType, XmDIALOG_CANCEL_BUTTON, nullptr);
        XtAddCallback(dialog, XmNcancelCallback, kill_pppd, nullptr);
    } else {
        // Nothing to offer: a dialog with no button at all.
        XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    }
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtManageChild(dialog);
    show_at_once(XtParent(dialog));
    return dialog;
}

// A window-manager close of the main window: WM_DELETE_WINDOW in a
// WM_PROTOCOLS client message. atoms holds the two.
Bool is_main_window_close(Display *, XEvent *event, XPointer atoms)
{
    const Atom *names = reinterpret_cast<const Atom *>(atoms);
    return event->type == ClientMessage && event->xclient.window == XtWindow(toplevel) &&
           event->xclient.message_type == names[0] && event->xclient.format == 32 &&
           static_cast<Atom>(event->xclient.data.l[0]) == names[1];
}

} // namespace

namespace {

// A signal came during the wait: the program ends for it, the dialer
// stopped as Cancel stops it and the files put back first.
void end_on_caught_signal()
{
    if (caught_signal != 0)
        end_for_signal();
}

// During the wait the end of a child wakes the wait at once, so the daemon
// is looked at without waiting for the pass to end. SIGCHLD is blocked
// between the looks and let in only while the wait sleeps: none is missed.
struct sigaction before_children;
sigset_t mask_before_wait;

void child_changed(int) {}

void watch_children(bool on)
{
    if (on) {
        struct sigaction wake{};
        wake.sa_handler = child_changed;  // no SA_RESTART: the sleep ends
        wake.sa_flags = SA_NOCLDSTOP;
        sigemptyset(&wake.sa_mask);
        sigaction(SIGCHLD, &wake, &before_children);
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGCHLD);
        sigprocmask(SIG_BLOCK, &block, &mask_before_wait);
    } else {
        sigprocmask(SIG_SETMASK, &mask_before_wait, nullptr);
        sigaction(SIGCHLD, &before_children, nullptr);
    }
}

timespec monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Sleeps until end (monotonic clock). False when a signal (a child that
// ended, a signal that ends the program) woke it first.
bool sleep_until(const timespec &end)
{
    const timespec now = monotonic_now();
    long long left_ns = (static_cast<long long>(end.tv_sec) - now.tv_sec) * 1000000000LL +
                        (end.tv_nsec - now.tv_nsec);
    if (left_ns <= 0)
        return true;
    timespec left{static_cast<time_t>(left_ns / 1000000000LL),
                  static_cast<long>(left_ns % 1000000000LL)};
    sigset_t during = mask_before_wait;
    sigdelset(&during, SIGCHLD);
    return ppoll(nullptr, 0, &left, &during) == 0;
}

timespec one_second_from_now()
{
    timespec end = monotonic_now();
    end.tv_sec += 1;
    return end;
}

// What the dialer left after the wait is reaped, and stopped for good where
// it lingers, for as long as any of it is there.
void reap_later(XtPointer, XtIntervalId *)
{
    if (reap_dialers())
        XtAppAddTimeOut(app, 250, reap_later, nullptr);
}

} // namespace

std::string last_dial_log;

namespace {

// This Connect has made its dial log anew.
bool dial_log_started;
// When this Connect began to write the system files.
time_t call_start;

// The link is up. With no name servers listed the resolver file gets the
// ISP's now; where the ISP gave none, the machine's stays, and that is said.
void use_peer_dns()
{
    if (!nameservers.empty() || write_peer_resolv_conf(call_start))
        return;
    report_message("dialvane", reason_words("no_peer_dns"));
}

// One call, from the link marker's test to the connected window, a
// failure or Cancel.
void dial_once()
{
    if (link_marker_exists()) {
        report_link_marker();
        report_message("dialvane", reason_words(link_marker_reason()));
        std::exit(0);
    }
    dial_log_started = false;

    // Without root nothing of a call can be done: said as it is, not as
    // the first file that could not be made.
    if (geteuid() != 0) {
        last_dial_log.clear();
        call_failed("started_without_root");
        return;
    }

    // A rejected attempt touches no file.
    take_fields();
    const std::vector<std::string> missing = missing_entries();
    // pppd would take the login name "*" for every name, and a password
    // that begins with "@/" for a file whose text it sends the ISP.
    const char *refused = pppd_wildcard(login_name) ? "login_wildcard"
                          : pppd_file_secret(passwd) ? "password_file"
                                                     : nullptr;
    if (!missing.empty() || refused) {
        create_error_dialog(missing, refused ? reason_words(refused) : "");
        return;
    }

    // A call that cannot start touches no system file: the device and the
    // dial log are looked at first. pppd would only say "unrecognized
    // option" for a device that is not there.
    std::string problem = device_problem(device_text);
    if (problem.empty())
        problem = device_in_use(device_text);
    if (!problem.empty()) {
        last_dial_log.clear();
        call_failed(problem);
        return;
    }

    // pppd cannot open its log where the log cannot be made: it would only
    // say that an option was refused.
    const std::string log_problem = start_dial_log();
    if (!log_problem.empty()) {
        last_dial_log.clear();
        call_failed(log_problem);
        return;
    }
    dial_log_started = true;
    call_start = time(nullptr);
    start_dial_deadline();
    create_files();
    const std::string path = pppd_dir + "/pppd";
    pppd_pid = start_daemon(path);
    if (pppd_pid == -1) {
        put_back_system_files();
        std::exit(1);
    }
    dialing = true;
    // The start process is not waited for: a daemon that goes to the
    // background ends it at once, one that stays in the foreground is it.
    // Either way the wait below watches it with the progress dialog up.
    watch_children(true);
    end_on_caught_signal();

    timeout_cursors(1, 1);
    int pass = 0;
    bool interrupted = false;
    bool ended = false;
    // The interface came (the marker) but never its address: whatever ended
    // the daemon then, the ISP did not start PPP after the login.
    bool marker_seen = false;
    timespec pass_end = one_second_from_now();
    for (;;) {
        if (link_is_up())
            break;
        marker_seen = marker_seen || link_marker_exists();
        // The daemon has ended with no link: the attempt has failed.
        if (daemon_ended()) {
            ended = !link_is_up();
            break;
        }
        const bool whole_pass = sleep_until(pass_end);
        end_on_caught_signal();
        // A child ended: looked at again before the pass goes on.
        if (!whole_pass)
            continue;
        if (++pass == max_passes)
            time_out();
        if (check_for_interrupt()) {
            interrupted = true;
            break;
        }
        end_on_caught_signal();
        pass_end = one_second_from_now();
    }
    watch_children(false);
    if (ended) {
        remove_wait_dialog();
        std::string reason =
            daemon_exec_error != 0 ? "cannot_start" : failure_reason(daemon_status);
        if (marker_seen && (reason == "hangup" || reason == "no_echo"))
            reason = "no_ppp";
        call_failed(reason);
    }
    const bool up = !ended && !interrupted;
    if (up)
        use_peer_dns();
    else
        put_back_system_files();
    dialing = false;
    timeout_cursors(0, 0);
    // The connected window comes once the progress dialog has gone.
    if (up)
        ppp_connected();
    XtAppAddTimeOut(app, 250, reap_later, nullptr);
    if (close_asked) {
        stop_dialers_and_wait(end_wait_ms);
        std::exit(0);
    }
}

} // namespace

void connect_pushed(Widget, XtPointer, XtPointer)
{
    // A busy line or no answer may be dialled again by itself: each attempt
    // is a call of its own.
    redial_series_begin();
    do
        dial_once();
    while (redial_pause());
}

void call_failed(const std::string &reason)
{
    // What is left of the dialer goes, as on Cancel.
    if (dialing)
        stop_dialers();
    const std::string words = reason_words(reason);
    // A failure found before pppd started has no dial log of its own: the
    // file still holds an earlier attempt's.
    last_dial_log = dial_log_started ? dial_log_text() : "";
    if (!last_dial_log.empty() && last_dial_log.back() != '\n')
        last_dial_log += '\n';
    last_dial_log += "dialvane: " + words + "\n";
    report_message("dialvane", words);
    // Dialled again after a pause: no dialog.
    if (redial_due(reason))
        return;
    create_timeout_dialog(reason);
}

void timeout_cursors(int on, int has_cancel)
{
    static int locked = 0;

    locked += on ? 1 : -1;
    if (locked > 1 || (locked == 1 && !on))
        return;

    stopped = false;
    Display *dpy = XtDisplay(toplevel);
    if (watch_cursor == None)
        watch_cursor = XCreateFontCursor(dpy, XC_watch);
    // Leaving: the input that came after the last pass goes (without a
    // bell) before the cursor changes back, so that the normal cursor
    // means that input is taken again.
    if (!on) {
        XEvent event;
        XSync(dpy, False);
        while (XCheckIfEvent(dpy, &event, left_from_wait, nullptr)) {
        }
    }
    XSetWindowAttributes attrs{};
    attrs.cursor = on ? watch_cursor : None;
    XChangeWindowAttributes(dpy, XtWindow(toplevel), CWCursor, &attrs);
    XFlush(dpy);

    if (on) {
        wait_dialog_removed = false;
        wait_dialog = create_wait_dialog(has_cancel);
        wait_window = XtWindow(wait_dialog);
        wait_shell_window = XtWindow(XtParent(wait_dialog));
        wait_has_cancel = has_cancel;
    } else {
        if (!wait_dialog_removed)
            remove_wait_dialog();
        wait_dialog = nullptr;
        wait_window = wait_shell_window = None;
    }
}

int check_for_interrupt()
{
    Display *dpy = XtDisplay(toplevel);
    XFlush(dpy);
    XmUpdateDisplay(toplevel);
    // The dialog's buttons are gadgets drawn in the box's own window, so a
    // press of Cancel arrives here with that window.
    XEvent event;
    while (XCheckMaskEvent(dpy, wait_input_mask, &event)) {
        if (event.xany.window != wait_window && event.xany.window != wait_shell_window) {
            XBell(dpy, 50);
            continue;
        }
        // The wait keeps the dialog's focus events queued, so the toolkit
        // does not know where its keyboard focus is: the keys of its one
        // button, Cancel, are taken here (Escape, Return, Enter, Space).
        if (event.type == KeyPress && wait_cancel_key(event)) {
            if (wait_has_cancel && !wait_dialog_removed)
                XtCallCallbacks(wait_dialog, XmNcancelCallback, nullptr);
            continue;
        }
        XtDispatchEvent(&event);
    }
    // A window-manager close of the main window is no input event: it is
    // looked for by itself, and acts as Cancel.
    Atom close_atoms[2] = {XInternAtom(dpy, "WM_PROTOCOLS", False),
                           XInternAtom(dpy, "WM_DELETE_WINDOW", False)};
    while (XCheckIfEvent(dpy, &event, is_main_window_close,
                         reinterpret_cast<XPointer>(close_atoms)))
        XtDispatchEvent(&event);
    return stopped;
}

void kill_pppd(Widget, XtPointer, XtPointer)
{
    stopped = true;
    if (!stop_dialers()) {
        int err = errno;
        std::fputs("Can't execute", stderr);
        report_error(file_proc, err);
    }
}

void main_window_closed(Widget, XtPointer, XtPointer)
{
    if (!dialing)
        std::exit(0);
    // Stopped as Cancel does; the program ends once the wait has.
    close_asked = true;
    kill_pppd(nullptr, nullptr, nullptr);
}

void time_out()
{
    remove_wait_dialog();
    kill_pppd(nullptr, nullptr, nullptr);
    call_failed("no_link_in_time");
}
