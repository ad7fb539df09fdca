/*
 * Sets up through start_up, which may exit, then dispatches events.
 */
#include "app/app.h"

int main(int argc, char **argv)
{
    start_up(&argc, argv);
    XtAppMainLoop(app);
    return 0;
}
