// The configuration dialog: speed, device, pppd directory, domain and the
// sorted list of name servers.
#include "settings/settings_ui.h"

#include "app/app.h"
#include "app/xm_helpers.h"
#include "settings/settings.h"
#include "system_files/system_files.h"

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <cstdlib>
#include <cstring>
#include <vector>

Widget pppd_dir_w;
Widget domain_w;
Widget nameserver_w;
Widget modem_init_w;
Widget list_w;
Widget remove_pb;
Widget option_menu1;
Widget option_menu2;
int item_selected;
int selected_item;

// Tag of the list items' text: the toolkit's default character set.
XmStringCharSet charset = const_cast<char *>(XmSTRING_DEFAULT_CHARSET);

namespace {

// The dialog the globals above belong to; null while none is open.
Widget config_dialog;
// The line below the name-server list, and its words: for an empty list
// (its own label) and for more entries than the resolver reads.
Widget nameserver_note;
XmString note_empty;
std::string note_many;
// The resolver reads this many nameserver lines; further ones it passes over.
constexpr int resolver_servers = 3;

XmString make_string(const char *text)
{
    return XmStringCreateLocalized(const_cast<char *>(text));
}

// The text of a list item in charset; false when it has none.
bool item_text(XmString item, std::string &text)
{
    char *chars = nullptr;
    if (!XmStringGetLtoR(item, charset, &chars) || !chars)
        return false;
    text = chars;
    XtFree(chars);
    return true;
}

// Byte by byte as unsigned values; a prefix sorts first.
int compare_bytes(const std::string &a, const std::string &b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    const int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0)
        return c;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Nothing may name the widgets of a dialog that is going away.
void dialog_destroyed(Widget w, XtPointer, XtPointer)
{
    if (w != config_dialog)
        return;
    config_dialog = nullptr;
    pppd_dir_w = nullptr;
    domain_w = nullptr;
    nameserver_w = nullptr;
    modem_init_w = nullptr;
    list_w = nullptr;
    remove_pb = nullptr;
    option_menu1 = nullptr;
    option_menu2 = nullptr;
    nameserver_note = nullptr;
    XmStringFree(note_empty);
    note_empty = nullptr;
    item_selected = 0;
}

// The line below the list says what the list means: the ISP's servers
// while it is empty, that the resolver takes only the first three once it
// holds more, nothing otherwise.
void show_nameserver_note()
{
    if (!nameserver_note || !list_w)
        return;
    int count = 0;
    XtVaGetValues(list_w, XmNitemCount, &count, nullptr);
    XmString words = count == 0 ? XmStringCopy(note_empty)
                     : count > resolver_servers ? make_string(note_many.c_str())
                                                : make_string("");
    XtVaSetValues(nameserver_note, XmNlabelString, words, nullptr);
    XmStringFree(words);
}

// Blanks around a typed address are no part of it.
std::string without_blanks(const std::string &text)
{
    const std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void refusal_ok_pushed(Widget w, XtPointer, XtPointer)
{
    XtDestroyWidget(XtParent(w));
}

// text is no address: a dialog over the configuration dialog says so, and
// what the field takes (the resource nameserver_refused.refusedMessage, %s
// standing for the text).
void refuse_nameserver(const std::string &text)
{
    XmString title = make_string("Dialvane");
    Arg args[3];
    XtSetArg(args[0], XmNdialogTitle, title);
    XtSetArg(args[1], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL);
    XtSetArg(args[2], XmNmarginHeight, 3);
    Widget box = XmCreateErrorDialog(config_dialog, const_cast<char *>("nameserver_refused"),
                                     args, 3);
    XmStringFree(title);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    XtAddCallback(box, XmNokCallback, refusal_ok_pushed, nullptr);
    String refused = nullptr;
    XtResource resource = {const_cast<char *>("refusedMessage"),
                           const_cast<char *>("RefusedMessage"), XtRString, sizeof(String), 0,
                           XtRString, const_cast<char *>("\"%s\" is not an address.")};
    XtGetApplicationResources(box, &refused, &resource, 1, nullptr, 0);
    std::string words = refused ? refused : "";
    const std::string::size_type at = words.find("%s");
    if (at != std::string::npos)
        words.replace(at, 2, text);
    XmString filled = XmStringCreateLtoR(const_cast<char *>(words.c_str()),
                                         const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(box, XmNmessageString, filled, nullptr);
    XmStringFree(filled);
    XtManageChild(box);
}

// Cancel: the dialog goes with its edits.
void config_cancel_pushed(Widget w, XtPointer, XtPointer)
{
    XtUnmanageChild(w);
}

// A closed dialog is never shown again: OK, Cancel and the window manager's
// close all unmap it, and then it goes with its shell.
void dialog_unmapped(Widget w, XtPointer, XtPointer)
{
    XtDestroyWidget(XtParent(w));
}

Widget create_label(const char *name, Widget parent, const char *text, XtVarArgsList attach)
{
    XmString label = make_string(text);
    Widget w = XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent,
                                       XmNlabelString, label,
                                       XtVaNestedList, attach,
                                       XmNalignment, XmALIGNMENT_END, nullptr);
    XmStringFree(label);
    XtFree(static_cast<char *>(attach));
    return w;
}

Widget create_form_row(Widget parent, int height)
{
    return XtVaCreateManagedWidget("rc2", xmFormWidgetClass, parent,
                                   XmNheight, height,
                                   XmNfractionBase, 100, nullptr);
}

void build_option_menus(Widget parent)
{
    XmString speed_label = make_string("Speed:");
    XmString speeds[speed_count];
    for (int i = 0; i < speed_count; i++)
        speeds[i] = XmStringCreateSimple(const_cast<char *>(speed_labels[i]));
    const KeySym no_mnemonic = 0;
    const String no_accelerator = nullptr;
    const XmString no_accelerator_text = nullptr;
    option_menu1 = XmVaCreateSimpleOptionMenu(
        parent, const_cast<char *>("option_menu1"), speed_label, no_mnemonic, speed_no,
        speed_option_cb,
        XmVaPUSHBUTTON, speeds[0], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[1], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[2], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[3], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[4], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[5], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[6], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[7], no_mnemonic, no_accelerator, no_accelerator_text,
        XmVaPUSHBUTTON, speeds[8], no_mnemonic, no_accelerator, no_accelerator_text,
        static_cast<char *>(nullptr));
    XmStringFree(speed_label);
    for (XmString s : speeds)
        XmStringFree(s);
    XtManageChild(option_menu1);

    // The device table, then what this machine has now: built from a list
    // whose length is known only here.
    set_device_choices();
    XmString device_title = make_string("Device:");
    std::vector<XmString> devices;
    for (const std::string &path : device_choices)
        devices.push_back(XmStringCreateSimple(const_cast<char *>(device_label(path).c_str())));
    std::vector<XmButtonType> types(devices.size(), XmPUSHBUTTON);
    Arg args[7];
    Cardinal n = 0;
    XtSetArg(args[n], XmNoptionLabel, device_title); n++;
    XtSetArg(args[n], XmNoptionMnemonic, no_mnemonic); n++;
    XtSetArg(args[n], XmNbuttonSet, device_no); n++;
    XtSetArg(args[n], XmNsimpleCallback, device_option_cb); n++;
    XtSetArg(args[n], XmNbuttonCount, static_cast<int>(devices.size())); n++;
    XtSetArg(args[n], XmNbuttons, devices.data()); n++;
    XtSetArg(args[n], XmNbuttonType, types.data()); n++;
    option_menu2 = XmCreateSimpleOptionMenu(parent, const_cast<char *>("option_menu2"), args, n);
    XmStringFree(device_title);
    for (XmString s : devices)
        XmStringFree(s);
    XtManageChild(option_menu2);
    // Each menu a stop of Tab of its own: in one group, Tab would pass over
    // the Device menu.
    for (Widget menu : {option_menu1, option_menu2})
        XtVaSetValues(menu, XmNnavigationType, XmTAB_GROUP, nullptr);
}

// The field shows the value as far as it takes it; the record itself is
// left alone (Cancel keeps it as it was).
Widget create_field(const char *name, Widget parent, const std::string &value,
                    std::string::size_type max, XtVarArgsList geometry)
{
    std::string shown = value;
    cut_to_field(shown, max);
    Widget w = XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, parent,
                                       XmNvalue, shown.c_str(),
                                       XmNcursorPositionVisible, False,
                                       XmNtraversalOn, True,
                                       XtVaNestedList, geometry, nullptr);
    XtFree(static_cast<char *>(geometry));
    limit_field(w, max);
    XtAddCallback(w, XmNfocusCallback, focuscallback, w);
    return w;
}

void build_config_dialog()
{
    XmString title = make_string("Dialvane");
    XmString ok = make_string("OK");
    XmString cancel = make_string("Cancel");
    XmString help = make_string("Help");
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNdialogTitle, title); n++;
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL); n++;
    XtSetArg(args[n], XmNokLabelString, ok); n++;
    XtSetArg(args[n], XmNcancelLabelString, cancel); n++;
    XtSetArg(args[n], XmNhelpLabelString, help); n++;
    XtSetArg(args[n], XmNmarginHeight, 1); n++;
    XtSetArg(args[n], XmNmarginWidth, 0); n++;
    // OK leaves the dialog up when it refuses a typed name server.
    XtSetArg(args[n], XmNautoUnmanage, False); n++;
    Widget dialog = XmCreateTemplateDialog(toplevel, const_cast<char *>("config_dialog"), args, n);
    XmStringFree(title);
    XmStringFree(ok);
    XmStringFree(cancel);
    XmStringFree(help);
    XtAddCallback(dialog, XmNokCallback, config_ok_cb, nullptr);
    XtAddCallback(dialog, XmNcancelCallback, config_cancel_pushed, nullptr);
    XtAddCallback(dialog, XmNhelpCallback, config_help_dialog, nullptr);
    XtAddCallback(dialog, XmNunmapCallback, dialog_unmapped, nullptr);
    XtAddCallback(dialog, XmNdestroyCallback, dialog_destroyed, nullptr);
    config_dialog = dialog;
    item_selected = 0;
    // The note comes below the list: filling the list leaves it alone.
    nameserver_note = nullptr;

    Widget rc1 = XtVaCreateManagedWidget("rc1", xmRowColumnWidgetClass, dialog,
                                         XmNorientation, XmVERTICAL, nullptr);

    // Speed and device.
    Widget frame2 = XtVaCreateManagedWidget("frame2", xmFrameWidgetClass, rc1,
                                            XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    Widget rc2 = XtVaCreateManagedWidget("rc2", xmRowColumnWidgetClass, frame2,
                                         XmNorientation, XmHORIZONTAL, nullptr);
    build_option_menus(rc2);

    // Directory, domain and name servers.
    frame2 = XtVaCreateManagedWidget("frame2", xmFrameWidgetClass, rc1,
                                     XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    Widget rc = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, frame2,
                                        XmNorientation, XmVERTICAL, nullptr);

    rc2 = create_form_row(rc, 32);
    create_label("label", rc2, "pppd Directory:",
                 XtVaCreateArgsList(nullptr,
                                    XmNtopAttachment, XmATTACH_FORM,
                                    XmNbottomAttachment, XmATTACH_FORM,
                                    XmNleftAttachment, XmATTACH_POSITION,
                                    XmNleftPosition, 2, nullptr));
    pppd_dir_w = create_field("pppd_dir_w", rc2, pppd_dir, pppd_dir_max_length,
                              XtVaCreateArgsList(nullptr,
                                                 XmNwidth, 200,
                                                 XmNheight, 31,
                                                 XmNrightAttachment, XmATTACH_FORM,
                                                 XmNleftAttachment, XmATTACH_POSITION,
                                                 XmNleftPosition, 35, nullptr));

    rc2 = create_form_row(rc, 32);
    create_label("domain", rc2, "Domain Name:",
                 XtVaCreateArgsList(nullptr,
                                    XmNtopAttachment, XmATTACH_FORM,
                                    XmNbottomAttachment, XmATTACH_FORM,
                                    XmNleftAttachment, XmATTACH_POSITION,
                                    XmNleftPosition, 2, nullptr));
    domain_w = create_field("domain_w", rc2, domain, domain_max_length,
                            XtVaCreateArgsList(nullptr,
                                               XmNheight, 31,
                                               XmNrightAttachment, XmATTACH_FORM,
                                               XmNleftAttachment, XmATTACH_POSITION,
                                               XmNleftPosition, 35, nullptr));

    rc2 = create_form_row(rc, 88);
    create_label("nameserver", rc2, "Name Server:",
                 XtVaCreateArgsList(nullptr,
                                    XmNtopAttachment, XmATTACH_POSITION,
                                    XmNtopPosition, 7,
                                    XmNleftAttachment, XmATTACH_POSITION,
                                    XmNleftPosition, 2, nullptr));
    nameserver_w = create_field("nameserver_w", rc2, nameserver, nameserver_max_length,
                                XtVaCreateArgsList(nullptr,
                                                   XmNwidth, 60,
                                                   XmNheight, 31,
                                                   XmNleftAttachment, XmATTACH_POSITION,
                                                   XmNleftPosition, 35,
                                                   XmNrightAttachment, XmATTACH_POSITION,
                                                   XmNrightPosition, 67, nullptr));

    Widget rc_list_w = XtVaCreateManagedWidget("rc_list_w", xmRowColumnWidgetClass, rc2,
                                               XmNtopAttachment, XmATTACH_FORM,
                                               XmNbottomAttachment, XmATTACH_FORM,
                                               XmNrightAttachment, XmATTACH_FORM,
                                               XmNleftAttachment, XmATTACH_POSITION,
                                               XmNleftPosition, 67, nullptr);
    Arg list_args[1];
    XtSetArg(list_args[0], XmNvisibleItemCount, 5);
    list_w = XmCreateScrolledList(rc_list_w, const_cast<char *>("list_w"), list_args, 1);
    XtAddCallback(list_w, XmNbrowseSelectionCallback, get_selected_item_number, nullptr);
    // The list shows a saved server as far as the field would take it: its
    // compound strings do not survive a value of some hundred kilobytes.
    // The record keeps it whole until OK.
    for (const std::string &server : nameservers) {
        std::string shown = server;
        cut_to_field(shown, nameserver_max_length);
        add_item(shown);
    }
    XtManageChild(list_w);

    Widget rc3 = XtVaCreateManagedWidget("rc3", xmFormWidgetClass, rc2,
                                         XmNfractionBase, 5,
                                         XmNtopAttachment, XmATTACH_POSITION,
                                         XmNtopPosition, 35,
                                         XmNbottomAttachment, XmATTACH_POSITION,
                                         XmNbottomPosition, 70,
                                         XmNleftAttachment, XmATTACH_POSITION,
                                         XmNleftPosition, 35,
                                         XmNrightAttachment, XmATTACH_POSITION,
                                         XmNrightPosition, 67, nullptr);
    XmString add = make_string("Add");
    Widget add_button = XtVaCreateManagedWidget("add_button", xmPushButtonWidgetClass, rc3,
                                                XmNlabelString, add,
                                                XmNheight, 29,
                                                XmNleftAttachment, XmATTACH_FORM,
                                                XmNrightAttachment, XmATTACH_POSITION,
                                                XmNrightPosition, 2,
                                                XmNalignment, XmALIGNMENT_CENTER, nullptr);
    XmStringFree(add);
    XtAddCallback(add_button, XmNactivateCallback, add_pushed, nullptr);

    XmString remove = make_string("Remove");
    remove_pb = XtVaCreateManagedWidget("remove_button", xmPushButtonWidgetClass, rc3,
                                        XmNheight, 29,
                                        XmNleftAttachment, XmATTACH_POSITION,
                                        XmNleftPosition, 2,
                                        XmNrightAttachment, XmATTACH_FORM,
                                        XmNlabelString, remove, nullptr);
    XmStringFree(remove);
    XtAddCallback(remove_pb, XmNactivateCallback, remove_item, nullptr);
    XtSetSensitive(remove_pb, False);

    // What an empty list means, below it; the words are the resource
    // nameserver_note.labelString.
    // What a list with more entries than the resolver reads means: the
    // resource nameserver_note.manyString.
    rc2 = create_form_row(rc, 20);
    nameserver_note = XtVaCreateManagedWidget("nameserver_note", xmLabelGadgetClass, rc2,
                                              XmNtopAttachment, XmATTACH_FORM,
                                              XmNbottomAttachment, XmATTACH_FORM,
                                              XmNleftAttachment, XmATTACH_POSITION,
                                              XmNleftPosition, 35,
                                              XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(note_empty);
    XtVaGetValues(nameserver_note, XmNlabelString, &note_empty, nullptr);
    String many = nullptr;
    XtResource many_resource = {const_cast<char *>("manyString"),
                                const_cast<char *>("ManyString"), XtRString, sizeof(String), 0,
                                XtRString,
                                const_cast<char *>("The resolver uses the first three.")};
    XtGetApplicationResources(nameserver_note, &many, &many_resource, 1, nullptr, 0);
    note_many = many ? many : "";
    show_nameserver_note();

    // The modem's initialisation string; its label's words are the
    // resource modem_init.labelString.
    rc2 = create_form_row(rc, 32);
    XtVaCreateManagedWidget("modem_init", xmLabelGadgetClass, rc2,
                            XmNtopAttachment, XmATTACH_FORM,
                            XmNbottomAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_POSITION,
                            XmNleftPosition, 2,
                            XmNalignment, XmALIGNMENT_END, nullptr);
    modem_init_w = create_field("modem_init_w", rc2, modem_init, modem_init_max_length,
                                XtVaCreateArgsList(nullptr,
                                                   XmNheight, 31,
                                                   XmNrightAttachment, XmATTACH_FORM,
                                                   XmNleftAttachment, XmATTACH_POSITION,
                                                   XmNleftPosition, 35, nullptr));

    tab_to_each(dialog, {add_button, remove_pb});
    XtManageChild(dialog);
}

} // namespace

