// The menu's start of the program. pkexec runs it as root and the launcher
// waits for it. Nobody reads the standard error of a program started from a
// menu, so a message dialog tells the user what went wrong: why pkexec did
// not start the program (no polkit authentication agent in the session,
// pkexec not installed, a polkit rule that says no, the password dialog
// closed), the reason the program gave as it ended (the link dropped, the
// ISP ended it, a file could not be written), or that a link is up already,
// with a Disconnect that ends it through pkexec too.
#include "app/app.h"
#include "app/launch.h"
#include "link/link.h"

#include <X11/Shell.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/Xm.h>
#include <cstdlib>

namespace {

// pkexec's statuses (pkexec(1)): it could not start the program (not
// authorized, no agent, an error), and the user dismissed the
// authentication dialog.
constexpr int not_started = 127;
constexpr int dismissed = 126;

// The status the launcher ends with once its dialog is gone.
int launch_status;

// The dialog is gone (OK, Escape, or closed from the window manager): the
// launcher ends, never left running with no window.
void launch_dialog_gone(Widget, XtPointer, XtPointer)
{
    std::exit(launch_status);
}

bool says(const std::string &text, const char *words)
{
    return text.find(words) != std::string::npos;
}

// The reason the program gave, one sentence a line, without the label its
// lines begin with.
std::string reason_sentences(const std::string &said)
{
    std::string sentences;
    std::string::size_type start = 0;
    while (start < said.size()) {
        std::string::size_type end = said.find('\n', start);
        std::string line = said.substr(start, end == std::string::npos ? std::string::npos
                                                                        : end - start);
        const std::string label = "dialvane: ";
        if (line.compare(0, label.size(), label) == 0)
            line.erase(0, label.size());
        if (!line.empty())
            sentences += (sentences.empty() ? "" : "\n") + as_sentence(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return sentences;
}

// A link of pppd's is up: the marker names a running pppd.
bool link_up_now()
{
    return link_marker_exists() && link_marker_reason() == "link_up";
}

// The program ended by Disconnect: its end line is all it said at the end.
bool ended_by_disconnect(const std::string &at_end)
{
    const std::string line = "dialvane: " + reason_words("disconnected") + "; ";
    return at_end.compare(0, line.size(), line) == 0 &&
           at_end.find('\n') == at_end.size() - 1;
}

// The message box's text: the resource text of name, and below it, after a
// blank line, more where it holds anything.
void set_message(Widget box, const char *name, const std::string &more)
{
    String words = nullptr;
    XtResource resource = {const_cast<char *>("messageString"),
                           const_cast<char *>("MessageString"), XtRString, sizeof(String), 0,
                           XtRString, const_cast<char *>("")};
    XtGetSubresources(XtParent(box), &words, const_cast<char *>(name),
                      const_cast<char *>("XmMessageBox"), &resource, 1, nullptr, 0);
    std::string text = words ? words : "";
    std::string detail = more;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (!detail.empty())
        text += (text.empty() ? "" : "\n\n") + detail;
    XmString s = XmStringCreateLtoR(const_cast<char *>(text.c_str()),
                                    const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(box, XmNmessageString, s, nullptr);
    XmStringFree(s);
}

// The link is down: the dialog says so and offers only OK.
void show_link_down(Widget box)
{
    set_message(box, "link_down_message", "");
    if (Widget disconnect = XtNameToWidget(box, "disconnect"))
        XtUnmanageChild(disconnect);
    XtVaSetValues(box, XmNdefaultButton, XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), nullptr);
}

// The pending look at the link of the link-up dialog, or 0.
XtIntervalId link_watch;

// Once a second while the link-up dialog is there: a link that goes down
// by itself is told too.
void watch_link(XtPointer client_data, XtIntervalId *)
{
    link_watch = 0;
    Widget box = static_cast<Widget>(client_data);
    if (!link_up_now()) {
        show_link_down(box);
        return;
    }
    link_watch = XtAppAddTimeOut(XtWidgetToApplicationContext(box), 1000, watch_link, box);
}

void link_up_dialog_destroyed(Widget, XtPointer, XtPointer)
{
    if (link_watch)
        XtRemoveTimeOut(link_watch);
    link_watch = 0;
}

// Disconnect: ppp-off as root, started as the program is (pkexec). The
// dialog takes no input meanwhile but stays drawn; then it says that the
// link is down, or why it is not.
void link_up_disconnect_pushed(Widget, XtPointer client_data, XtPointer)
{
    Widget box = static_cast<Widget>(client_data);
    XtSetSensitive(box, False);
    XtAppContext context = XtWidgetToApplicationContext(box);
    std::string said;
    const int status = start_as_root({}, said, file_ppp_off, [context] {
        while (XtAppPending(context) & (XtIMXEvent | XtIMTimer))
            XtAppProcessEvent(context, XtIMXEvent | XtIMTimer);
    });
    XtSetSensitive(box, True);
    if (!link_up_now()) {
        show_link_down(box);
        return;
    }
    // pkexec's refusal in its own words, or what ppp-off said.
    const char *refusal = pkexec_refusal(status, said);
    set_message(box, refusal ? refusal : "link_still_up_message", said);
}

} // namespace

const char *pkexec_refusal(int status, const std::string &said)
{
    if (pkexec_exec_error != 0)
        return "launch_missing_message";
    // Dismissed: the password dialog was closed, after a password it
    // refused or before any.
    if (status == dismissed)
        return "launch_dismissed_message";
    if (status != not_started)
        return nullptr;
    // Asked for no password: no agent in the session to ask for it, or a
    // polkit rule that says no.
    if (says(said, "authentication agent"))
        return "launch_message";
    if (says(said, "Not authorized"))
        return "launch_refused_message";
    if (says(said, "dismissed"))
        return "launch_dismissed_message";
    return "launch_failed_message";
}

const char *launch_message_name(int status, const std::string &said, const std::string &at_end)
{
    if (const char *refusal = pkexec_refusal(status, said))
        return refusal;
    // The program refused to start: a link is up. It can be ended here.
    if (status == 0 && link_up_now())
        return "link_up_message";
    // A quiet end, and an end by Disconnect, which the user asked for.
    if (at_end.empty() || (status == 0 && ended_by_disconnect(at_end)))
        return nullptr;
    return "ended_message";
}

Widget create_launch_dialog(const char *name, const std::string &said, int status)
{
    const std::string which = name;
    const std::string shown = which == "ended_message" || which == "link_up_message"
                                  ? reason_sentences(said)
                                  : said;
    // A normal end (status 0) and a link that is up are no error.
    const bool information =
        which == "link_up_message" || (which == "ended_message" && status == 0);
    create_disconnect_dialog(toplevel, name, shown, information);
    Widget box = XtNameToWidget(toplevel, ("*" + which).c_str());
    if (!box)
        return box;
    XtVaSetValues(XtParent(box), XmNdeleteResponse, XmDESTROY, nullptr);
    if (which == "link_up_message") {
        // After OK, so that Return (OK is the default) and Escape never end
        // a call by themselves.
        Widget disconnect =
            XmCreatePushButtonGadget(box, const_cast<char *>("disconnect"), nullptr, 0);
        XtAddCallback(disconnect, XmNactivateCallback, link_up_disconnect_pushed, box);
        XtManageChild(disconnect);
        link_watch = XtAppAddTimeOut(XtWidgetToApplicationContext(box), 1000, watch_link, box);
        XtAddCallback(box, XmNdestroyCallback, link_up_dialog_destroyed, nullptr);
    }
    return box;
}

int launch(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string said;
    int status = start_as_root(args, said);
    const char *name = launch_message_name(status, said, said_at_end);
    if (!name)
        return status;
    // The program's own status stays the launcher's; where it was never
    // started, pkexec's.
    launch_status = status;
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, fallback);
    Display *dpy = XtOpenDisplay(app, nullptr, nullptr, "Dialvane", nullptr, 0, &argc, argv);
    // No display to tell it on (the session has ended): the status alone.
    if (!dpy)
        return status;
    toplevel = XtVaAppCreateShell(nullptr, "Dialvane", applicationShellWidgetClass, dpy,
                                  XmNmappedWhenManaged, False, XmNwidth, 1, XmNheight, 1,
                                  nullptr);
    XtRealizeWidget(toplevel);
    const std::string which = name;
    Widget box = create_launch_dialog(
        name, which == "ended_message" || which == "link_up_message" ? said_at_end : said,
        status);
    if (!box)
        return status;
    // OK destroys the dialog; Escape unmanages it (its shell pops down);
    // the window manager's close destroys it.
    XtAddCallback(box, XmNdestroyCallback, launch_dialog_gone, nullptr);
    XtAddCallback(XtParent(box), XmNpopdownCallback, launch_dialog_gone, nullptr);
    XtAppMainLoop(app);
    return status;
}
