// Small toolkit helpers with no knowledge of this program.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>
#include <initializer_list>
#include <string>

// The whole text of a text field.
std::string field_text(Widget field);
// The text of a compound string in the default character set; false when it
// has none.
bool xmstring_text(XmString s, std::string &text);
// Return (and Enter) on a focused push button presses it, as Space does.
// Inside a form the toolkit passes Return to the form's default button,
// and a form that has none does nothing with it.
void press_on_return(Widget button);
// The realised shell cannot be made smaller than what its child asks for:
// its minimum size, for the window manager, is the child's preferred size.
void keep_whole(Widget shell);
// Each of a message box's managed buttons, and each widget of others, a
// stop of Tab of its own: in one tab group only the arrow keys move between
// them, and Tab passes over all but one.
void tab_to_each(Widget message_box, std::initializer_list<Widget> others = {});