void config_cb(Widget, XtPointer client_data, XtPointer)
{
    if (reinterpret_cast<long>(client_data) == 1)
        std::exit(0);
    build_config_dialog();
}

void speed_option_cb(Widget, XtPointer client_data, XtPointer)
{
    const long i = reinterpret_cast<long>(client_data);
    if (i < 0 || i >= speed_count)
        return;
    speed_no = static_cast<int>(i);
    speed_text = speed_values[i];
}

void device_option_cb(Widget, XtPointer client_data, XtPointer)
{
    const long i = reinterpret_cast<long>(client_data);
    if (i < 0 || i >= static_cast<long>(device_choices.size()))
        return;
    device_no = static_cast<int>(i);
    device_text = device_choices[static_cast<size_t>(i)];
}

void config_ok_cb(Widget, XtPointer, XtPointer)
{
    // An address typed and not added is meant all the same: OK adds it, as
    // Add would. Other text is refused as Add refuses it: the dialog stays.
    const std::string typed = without_blanks(field_text(nameserver_w));
    if (!typed.empty() && !is_name_server_address(typed)) {
        refuse_nameserver(typed);
        return;
    }
    if (!typed.empty())
        add_item(typed);
    nameserver.clear();

    // Every entry, in list order, however many there are.
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list_w, XmNitemCount, &count, XmNitems, &items, nullptr);
    nameservers.clear();
    for (int i = 0; i < count; i++) {
        std::string text;
        item_text(items[i], text);
        nameservers.push_back(text);
    }

    pppd_dir = field_text(pppd_dir_w);
    domain = field_text(domain_w);
    modem_init = field_text(modem_init_w);
    speed_text = speed_values[speed_no];
    if (device_no >= 0 && device_no < static_cast<int>(device_choices.size()))
        device_text = device_choices[static_cast<size_t>(device_no)];
    XtUnmanageChild(config_dialog);
}

