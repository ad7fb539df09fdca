// How the program ends when it is told to (SIGINT, SIGTERM, SIGHUP) or
// loses its display: no dialer is left running and no link stays up with
// no one to see it, and the machine's files are put back first.
#include "link/link_ui.h"

#include "app/app.h"
#include "link/link.h"
#include "report/report.h"
#include "system_files/system_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

volatile sig_atomic_t caught_signal = 0;

namespace {

// How long a program that is ending gives the dialer to go before SIGKILL.
constexpr int end_wait_ms = 1000;

// The self-pipe: the handler writes a byte, the event loop wakes on it.
int signal_pipe[2] = {-1, -1};

void note_signal(int sig)
{
    const int saved = errno;
    caught_signal = sig;
    if (signal_pipe[1] >= 0) {
        const char byte = 0;
        ssize_t ignored = write(signal_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// The event loop's side of the pipe: the signal is acted on here, where the
// toolkit may be used.
void signal_noted(XtPointer, int *fd, XtInputId *)
{
    char bytes[16];
    while (read(*fd, bytes, sizeof bytes) > 0) {
    }
    if (caught_signal != 0)
        end_for_signal();
}

XtErrorHandler toolkit_error_default;
XErrorHandler x_error_default;

// Whatever ends the program with no window left: a dial under way is
// stopped as Cancel stops it, what the last attempt left is stopped, and
// the machine's files are put back. A link that is up is ended by the
// caller, as Disconnect ends it.
void stop_what_runs()
{
    if (dialing)
        kill_pppd(nullptr, nullptr, nullptr);
    if (dialing || !dialer_processes().empty())
        stop_dialers_and_wait(end_wait_ms);
    put_back_system_files();
}

// A fatal toolkit error and an X protocol error end the program (in the
// handlers they pass on to); what runs is stopped first. No X request may
// be made here.
void toolkit_error(String message)
{
    if (call_connected)
        end_connected_call(end_why_x_error);
    else
        stop_what_runs();
    toolkit_error_default(message);
}

int x_error(Display *dpy, XErrorEvent *error)
{
    if (call_connected)
        end_connected_call(end_why_x_error);
    else
        stop_what_runs();
    return x_error_default(dpy, error);
}

} // namespace

void catch_ending_signals()
{
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        report_error("pipe", errno);
        signal_pipe[0] = signal_pipe[1] = -1;
    } else {
        XtAppAddInput(app, signal_pipe[0], reinterpret_cast<XtPointer>(XtInputReadMask),
                      signal_noted, nullptr);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before{};
        sigaction(sig, nullptr, &before);
        // One that was ignored when the program started (nohup) stays so.
        if (before.sa_handler == SIG_IGN)
            continue;
        struct sigaction note{};
        note.sa_handler = note_signal;
        // Restarted where that is done; a sleep (poll, ppoll, select) is
        // never restarted and wakes.
        note.sa_flags = SA_RESTART;
        sigemptyset(&note.sa_mask);
        sigaction(sig, &note, nullptr);
    }
    // A reader that has gone (the launcher, a closed terminal's pipe) or a
    // display whose socket has closed shows as a failed write, not as the
    // end of the program halfway through ending a call.
    signal(SIGPIPE, SIG_IGN);
}

void end_for_signal()
{
    const int sig = caught_signal;
    if (call_connected)
        end_connected_call(sig);
    else
        stop_what_runs();
    end_as_signal(sig);
}

void end_as_signal(int sig)
{
    // Ended as the signal ends a program, so that a shell or the launcher
    // sees which one.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}

void stop_dialer_on_errors()
{
    XSetIOErrorHandler(display_lost);
    toolkit_error_default = XtAppSetErrorHandler(app, toolkit_error);
    x_error_default = XSetErrorHandler(x_error);
}

int display_lost(Display *dpy)
{
    // Xlib may not be used again, nor the toolkit: what follows needs
    // neither, and this never returns.
    std::fprintf(stderr, "X server: connection to %s lost\n", DisplayString(dpy));
    std::fflush(stderr);
    if (call_connected)
        end_connected_call(end_why_display_lost);
    else
        stop_what_runs();
    std::exit(1);
}
