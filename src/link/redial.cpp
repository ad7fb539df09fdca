// Redialling: the failure dialog's Redial, and a busy line or no answer
// dialled again by itself, with the pause between two attempts under the
// progress dialog.
#include "link/link_ui.h"

#include "app/app.h"
#include "link/link.h"

#include <Xm/Xm.h>
#include <ctime>
#include <poll.h>

namespace {

// The resources of a series, read at each Connect.
struct Series {
    int attempts;
    int delay;
    String busy_words;
    String no_answer_words;
};
Series series;

XtResource redial_resources[] = {
    {const_cast<char *>("redialAttempts"), const_cast<char *>("RedialAttempts"), XtRInt,
     sizeof(int), XtOffsetOf(Series, attempts), XtRImmediate,
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char *>("redialDelay"), const_cast<char *>("RedialDelay"), XtRInt, sizeof(int),
     XtOffsetOf(Series, delay), XtRImmediate, reinterpret_cast<XtPointer>(10)},
    {const_cast<char *>("redialBusyMessage"), const_cast<char *>("RedialMessage"), XtRString,
     sizeof(String), XtOffsetOf(Series, busy_words), XtRString,
     const_cast<char *>("The line was busy; dialling again in %S s (attempt %A of %T)")},
    {const_cast<char *>("redialNoAnswerMessage"), const_cast<char *>("RedialMessage"), XtRString,
     sizeof(String), XtOffsetOf(Series, no_answer_words), XtRString,
     const_cast<char *>("No one answered; dialling again in %S s (attempt %A of %T)")},
};

// Bounds that keep a mistyped resource from dialling for days.
constexpr int max_attempts = 99;
constexpr int max_delay = 3600;

// The attempt under way in this series, from 1 (Connect's own).
int attempt;
// The reason of the failure that redial_due noted, or "".
std::string due_reason;

int bounded(int value, int most)
{
    return value < 0 ? 0 : value > most ? most : value;
}

long long monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void set_wait_words(const std::string &words)
{
    XmString text = XmStringCreateLocalized(const_cast<char *>(words.c_str()));
    XtVaSetValues(wait_dialog, XmNmessageString, text, nullptr);
    XmStringFree(text);
}

void redial_now(XtPointer, XtIntervalId *)
{
    connect_pushed(nullptr, nullptr, nullptr);
}

} // namespace

int redial_pause_passes;

std::string redial_pause_words(const std::string &reason, int seconds)
{
    const char *words = reason == "no_answer" ? series.no_answer_words : series.busy_words;
    return fill_words(words ? words : "", {{'S', std::to_string(seconds)},
                                           {'A', std::to_string(attempt + 1)},
                                           {'T', std::to_string(1 + series.attempts)}});
}

void redial_series_begin()
{
    XtGetApplicationResources(toplevel, &series, redial_resources,
                              XtNumber(redial_resources), nullptr, 0);
    series.attempts = bounded(series.attempts, max_attempts);
    series.delay = bounded(series.delay, max_delay);
    attempt = 1;
    due_reason.clear();
}

bool redial_due(const std::string &reason)
{
    if (!redial_by_itself(reason) || attempt > series.attempts)
        return false;
    due_reason = reason;
    return true;
}

bool redial_pause()
{
    if (due_reason.empty())
        return false;
    const std::string reason = due_reason;
    due_reason.clear();

    const long long end = monotonic_ms() + series.delay * 1000LL;
    int shown = series.delay;
    wait_words = redial_pause_words(reason, shown);
    timeout_cursors(1, 1);
    wait_words.clear();
    // The countdown's text grows the dialog at most: it does not shrink
    // by a digit.
    XtVaSetValues(wait_dialog, XmNresizePolicy, XmRESIZE_GROW, nullptr);

    Display *dpy = XtDisplay(toplevel);
    bool cancelled = false;
    for (;;) {
        // The next attempt begins only when nothing of the last one holds
        // the line: what lingers gets SIGKILL when its time is up.
        const bool left = reap_dialers();
        const long long ms = end - monotonic_ms();
        if (ms <= 0 && !left)
            break;
        const int seconds = ms > 0 ? static_cast<int>((ms + 999) / 1000) : 0;
        if (seconds != shown) {
            shown = seconds;
            set_wait_words(redial_pause_words(reason, seconds));
        }
        if (check_for_interrupt()) {
            cancelled = true;
            break;
        }
        // A signal that ends the program wakes the sleep below: what the
        // last attempt left is stopped, and the program ends.
        if (caught_signal != 0)
            end_for_signal();
        // Asleep until input comes, the next second of the countdown, or
        // the next look at what is left. check_for_interrupt has read all
        // the connection held and taken the input out; what it leaves in
        // the queue (the dialog's own map, configure and focus events) waits
        // for the event loop, so the queue is never empty here: only new
        // bytes on the connection end the sleep early.
        redial_pause_passes++;
        const long long to_next_second = ms > 0 ? (ms - 1) % 1000 + 1 : 250;
        pollfd x{ConnectionNumber(dpy), POLLIN, 0};
        poll(&x, 1, static_cast<int>(to_next_second < 250 ? to_next_second : 250));
    }
    timeout_cursors(0, 0);
    if (!cancelled)
        attempt++;
    return !cancelled;
}

void timeout_redial_pushed(Widget, XtPointer client_data, XtPointer)
{
    // Off the screen before the call begins; the call runs from the event
    // loop, not inside the dialog's own callback.
    Widget box = static_cast<Widget>(client_data);
    XtUnmanageChild(box);
    XtDestroyWidget(XtParent(box));
    XtAppAddTimeOut(app, 0, redial_now, nullptr);
}
