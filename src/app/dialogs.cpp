// The five named message dialogs. Their texts come from the resources, by
// the dialog's name, never from here.
#include "app/app.h"

#include <Xm/MessageB.h>
#include <Xm/Xm.h>

namespace {

using create_proc = Widget (*)(Widget, String, ArgList, Cardinal);

Widget show_message_dialog(create_proc create, const char *name, unsigned char style,
                           bool destroy_on_ok, Widget parent = toplevel)
{
    XmString title = XmStringCreateLocalized(const_cast<char *>("Dialvane"));
    Arg args[3];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, style);
    XtSetArg(args[2], XmNmarginHeight, 3);
    Widget dialog = create(parent, const_cast<char *>(name), args, 3);
    if (destroy_on_ok)
        XtAddCallback(dialog, XmNokCallback, destroy_widget, dialog);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));
    XmStringFree(title);
    XtManageChild(dialog);
    return dialog;
}

} // namespace

void help_cb(Widget, XtPointer client_data, XtPointer)
{
    const char *name = reinterpret_cast<long>(client_data) == 0 ? "help_message" : "about_message";
    show_message_dialog(XmCreateInformationDialog, name, XmDIALOG_PRIMARY_APPLICATION_MODAL, false);
}

void config_help_dialog(Widget, XtPointer, XtPointer)
{
    show_message_dialog(XmCreateInformationDialog, "config_help_message",
                        XmDIALOG_FULL_APPLICATION_MODAL, false);
}

void create_error_dialog()
{
    Widget dialog = show_message_dialog(XmCreateErrorDialog, "error_message",
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, true);
    XtPopup(XtParent(dialog), XtGrabNone);
}

void create_timeout_dialog()
{
    show_message_dialog(XmCreateErrorDialog, "timeout_message", XmDIALOG_PRIMARY_APPLICATION_MODAL,
                        false);
}

void create_disconnect_dialog(Widget parent, const char *name, const std::string &said)
{
    Widget dialog = show_message_dialog(XmCreateErrorDialog, name,
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, true, parent);
    // Below the resource's text, a blank line and what ppp-off said.
    std::string detail = said;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (detail.empty())
        return;
    XmString fixed = nullptr;
    XtVaGetValues(dialog, XmNmessageString, &fixed, nullptr);
    XmString whole = XmStringCreateLtoR(detail.data(), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    if (fixed && !XmStringEmpty(fixed)) {
        XmString gap = XmStringConcatAndFree(XmStringSeparatorCreate(), XmStringSeparatorCreate());
        whole = XmStringConcatAndFree(XmStringConcatAndFree(fixed, gap), whole);
    } else if (fixed) {
        XmStringFree(fixed);
    }
    XtVaSetValues(dialog, XmNmessageString, whole, nullptr);
    XmStringFree(whole);
}

void destroy_widget(Widget w, XtPointer, XtPointer)
{
    XtDestroyWidget(w);
}
