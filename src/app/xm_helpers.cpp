/*
 * Stateless helpers over Motif and Xt: two copy toolkit text into a std::string and free the
 * toolkit's buffer, the others adjust widgets that already exist.
 */
#include "app/xm_helpers.h"

#include <X11/Shell.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/TextF.h>

std::string field_text(Widget field)
{
    char *s = XmTextFieldGetString(field);
    std::string text = s ? s : "";
    XtFree(s);
    return text;
}

bool xmstring_text(XmString s, std::string &text)
{
    char *chars = nullptr;
    // On failure text keeps its former value, so the result must be tested first.
    if (!XmStringGetLtoR(s, const_cast<char *>(XmSTRING_DEFAULT_CHARSET), &chars) || !chars)
        return false;
    text = chars;
    XtFree(chars);
    return true;
}

void press_on_return(Widget button)
{
    XtTranslations on_return = XtParseTranslationTable(
        "<Key>osfActivate: ArmAndActivate()\n"
        "<Key>Return: ArmAndActivate()\n"
        "<Key>KP_Enter: ArmAndActivate()");
    // Overriding merges these three keys into the button's table, so its other bindings, Space
    // among them, stay.
    XtOverrideTranslations(button, on_return);
}

void keep_whole(Widget shell)
{
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(shell, XtNchildren, &children, XtNnumChildren, &count, nullptr);
    if (count == 0)
        return;
    XtWidgetGeometry wanted{};
    XtQueryGeometry(children[0], nullptr, &wanted);
    Dimension border = 0;
    XtVaGetValues(children[0], XtNborderWidth, &border, nullptr);
    // The preferred size leaves out the border, which lies on both sides: width 300 with border 2
    // gives a minimum of 304.
    XtVaSetValues(shell, XtNminWidth, static_cast<int>(wanted.width + 2 * border),
                  XtNminHeight, static_cast<int>(wanted.height + 2 * border), nullptr);
}

void tab_to_each(Widget message_box, std::initializer_list<Widget> others)
{
    WidgetList children = nullptr;
    Cardinal count = 0;
    // The list returned is the widget's own storage and must not be freed.
    XtVaGetValues(message_box, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++)
        if (XtIsManaged(children[i]) && (XmIsPushButton(children[i]) || XmIsPushButtonGadget(children[i])))
            XtVaSetValues(children[i], XmNnavigationType, XmTAB_GROUP, nullptr);
    for (Widget w : others)
        XtVaSetValues(w, XmNnavigationType, XmTAB_GROUP, nullptr);
}