void add_pushed(Widget, XtPointer, XtPointer)
{
    // Only an address goes into the list; other text stays in the field,
    // and a dialog says why.
    const std::string typed = without_blanks(field_text(nameserver_w));
    if (typed.empty())
        return;
    if (!is_name_server_address(typed)) {
        refuse_nameserver(typed);
        return;
    }
    add_item(typed);
}

// Keeps the list in ascending byte order without duplicates.
void add_item(const std::string &text)
{
    if (text.empty())
        return;

    int n = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list_w, XmNitemCount, &n, XmNitems, &items, nullptr);
    int lo = 0;
    int hi = n - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        std::string item;
        if (!item_text(items[mid], item))
            break;
        const int c = compare_bytes(item, text);
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
        if (c == 0)
            found = true;
    }
    // lo is now the index of the first item greater than text.
    if (!found) {
        XmString item = XmStringCreateSimple(const_cast<char *>(text.c_str()));
        XmListAddItemUnselected(list_w, item, lo + 1);
        XmStringFree(item);
    }
    XmTextFieldSetString(nameserver_w, const_cast<char *>(""));
    show_nameserver_note();
}

void get_selected_item_number(Widget, XtPointer, XtPointer call_data)
{
    auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
    item_selected = 1;
    XtSetSensitive(remove_pb, True);
    selected_item = cbs->item_position;
}

// Deletes the entry shown as selected. An Add may have moved it since it was
// selected, so the list is asked where it is now.
void remove_item(Widget, XtPointer, XtPointer)
{
    if (item_selected) {
        int *positions = nullptr;
        int count = 0;
        if (XmListGetSelectedPos(list_w, &positions, &count)) {
            if (count > 0) {
                selected_item = positions[0];
                XmListDeletePos(list_w, selected_item);
            }
            XtFree(reinterpret_cast<char *>(positions));
        }
    }
    item_selected = 0;
    XmTextFieldSetString(nameserver_w, const_cast<char *>(""));
    show_nameserver_note();
}
