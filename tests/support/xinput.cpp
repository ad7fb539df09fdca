/*
 * Drives and inspects X windows: it fakes keys, pointer moves and clicks through XTest, runs the
 * Xt event loop, walks the window tree and looks at pixels. Keys go wherever the focus is, so
 * wait_ready or focus_window belongs before xtest_keys and xtest_type. The pump functions use the
 * program's own app and toplevel, which must exist by then, and are what lets this process's
 * widgets react. The wait functions only ask the server and dispatch no Xt events. own_primary
 * starts a child process that holds the PRIMARY selection until end_primary_owner kills it.
 */
#include "xinput.h"
#include "waits.h"

#include "app/app.h"

#include <X11/XKBlib.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

KeySym keysym_of(const std::string &name)
{
    if (name == "alt")
        return XK_Alt_L;
    if (name == "ctrl")
        return XK_Control_L;
    if (name == "shift")
        return XK_Shift_L;
    // Other names are X keysym names and case matters: "Return", "F5", "plus".
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol)
        throw std::runtime_error("unknown key " + name);
    return sym;
}

KeyCode keycode_of(Display *dpy, KeySym sym, bool *needs_shift)
{
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0)
        throw std::runtime_error("no key for a symbol");
    // Shift is needed when the symbol sits only on the second level of its key: for 'A' level 0
    // gives a and level 1 gives A, so true; for 'a' level 0 already matches, so false.
    if (needs_shift)
        *needs_shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym &&
                       XkbKeycodeToKeysym(dpy, code, 0, 1) == sym;
    return code;
}

void press(Display *dpy, KeyCode code, bool down)
{
    XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
}

void settle(Display *dpy)
{
    // Waits until the server has handled the requests sent so far; False keeps the events already
    // queued. The client that receives the input may still be busy with it.
    XSync(dpy, False);
}

} // namespace

void xtest_keys(Display *dpy, const std::string &combo)
{
    std::vector<KeyCode> codes;
    std::stringstream parts(combo);
    std::string part;
    // All names are resolved before the first press, so an unknown one throws with no key left
    // down. Shift is not added for capitals: write "shift+a", not "A".
    while (std::getline(parts, part, '+'))
        codes.push_back(keycode_of(dpy, keysym_of(part), nullptr));
    for (KeyCode c : codes)
        press(dpy, c, true);
    // Released in reverse, so modifiers enclose the key: "ctrl+a" is Control down, a down, a up,
    // Control up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        press(dpy, *it, false);
    settle(dpy);
}

void xtest_type(Display *dpy, const std::string &text)
{
    KeyCode shift = keycode_of(dpy, XK_Shift_L, nullptr);
    for (unsigned char ch : text) {
        // Printable Latin-1 characters have keysyms equal to their codes, so 'a' (0x61) is XK_a.
        // The text is taken byte by byte, so a multi-byte UTF-8 character does not come out as one
        // key.
        KeySym sym = ch == ' ' ? XK_space : static_cast<KeySym>(ch);
        bool needs_shift = false;
        KeyCode code = keycode_of(dpy, sym, &needs_shift);
        if (needs_shift)
            press(dpy, shift, true);
        press(dpy, code, true);
        press(dpy, code, false);
        if (needs_shift)
            press(dpy, shift, false);
    }
    settle(dpy);
}

void xtest_move(Display *dpy, Window w, int x, int y)
{
    int rx = 0, ry = 0;
    Window child;
    // XTest moves the pointer in root coordinates, so the point inside w is translated first;
    // screen -1 means the one the pointer is on.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    settle(dpy);
}

void xtest_click_at(Display *dpy, Window w, int x, int y, unsigned button)
{
    xtest_move(dpy, w, x, y);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    settle(dpy);
}

void xtest_click(Display *dpy, Window w, unsigned button)
{
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, w, &attrs);
    xtest_click_at(dpy, w, attrs.width / 2, attrs.height / 2, button);
}

void focus_window(Display *dpy, Window w)
{
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    settle(dpy);
}

