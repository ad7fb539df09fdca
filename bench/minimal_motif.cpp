// The smallest Motif program worth comparing with: an application shell
// holding one label, realised, in the toolkit's event loop. With --tick the
// label shows the time since start, set anew once a second as a clock would
// be: the floor for what a one-second tick costs in Motif.
#include <Xm/Label.h>
#include <Xm/Xm.h>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

XtAppContext app;
Widget label;
time_t started;

void tick(XtPointer, XtIntervalId *)
{
    long elapsed = static_cast<long>(time(nullptr) - started);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", elapsed / 3600 % 100, elapsed / 60 % 60,
                  elapsed % 60);
    XmString s = XmStringCreateLocalized(text);
    XtVaSetValues(label, XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtAppAddTimeOut(app, 1000, tick, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    Widget top = XtVaAppInitialize(&app, "MinimalMotif", nullptr, 0, &argc, argv, nullptr, nullptr);
    label = XtVaCreateManagedWidget("Hello from Motif", xmLabelWidgetClass, top, nullptr);
    XtRealizeWidget(top);
    if (argc > 1 && std::strcmp(argv[1], "--tick") == 0) {
        started = time(nullptr);
        tick(nullptr, nullptr);
    }
    XtAppMainLoop(app);
    return 0;
}
