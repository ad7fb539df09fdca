// The menu's start of the program. pkexec runs it as root and the launcher
// waits for it. Nobody reads the standard error of a program started from a
// menu, so a message dialog tells the user what went wrong: why pkexec did
// not start the program (no polkit authentication agent in the session,
// pkexec not installed, the authorisation refused or dismissed), or the
// reason the program gave as it ended (the link dropped, the ISP ended it, a
// file could not be written).
#include "app/app.h"
#include "app/launch.h"

#include <X11/Shell.h>
#include <Xm/MessageB.h>
#include <Xm/Xm.h>
#include <cstdlib>

namespace {

// pkexec's statuses: it could not start the program (or was not allowed
// to), and the user dismissed its authentication dialog.
constexpr int not_started = 127;
constexpr int dismissed = 126;

// The status the launcher ends with once its dialog is gone.
int launch_status;

// The dialog is gone (OK, or closed from the window manager).
void launch_message_destroyed(Widget, XtPointer, XtPointer)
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

} // namespace

const char *launch_message_name(int status, const std::string &said, const std::string &at_end)
{
    if (pkexec_exec_error != 0)
        return "launch_missing_message";
    if (status == dismissed)
        return "launch_refused_message";
    if (status == not_started) {
        if (says(said, "authentication agent"))
            return "launch_message";
        if (says(said, "Not authorized") || says(said, "dismissed"))
            return "launch_refused_message";
        return "launch_failed_message";
    }
    return at_end.empty() ? nullptr : "ended_message";
}

Widget create_launch_dialog(const char *name, const std::string &said)
{
    const std::string shown =
        std::string(name) == "ended_message" ? reason_sentences(said) : said;
    create_disconnect_dialog(toplevel, name, shown);
    Widget box = XtNameToWidget(toplevel, (std::string("*") + name).c_str());
    if (box)
        XtVaSetValues(XtParent(box), XmNdeleteResponse, XmDESTROY, nullptr);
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
    Widget box = create_launch_dialog(name, name == std::string("ended_message") ? said_at_end
                                                                                  : said);
    if (!box)
        return status;
    XtAddCallback(box, XmNdestroyCallback, launch_message_destroyed, nullptr);
    XtAppMainLoop(app);
    return status;
}
