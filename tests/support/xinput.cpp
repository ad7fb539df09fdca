#include "xinput.h"

#include "app/app.h"

#include <X11/XKBlib.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <sstream>
#include <stdexcept>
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
    XSync(dpy, False);
}

} // namespace

void xtest_keys(Display *dpy, const std::string &combo)
{
    std::vector<KeyCode> codes;
    std::stringstream parts(combo);
    std::string part;
    while (std::getline(parts, part, '+'))
        codes.push_back(keycode_of(dpy, keysym_of(part), nullptr));
    for (KeyCode c : codes)
        press(dpy, c, true);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        press(dpy, *it, false);
    settle(dpy);
}

void xtest_type(Display *dpy, const std::string &text)
{
    KeyCode shift = keycode_of(dpy, XK_Shift_L, nullptr);
    for (unsigned char ch : text) {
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
    while ((type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END) {
        if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT ||
            type == XmSTRING_COMPONENT_WIDECHAR_TEXT)
            text.append(static_cast<char *>(value), length);
        else if (type == XmSTRING_COMPONENT_TAB)
            text += '\t';
        else if (type == XmSTRING_COMPONENT_SEPARATOR)
            text += '\n';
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
    XmStringFree(s);
    return text;
}

void pump(int ms)
{
    pump_until([] { return false; }, ms);
}

bool pump_until(const std::function<bool()> &cond, int ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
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
