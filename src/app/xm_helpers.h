// Small toolkit helpers with no knowledge of this program.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>
#include <string>

// The whole text of a text field.
std::string field_text(Widget field);
// The text of a compound string in the default character set; false when it
// has none.
bool xmstring_text(XmString s, std::string &text);
