// The five named message dialogs. Their texts come from the resources, by
// the dialog's name, never from here.
#include "app/app.h"
#include "app/xm_helpers.h"

#include "link/link.h"
#include "link/link_ui.h"
#include "settings/settings.h"
#include "system_files/system_files.h"

#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>
#include <algorithm>
#include <vector>

namespace {

using create_proc = Widget (*)(Widget, String, ArgList, Cardinal);

// A message dialog built but not yet shown: the caller fills it in, then
// manages it, so that it maps at its whole size. A dialog that grew after it
// mapped was drawn cut off, or not at all, under a window manager until it
// was moved.
Widget make_message_dialog(create_proc create, const char *name, unsigned char style,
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
    return dialog;
}

} // namespace

void help_cb(Widget, XtPointer client_data, XtPointer)
{
    const char *name = reinterpret_cast<long>(client_data) == 0 ? "help_message" : "about_message";
    XtManageChild(make_message_dialog(XmCreateInformationDialog, name,
                                      XmDIALOG_PRIMARY_APPLICATION_MODAL, false));
}

void config_help_dialog(Widget, XtPointer, XtPointer)
{
    XtManageChild(make_message_dialog(XmCreateInformationDialog, "config_help_message",
                                      XmDIALOG_FULL_APPLICATION_MODAL, false));
}

namespace {

// The resource Dialvane*PART.NAME (of class Dialvane*Part.Class), where the
// program keeps words that are no widget's own; fallback where none is set.
// Before the toolkit has a display (at start-up) the built-in line gives
// them.
std::string part_words(const char *part, const char *part_class, const char *item_class,
                       const std::string &name, const std::string &fallback_words)
{
    if (!toplevel) {
        const std::string key = std::string("Dialvane*") + part + "." + name + ":";
        for (String *line = fallback; *line; line++)
            if (std::string(*line).compare(0, key.size(), key) == 0) {
                const std::string value = *line + key.size();
                return value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
            }
        return fallback_words;
    }
    XtResource resource = {const_cast<char *>(name.c_str()), const_cast<char *>(item_class),
                           XtRString, sizeof(String), 0, XtRString,
                           const_cast<char *>(fallback_words.c_str())};
    String found = nullptr;
    XtGetSubresources(toplevel, &found, const_cast<char *>(part), const_cast<char *>(part_class),
                      &resource, 1, nullptr, 0);
    return found ? found : fallback_words;
}

// The message box's text with line below it.
void add_line(Widget dialog, const std::string &line)
{
    XmString text = nullptr;
    XtVaGetValues(dialog, XmNmessageString, &text, nullptr);
    XmString below = XmStringCreateLocalized(const_cast<char *>(line.c_str()));
    XmString both = XmStringConcatAndFree(
        XmStringConcatAndFree(text ? text : XmStringCreateLocalized(const_cast<char *>("")),
                              XmStringSeparatorCreate()),
        below);
    XtVaSetValues(dialog, XmNmessageString, both, nullptr);
    XmStringFree(both);
}

// The line that names the missing entries by their labels, the menu entry
// that opens the configuration dialog after the first of its entries:
// "Missing: Password, Device (Config -> PPP Configuration)."
std::string missing_line(const std::vector<std::string> &missing)
{
    std::string labels;
    bool config_named = false;
    for (const std::string &entry : missing) {
        if (!labels.empty())
            labels += ", ";
        labels += part_words("entries", "Entries", "Entry", entry, entry);
        if (in_config_dialog(entry) && !config_named) {
            labels += " " + part_words("entries", "Entries", "Entry", "in_config", "");
            config_named = true;
        }
    }
    std::string line = part_words("entries", "Entries", "Entry", "missing", "%s");
    std::string::size_type at = line.find("%s");
    if (at != std::string::npos)
        line.replace(at, 2, labels);
    return line;
}

} // namespace

void create_error_dialog(const std::vector<std::string> &missing, const std::string &line)
{
    Widget dialog = make_message_dialog(XmCreateErrorDialog, "error_message",
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, true);
    if (!missing.empty())
        add_line(dialog, missing_line(missing));
    if (!line.empty())
        add_line(dialog, line);
    XtManageChild(dialog);
}

std::string reason_words(const std::string &reason)
{
    std::string words =
        part_words("reasons", "Reasons", "Reason", reason, "the call failed (" + reason + ")");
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

std::string as_sentence(const std::string &words)
{
    std::string sentence = words;
    // A program's name keeps its case.
    bool program = false;
    for (const std::string name : {"pppd", "chat", "ppp-off"})
        if (sentence.compare(0, name.size(), name) == 0 &&
            (sentence.size() == name.size() || sentence[name.size()] == ' ' ||
             sentence[name.size()] == '\''))
            program = true;
    if (!program && !sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    const std::string::size_type last = sentence.find_last_not_of(' ');
    sentence.erase(last == std::string::npos ? 0 : last + 1);
    if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' &&
        sentence.back() != '?')
        sentence += '.';
    return sentence;
}

bool try_later_advised(const std::string &reason)
{
    return reason == "no_link_in_time" || reason == "busy" || reason == "no_answer";
}

void create_timeout_dialog(const std::string &reason)
{
    Widget dialog = make_message_dialog(XmCreateErrorDialog, "timeout_message",
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, false);
    // Where trying later is no help, the dialog's other text, which does not
    // say so.
    if (!try_later_advised(reason)) {
        String failed = nullptr;
        XtResource resource = {const_cast<char *>("failedMessageString"),
                               const_cast<char *>("FailedMessageString"), XtRString,
                               sizeof(String), 0, XtRString,
                               const_cast<char *>("A connection could not be made.")};
        XtGetApplicationResources(dialog, &failed, &resource, 1, nullptr, 0);
        XmString text = XmStringCreateLtoR(failed ? failed : const_cast<char *>(""),
                                           const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
        XtVaSetValues(dialog, XmNmessageString, text, nullptr);
        XmStringFree(text);
    }
    // The resource text first, then the reason as a sentence on a line of
    // its own.
    add_line(dialog, as_sentence(reason_words(reason)));
    // The Help button, relabelled by the resources, shows the dial log.
    Widget details = XmMessageBoxGetChild(dialog, XmDIALOG_HELP_BUTTON);
    XtAddCallback(dialog, XmNhelpCallback, timeout_details_pushed, nullptr);
    XtManageChild(details);
    // Where another try may mend it, a button of its own (after OK; its
    // label from the resources) calls again. Not the Cancel button, which
    // Escape would press.
    if (redial_may_help(reason)) {
        Widget redial = XmCreatePushButtonGadget(dialog, const_cast<char *>("redial"), nullptr, 0);
        XtAddCallback(redial, XmNactivateCallback, timeout_redial_pushed, dialog);
        XtManageChild(redial);
    }
    tab_to_each(dialog);
    XtManageChild(dialog);
}

void create_disconnect_dialog(Widget parent, const char *name, const std::string &said,
                              bool information)
{
    Widget dialog = make_message_dialog(information ? XmCreateInformationDialog
                                                    : XmCreateErrorDialog,
                                        name,
                                        XmDIALOG_PRIMARY_APPLICATION_MODAL, true, parent);
    // Below the resource's text, a blank line and what ppp-off said.
    std::string detail = said;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    if (detail.empty()) {
        XtManageChild(dialog);
        return;
    }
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
    XtManageChild(dialog);
}

void destroy_widget(Widget w, XtPointer, XtPointer)
{
    XtDestroyWidget(w);
}