void click_widget(Widget w, unsigned button)
{
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XtNwidth, &width, XtNheight, &height, nullptr);
    // A gadget has no window of its own: XtWindowOfObject gives that of its nearest widget
    // ancestor, so the gadget's position has to be added. With x 10 and width 80 a gadget is
    // clicked at 50, a widget at 40.
    if (!XtIsWidget(w))
        XtVaGetValues(w, XtNx, &x, XtNy, &y, nullptr);
    xtest_click_at(XtDisplayOfObject(w), XtWindowOfObject(w), x + width / 2, y + height / 2,
                   button);
}

std::string compound_text(XmString s)
{
    std::string text;
    XmStringContext context = nullptr;
    if (!s || !XmStringInitContext(&context, s))
        return text;
    unsigned int length = 0;
    XtPointer value = nullptr;
    XmStringComponentType type;
    // Components of other types, such as direction or rendition marks, add nothing to the text.
    while ((type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT ||
            type == XmSTRING_COMPONENT_WIDECHAR_TEXT)
            text.append(static_cast<char *>(value), length);
        else if (type == XmSTRING_COMPONENT_TAB)
            text += '\t';
        else if (type == XmSTRING_COMPONENT_SEPARATOR)
            text += '\n';
        // Each value is a copy that belongs to the caller; XtFree accepts the null left by
        // components without one.
        XtFree(static_cast<char *>(value));
        value = nullptr;
    }
    XmStringFreeContext(context);
    return text;
}

std::string label_text(Widget w, const char *resource)
{
    XmString s = nullptr;
    XtVaGetValues(w, resource, &s, nullptr);
    std::string text = compound_text(s);
    // The string is freed here, so resource must be one for which the widget hands out a copy, as
    // Motif labels do for XmNlabelString.
    XmStringFree(s);
    return text;
}

