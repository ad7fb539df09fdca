// Start-up in process: the main window maps.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app_fixture.h"

TEST(MainWindow, Maps)
{
    TempDir dir;
    start_app_for_test(dir);
    EXPECT_NE(XtNameToWidget(toplevel, "*phone_number_w"), nullptr);
}
