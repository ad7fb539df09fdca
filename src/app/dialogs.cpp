// The five named message dialogs. Their texts come from the resources, by
// the dialog's name, never from here.
#include "app/app.h"

#include "link/link.h"
#include "link/link_ui.h"
#include "settings/settings.h"

#include <Xm/MessageB.h>
#include <Xm/Text.h>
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

std::string reason_words(const std::string &reason)
{
    std::string fallback_words = "the call failed (" + reason + ")";
    XtResource resource = {const_cast<char *>(reason.c_str()), const_cast<char *>("Reason"),
                           XtRString, sizeof(String), 0, XtRString,
                           const_cast<char *>(fallback_words.c_str())};
    String found = nullptr;
    XtGetSubresources(toplevel, &found, const_cast<char *>("reasons"),
                      const_cast<char *>("Reasons"), &resource, 1, nullptr, 0);
    std::string words = found ? found : fallback_words;
    // The device's path where the words name it.
    std::string::size_type at = words.find("%s");
    if (at != std::string::npos)
        words.replace(at, 2, device_text);
    return with_process(words);
}

namespace {

// Details: this attempt's dial log in a dialog of its own, read-only.
void timeout_details_pushed(Widget, XtPointer, XtPointer)
{
    XmString title = XmStringCreateLocalized(const_cast<char *>("Dialvane"));
    Arg args[3];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    XtSetArg(args[2], XmNmarginHeight, 3);
    Widget dialog = XmCreateInformationDialog(toplevel, const_cast<char *>("dial_log"), args, 3);
    XmStringFree(title);
    XtAddCallback(dialog, XmNokCallback, destroy_widget, dialog);
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON));

    Arg text_args[6];
    XtSetArg(text_args[0], XmNeditMode, XmMULTI_LINE_EDIT);
    XtSetArg(text_args[1], XmNeditable, False);
    XtSetArg(text_args[2], XmNcursorPositionVisible, False);
    XtSetArg(text_args[3], XmNrows, 16);
    XtSetArg(text_args[4], XmNcolumns, 76);
    XtSetArg(text_args[5], XmNvalue, last_dial_log.c_str());
    Widget text = XmCreateScrolledText(dialog, const_cast<char *>("dial_log_text"), text_args, 6);
    XtManageChild(text);
    // The end of the log, where the reason is, is what shows first.
    XmTextShowPosition(text, XmTextGetLastPosition(text));
    XtManageChild(dialog);
}

} // namespace

void create_timeout_dialog(const std::string &reason)
{
    Widget dialog = show_message_dialog(XmCreateErrorDialog, "timeout_message",
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, false);
    // The resource text first, then the reason on a line of its own.
    XmString text = nullptr;
    XtVaGetValues(dialog, XmNmessageString, &text, nullptr);
    XmString line = XmStringCreateLocalized(const_cast<char *>(reason.c_str()));
    XmString both = XmStringConcatAndFree(
        XmStringConcatAndFree(text ? text : XmStringCreateLocalized(const_cast<char *>("")),
                              XmStringSeparatorCreate()),
        line);
    XtVaSetValues(dialog, XmNmessageString, both, nullptr);
    XmStringFree(both);
    // The Help button, relabelled by the resources, shows the dial log.
    Widget details = XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON);
    XtAddCallback(dialog, XmNhelpCallback, timeout_details_pushed, nullptr);
    XtManageChild(details);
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