bool whole_when_shrunk(Widget shell, Widget w)
{
    Display *dpy = XtDisplay(shell);
    XSizeHints hints{};
    long supplied = 0;
    // Without a minimum size hint the shell is shrunk to 1 by 1, where the answer is false, since
    // w has to be wider than 1 to count.
    int width = 1, height = 1;
    if (XGetWMNormalHints(dpy, XtWindow(shell), &hints, &supplied) && (hints.flags & PMinSize)) {
        width = std::max(1, hints.min_width);
        height = std::max(1, hints.min_height);
    }
    XResizeWindow(dpy, XtWindow(shell), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // The resize takes effect through events, so the loop has to run. The result is not used:
    // after a time-out the check below still measures against the size asked for. The shell stays
    // shrunk afterwards.
    pump_until([&] {
        Dimension now_width = 0, now_height = 0;
        XtVaGetValues(shell, XtNwidth, &now_width, XtNheight, &now_height, nullptr);
        return now_width == width && now_height == height;
    });
    pump(50);
    int x = 0, y = 0;
    Window child;
    // Asks the server for the offset, since w may be nested several levels below the shell.
    XTranslateCoordinates(dpy, XtWindow(w), XtWindow(shell), 0, 0, &x, &y, &child);
    Dimension w_width = 0, w_height = 0;
    XtVaGetValues(w, XtNwidth, &w_width, XtNheight, &w_height, nullptr);
    // In a shell 300 wide, w at x 250 with width 60 ends at 310 and is cut off, so false.
    return x >= 0 && y >= 0 && x + w_width <= width && y + w_height <= height && w_width > 1 &&
           w_height > 1;
}

void pump(int ms)
{
    // The condition never holds, so the loop runs for the whole time.
    pump_until([] { return false; }, ms);
}

bool pump_until(const std::function<bool()> &cond, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Sends buffered requests and reads in what the server has to say, so that XtAppPending
        // sees it. The condition is tested only after pending events are handled, and at least
        // once, even with ms 0.
        XSync(XtDisplay(toplevel), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {

// Depth first, a window before its children. XQueryTree lists children from bottom to top, so
// among siblings the topmost comes last in out.
void collect(Display *dpy, Window w, const std::function<bool(Window)> &want,
             std::vector<Window> &out)
{
    if (want(w))
        out.push_back(w);
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; i++)
        collect(dpy, children[i], want, out);
    if (children)
        XFree(children);
}

bool viewable(Display *dpy, Window w)
{
    XWindowAttributes attrs;
    // IsViewable means that the window and all its ancestors are mapped; other windows may still
    // cover it.
    return XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable;
}

} // namespace

std::vector<Window> viewable_windows_named(Display *dpy, const std::string &name)
{
    std::vector<Window> out;
    collect(dpy, DefaultRootWindow(dpy),
            [&](Window w) {
                char *wm_name = nullptr;
                bool match = false;
                if (XFetchName(dpy, w, &wm_name) && wm_name) {
                    match = name == wm_name;
                    XFree(wm_name);
                }
                return match && viewable(dpy, w);
            },
            out);
    return out;
}

Window wait_for_window(Display *dpy, const std::string &name, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        auto found = viewable_windows_named(dpy, name);
        if (!found.empty())
            return found.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::string window_class(Display *dpy, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint))
        return "";
    // Gives "name.Class"; a window without the hint gives an empty string with no dot, which
    // viewable_windows_of_class leaves out.
    std::string result = std::string(hint.res_name ? hint.res_name : "") + "." +
                         (hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return result;
}

std::vector<Window> viewable_windows_of_class(Display *dpy, const std::string &cls)
{
    std::vector<Window> out;
    collect(dpy, DefaultRootWindow(dpy),
            [&](Window w) {
                std::string c = window_class(dpy, w);
                auto dot = c.find('.');
                return dot != std::string::npos && c.substr(dot + 1) == cls && viewable(dpy, w);
            },
            out);
    return out;
}

void bind_key(Display *dpy, const std::string &name)
{
    KeySym sym = keysym_of(name);
    // A symbol that already has a key is left alone, so a repeated call changes nothing.
    if (XKeysymToKeycode(dpy, sym) != 0)
        return;
    int min = 0, max = 0, per_code = 0;
    XDisplayKeycodes(dpy, &min, &max);
    KeySym *map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per_code);
    int free_code = 0;
    for (int code = max; code >= min && !free_code; code--) {
        bool empty = true;
        // The map holds per_code symbols for each code, starting at min: with min 8 and per_code
        // 7, code 10 starts at index 14. A code is free only if its whole row is empty.
        for (int i = 0; i < per_code; i++)
            if (map[(code - min) * per_code + i] != NoSymbol)
                empty = false;
        if (empty)
            free_code = code;
    }
    XFree(map);
    if (!free_code)
        throw std::runtime_error("no free key code for " + name);
    // This changes the keyboard map of the server, so all its clients are affected and the binding
    // outlasts this call.
    XChangeKeyboardMapping(dpy, free_code, 1, &sym, 1);
    settle(dpy);
}

namespace {

// The selection owner's side of own_primary; never returns.
[[noreturn]] void serve_primary(const std::string &text, int ready_fd)
{
    // Nothing of the parent's may run here: no exit handlers, errors end
    // the child at once.
    XSetIOErrorHandler([](Display *) -> int { _exit(5); });
    // A requestor may vanish before its answer arrives; the resulting X error must not end the
    // child.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    // The child needs a connection of its own: sharing the parent's after fork would mix up both
    // request streams.
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        _exit(2);
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(dpy, XA_PRIMARY, w, CurrentTime);
    // XSetSelectionOwner reports no failure, so the owner is asked for. Only then is the ready
    // byte written, so own_primary returns with the selection already held.
    if (XGetSelectionOwner(dpy, XA_PRIMARY) != w)
        _exit(3);
    Atom targets = XInternAtom(dpy, "TARGETS", False);
    Atom text_atom = XInternAtom(dpy, "TEXT", False);
    Atom offered[] = {targets, XA_STRING, text_atom, XInternAtom(dpy, "UTF8_STRING", False),
                      XInternAtom(dpy, "COMPOUND_TEXT", False)};
    char ready = 1;
    if (write(ready_fd, &ready, 1) != 1)
        _exit(4);
    close(ready_fd);
    for (;;) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        // Losing the selection to another client does not end the child either; it runs until
        // killed or until the connection breaks.
        if (ev.type != SelectionRequest)
            continue;
        XSelectionRequestEvent &req = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = dpy;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // Older clients name no property; by the selection conventions the target's name then
        // serves as one.
        reply.property = req.property != 0 ? req.property : req.target;
        if (req.target == targets) {
            // Format 32 data is passed to Xlib as an array of longs, which is what Atom is, so
            // offered can go in as it stands.
            XChangeProperty(dpy, req.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(offered),
                            sizeof offered / sizeof offered[0]);
        } else if (std::find(std::begin(offered), std::end(offered), req.target) !=
                   std::end(offered)) {
            // TEXT leaves the choice of encoding to the owner, so the reply names a real type,
            // STRING. The same bytes go out for each text target without conversion, so only plain
            // ASCII is right for all of them.
            Atom type = req.target == text_atom ? XA_STRING : req.target;
            XChangeProperty(dpy, req.requestor, reply.property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(text.data()),
                            static_cast<int>(text.size()));
        } else {
            // No property in the reply means refusal. It is still sent, or the requestor would
            // wait in vain.
            reply.property = 0;
        }
        XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
        XFlush(dpy);
    }
}

} // namespace

