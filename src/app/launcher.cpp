// The menu's start of the program. pkexec runs it as root; where pkexec
// cannot (no polkit authentication agent in the session, authentication
// refused, pkexec missing), an error dialog tells the user why, since
// nobody reads the standard error of a program started from a menu.
#include "app/app.h"
#include "app/report.h"

#include <Xm/MessageB.h>
#include <Xm/Xm.h>
#include <cstdlib>

namespace {

// pkexec's status for a program it could not start.
constexpr int not_started = 127;

// The dialog is gone (OK, or closed from the window manager).
void launch_message_destroyed(Widget, XtPointer, XtPointer)
{
    std::exit(not_started);
}

} // namespace

int launch(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string said;
    int status = start_as_root(args, said);
    if (status != not_started)
        return status;
    toplevel = XtVaAppInitialize(&app, "Dialvane", nullptr, 0, &argc, argv, fallback,
                                 XmNmappedWhenManaged, False, XmNwidth, 1, XmNheight, 1, nullptr);
    XtRealizeWidget(toplevel);
    create_disconnect_dialog(toplevel, "launch_message", said);
    Widget box = XtNameToWidget(toplevel, "*launch_message");
    if (!box)
        return not_started;
    XtVaSetValues(XtParent(box), XmNdeleteResponse, XmDESTROY, nullptr);
    XtAddCallback(box, XmNdestroyCallback, launch_message_destroyed, nullptr);
    XtAppMainLoop(app);
    return not_started;
}
