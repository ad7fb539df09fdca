// Real input for the tests: key and pointer events through the XTest
// extension, as a keyboard and a mouse give them, plus helpers for running
// the toolkit's events and finding windows.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <Xm/Xm.h>
#include <functional>
#include <string>
#include <vector>

// Presses and releases a combination such as "alt+a", "Return", "ctrl+a",
// "shift+Tab", "BackSpace".
void xtest_keys(Display *dpy, const std::string &combo);
// Types printable characters one by one (shift added where needed).
void xtest_type(Display *dpy, const std::string &text);
// Moves the pointer to (x, y) relative to window w and clicks button.
void xtest_click_at(Display *dpy, Window w, int x, int y, unsigned button = 1);
// Clicks the middle of window w.
void xtest_click(Display *dpy, Window w, unsigned button = 1);
// Moves the pointer to (x, y) relative to window w.
void xtest_move(Display *dpy, Window w, int x, int y);
// Gives window w the keyboard focus, as a window manager would.
void focus_window(Display *dpy, Window w);

// Makes sure some key of the keyboard gives the key symbol name ("Linefeed"),
// binding a free key code to it if none does. In-process, pump afterwards so
// that the toolkit sees the new mapping.
void bind_key(Display *dpy, const std::string &name);

// In-process: the middle of a widget or gadget, clicked through XTest.
void click_widget(Widget w, unsigned button = 1);

// Another X client (a child process with a connection of its own) takes
// the PRIMARY selection holding text, then answers requests for it as
// STRING, TEXT, UTF8_STRING or COMPOUND_TEXT until it is ended. Returns its
// process id once it owns the selection; -1 if it could not.
int own_primary(const std::string &text);
// Ends the selection owner of own_primary.
void end_primary_owner(int pid);

// The whole text of a compound string, its line breaks as line feeds.
std::string compound_text(XmString s);
// The whole text of a label's (or message box's) compound-string resource.
std::string label_text(Widget w, const char *resource = XmNlabelString);

// In-process: shrinks the realised shell's window as far as its
// window-manager hints let a window manager shrink it (its minimum size, or
// 1x1 with none), as a user dragging its corner would, and says whether the
// widget w then still lies whole inside it.
bool whole_when_shrunk(Widget shell, Widget w);

// In-process: runs the toolkit's events for ms milliseconds.
void pump(int ms);
// In-process: runs the toolkit's events until cond holds or ms have passed.
bool pump_until(const std::function<bool()> &cond, int ms = 5000);

// Windows of the display (any depth) whose WM_NAME is name and that are
// viewable.
std::vector<Window> viewable_windows_named(Display *dpy, const std::string &name);
// Waits (polling) until a viewable window named name exists; 0 on time-out.
Window wait_for_window(Display *dpy, const std::string &name, int ms = 5000);
// The WM_CLASS instance and class of w, "instance.class" ("" if none).
std::string window_class(Display *dpy, Window w);
// The viewable top-level windows whose WM_CLASS class is cls.
std::vector<Window> viewable_windows_of_class(Display *dpy, const std::string &cls);

// Waits (up to ms) until window w of another process takes input (an
// in-process test runs its toolkit's events instead: pump_until): it is viewable,
// it has the keyboard focus (given here, as a window manager would give it,
// and read back from the server), and its client has drawn it (the picture
// holds more than one colour: the client has handled the exposure that
// follows the map, so its widgets are laid out and its default button is
// set). Every question goes to the X server; no time is guessed. False if
// it did not come to that.
bool wait_ready(Display *dpy, Window w, int ms = 20000);
// Waits (up to ms) until window w of another process is viewable and drawn.
bool wait_drawn(Display *dpy, Window w, int ms = 20000);
// Waits (up to ms) until window w is no longer viewable (or gone).
bool wait_unviewable(Display *dpy, Window w, int ms = 20000);
