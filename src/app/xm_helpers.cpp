#include "app/xm_helpers.h"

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
    if (!XmStringGetLtoR(s, const_cast<char *>(XmSTRING_DEFAULT_CHARSET), &chars) || !chars)
        return false;
    text = chars;
    XtFree(chars);
    return true;
}