int own_primary(const std::string &text)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        serve_primary(text, fds[1]);
    }
    // The parent's write end must be closed before the read: if the child exits early, read then
    // returns 0 instead of blocking.
    close(fds[1]);
    char ready = 0;
    bool owns = pid > 0 && read(fds[0], &ready, 1) == 1;
    close(fds[0]);
    if (!owns && pid > 0) {
        end_primary_owner(pid);
        return -1;
    }
    return pid;
}

void end_primary_owner(int pid)
{
    // kill with 0 or -1 would signal the whole process group or nearly every process, so a failed
    // own_primary's -1 stops here.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

namespace {


// The focus is on w or on a window inside it.
bool holds_focus(Display *dpy, Window w)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // Climbs from the focus window towards the root, so a focused text field counts for the shell
    // around it. No focus (0) and PointerRoot are not windows and give false.
    for (Window at = focus; at != 0 && at != PointerRoot;) {
        if (at == w)
            return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, at, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        if (at == root)
            return false;
        at = parent;
    }
    return false;
}

bool drawn(Display *dpy, Window w)
{
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || attrs.map_state != IsViewable)
        return false;
    // Only what lies on the screen can be read.
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, w, attrs.root, 0, 0, &rx, &ry, &child);
    // XGetImage fails for parts off the screen, so the area is clipped in window coordinates. A
    // window 400 wide at rx -50 on a screen 1000 wide gives x0 50 and x1 min(400, 1050) = 400.
    const int x0 = std::max(0, -rx), y0 = std::max(0, -ry);
    const int x1 = std::min(attrs.width, WidthOfScreen(attrs.screen) - rx);
    const int y1 = std::min(attrs.height, HeightOfScreen(attrs.screen) - ry);
    if (x1 <= x0 || y1 <= y0)
        return false;
    XImage *image = XGetImage(dpy, w, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image)
        return false;
    // One pixel unlike the first counts as drawn; a window of a single colour is taken as still
    // blank.
    const unsigned long first = XGetPixel(image, 0, 0);
    bool more = false;
    for (int y = 0; y < image->height && !more; y++)
        for (int x = 0; x < image->width && !more; x++)
            more = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return more;
}

} // namespace

bool wait_ready(Display *dpy, Window w, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The three stages share one deadline: if the first takes 300 of 1000 ms, the next has 700. At
    // 0 poll_until still looks once.
    auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(
                   deadline - std::chrono::steady_clock::now())
                   .count()));
    };
    if (!poll_until(left(), [&] { return viewable(dpy, w); }))
        return false;
    // Comes after the first wait because the server refuses focus to a window that is not
    // viewable. The request is repeated at each look, as the focus can be moved elsewhere in
    // between.
    if (!poll_until(left(), [&] {
            if (!holds_focus(dpy, w))
                focus_window(dpy, w);
            return holds_focus(dpy, w);
        }))
        return false;
    // The focus is checked again, since it may have moved while the window was drawing; here it is
    // not set again.
    return poll_until(left(), [&] { return drawn(dpy, w) && holds_focus(dpy, w); });
}

bool wait_drawn(Display *dpy, Window w, int ms)
{
    return poll_until(ms, [&] { return drawn(dpy, w); });
}

bool wait_unviewable(Display *dpy, Window w, int ms)
{
    // A window whose attributes cannot be read, such as a destroyed one, also counts as not
    // viewable.
    return poll_until(ms, [&] { return !viewable(dpy, w); });
}
