// The smallest Motif program worth comparing with: an application shell
// holding one label, realised, in the toolkit's event loop.
#include <Xm/Label.h>
#include <Xm/Xm.h>

int main(int argc, char **argv)
{
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "MinimalMotif", nullptr, 0, &argc, argv, nullptr, nullptr);
    XtVaCreateManagedWidget("Hello from Motif", xmLabelWidgetClass, top, nullptr);
    XtRealizeWidget(top);
    XtAppMainLoop(app);
    return 0;
}
