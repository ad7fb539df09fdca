#include "app/app.h"

// Fonts, colours and every message text. A user's or site's resources for
// the class "Dialvane" take precedence over these. The lines are the
// resource lines of the application-defaults file src/app/Dialvane.ad,
// turned into string literals when the build is configured.
String fallback[] = {
#include "fallback_lines.inc"
    nullptr,
};
