// The configuration dialog through its real widgets, in process, under a
// private Xvfb: keys and clicks go through XTest.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/xm_helpers.h"
#include "app_fixture.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"
#include "xinput.h"

#include <X11/extensions/XTest.h>
#include <Xm/DialogS.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <set>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

Display *dpy()
{
    return XtDisplay(toplevel);
}

bool viewable(Widget w)
{
    if (!w || !XtIsRealized(w))
        return false;
    XWindowAttributes attrs;
    return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &attrs) &&
           attrs.map_state == IsViewable;
}

// The message box of the open configuration dialog.
Widget dialog()
{
    return XtNameToWidget(toplevel, "config_dialog_popup.config_dialog");
}

Widget dialog_button(unsigned char which)
{
    return XmMessageBoxGetChild(dialog(), which);
}

Strings list_items()
{
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list_w, XmNitemCount, &count, XmNitems, &items, nullptr);
    Strings out;
    for (int i = 0; i < count; i++) {
        std::string text;
        xmstring_text(items[i], text);
        out.push_back(text);
    }
    return out;
}

bool cursor_shown(Widget field)
{
    Boolean shown = False;
    XtVaGetValues(field, XmNcursorPositionVisible, &shown, nullptr);
    return shown;
}

// Opens the dialog as a user does: Alt+P in the main window.
void open_dialog()
{
    focus_window(dpy(), XtWindow(toplevel));
    xtest_keys(dpy(), "alt+p");
    ASSERT_TRUE(pump_until([] { return dialog() && viewable(XtParent(dialog())); }))
        << "Alt+P did not open the configuration dialog";
    // There is no window manager: give the new window the focus as one would.
    focus_window(dpy(), XtWindow(XtParent(dialog())));
    pump(50);
}

void click(Widget w)
{
    ASSERT_NE(w, nullptr);
    click_widget(w);
    pump(50);
}

// Clicks into the field, goes to its end and types.
void type_into(Widget field, const std::string &text)
{
    click(field);
    xtest_keys(dpy(), "End");
    xtest_type(dpy(), text);
    pump(50);
}

void add_server(const std::string &text)
{
    type_into(nameserver_w, text);
    ASSERT_EQ(field_text(nameserver_w), text);
    click(XtNameToWidget(dialog(), "*add_button"));
}

void select_position(int pos)
{
    Position x = 0, y = 0;
    Dimension w = 0, h = 0;
    ASSERT_TRUE(XmListPosToBounds(list_w, pos, &x, &y, &w, &h));
    xtest_click_at(dpy(), XtWindow(list_w), x + w / 2, y + h / 2);
    pump(50);
}

// Presses and, a moment later, releases the first button over the middle of
// a widget or gadget, as a hand does.
void slow_click(Widget w)
{
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    if (!XtIsWidget(w))
        XtVaGetValues(w, XmNx, &x, XmNy, &y, nullptr);
    xtest_move(dpy(), XtWindowOfObject(w), x + width / 2, y + height / 2);
    pump(20);
    XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
    pump(80);
    XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
    pump(50);
}

// Picks entry index of an option menu with the pointer: a click posts the
// menu, a click on the entry chooses it.
void choose_option(Widget option_menu, int index)
{
    Widget pulldown = nullptr;
    XtVaGetValues(option_menu, XmNsubMenuId, &pulldown, nullptr);
    slow_click(XmOptionButtonGadget(option_menu));
    ASSERT_TRUE(pump_until([&] { return viewable(XtParent(pulldown)); }));
    slow_click(XtNameToWidget(pulldown, ("button_" + std::to_string(index)).c_str()));
    ASSERT_TRUE(pump_until([&] { return !viewable(XtParent(pulldown)); }));
}

std::string option_shown(Widget option_menu)
{
    return label_text(XmOptionButtonGadget(option_menu));
}

// Closes the dialog by its button and waits until it is gone.
void close_with(unsigned char which)
{
    click(dialog_button(which));
    ASSERT_TRUE(pump_until([] { return dialog() == nullptr; }))
        << "the closed dialog was not destroyed";
}

// The labels of an option menu's entries, in order.
Strings option_labels(Widget option_menu)
{
    Widget pulldown = nullptr;
    XtVaGetValues(option_menu, XmNsubMenuId, &pulldown, nullptr);
    Strings labels;
    for (int i = 0;; i++) {
        Widget button = XtNameToWidget(pulldown, ("button_" + std::to_string(i)).c_str());
        if (!button)
            return labels;
        labels.push_back(label_text(button));
    }
}

std::string first_line(const std::string &path)
{
    std::string text = read_file(path);
    return text.substr(0, text.find('\n'));
}

class ConfigDialog : public ::testing::Test {
protected:
    TempDir dir;
    // The machine's devices as the dialog sees them: a USB modem with its
    // stable name, nothing else.
    TempDir dev;
    void SetUp() override
    {
        dev_dir = dev.path;
        ASSERT_EQ(mknod((dev / "ttyUSB0").c_str(), S_IFCHR | 0600, makedev(188, 0)), 0);
        ASSERT_EQ(mkdir((dev / "serial").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dev / "serial/by-id").c_str(), 0755), 0);
        ASSERT_EQ(symlink("../../ttyUSB0", (dev / "serial/by-id/usb-Maker_Modem-if00-port0").c_str()),
                  0);
        start_app_for_test(dir);
        // The record as the loader might have left it.
        speed_no = 0;
        device_no = 0;
        speed_text = "2400";
        device_text = "/dev/cua0";
        pppd_dir = "/usr/sbin";
        domain = "example.org";
        nameserver = "";
        nameservers.clear();
    }
};

// The widget tree: names, classes and parents as the resources expect them.
TEST_F(ConfigDialog, IsBuiltAsTheResourcesExpect)
{
    nameservers = {"198.51.100.7", "192.0.2.1"};
    open_dialog();
    Widget d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(XmIsMessageBox(d));
    EXPECT_TRUE(XmIsDialogShell(XtParent(d)));
    EXPECT_EQ(XtParent(XtParent(d)), toplevel);

    struct Case {
        const char *path;
        WidgetClass cls;
    } cases[] = {
        {"rc1", xmRowColumnWidgetClass},
        {"rc1.frame2.rc2.option_menu1", xmRowColumnWidgetClass},
        {"rc1.frame2.rc2.option_menu2", xmRowColumnWidgetClass},
        {"rc1.frame2.rc.rc2.label", xmLabelGadgetClass},
        {"rc1.frame2.rc.rc2.pppd_dir_w", xmTextFieldWidgetClass},
        {"rc1.frame2.rc.rc2.domain", xmLabelGadgetClass},
        {"rc1.frame2.rc.rc2.domain_w", xmTextFieldWidgetClass},
        {"rc1.frame2.rc.rc2.modem_init", xmLabelGadgetClass},
        {"rc1.frame2.rc.rc2.modem_init_w", xmTextFieldWidgetClass},
        {"rc1.frame2.rc.rc2.nameserver", xmLabelGadgetClass},
        {"rc1.frame2.rc.rc2.nameserver_w", xmTextFieldWidgetClass},
        {"rc1.frame2.rc.rc2.rc_list_w.list_wSW.list_w", xmListWidgetClass},
        {"rc1.frame2.rc.rc2.rc3.add_button", xmPushButtonWidgetClass},
        {"rc1.frame2.rc.rc2.rc3.remove_button", xmPushButtonWidgetClass},
        {"rc1.frame2.rc.rc2.nameserver_note", xmLabelGadgetClass},
    };
    for (const Case &c : cases) {
        Widget w = XtNameToWidget(d, c.path);
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(XtClass(w), c.cls) << c.path;
    }
    EXPECT_EQ(XtNameToWidget(d, "*pppd_dir_w"), pppd_dir_w);
    EXPECT_EQ(XtNameToWidget(d, "*domain_w"), domain_w);
    EXPECT_EQ(XtNameToWidget(d, "*nameserver_w"), nameserver_w);
    EXPECT_EQ(XtNameToWidget(d, "*list_w"), list_w);
    EXPECT_EQ(XtNameToWidget(d, "*remove_button"), remove_pb);
    EXPECT_EQ(XtNameToWidget(d, "*option_menu1"), option_menu1);
    EXPECT_EQ(XtNameToWidget(d, "*option_menu2"), option_menu2);

    // Exactly OK, Cancel and Help; the title is the application's name.
    EXPECT_EQ(label_text(dialog_button(XmDIALOG_OK_BUTTON)), "OK");
    EXPECT_EQ(label_text(dialog_button(XmDIALOG_CANCEL_BUTTON)), "Cancel");
    EXPECT_EQ(label_text(dialog_button(XmDIALOG_HELP_BUTTON)), "Help");
    unsigned char style = 0;
    XtVaGetValues(d, XmNdialogStyle, &style, nullptr);
    EXPECT_EQ(style, XmDIALOG_PRIMARY_APPLICATION_MODAL);
    char *title = nullptr;
    ASSERT_TRUE(XFetchName(dpy(), XtWindow(XtParent(d)), &title));
    EXPECT_STREQ(title, "Dialvane");
    XFree(title);
    EXPECT_EQ(label_text(XtNameToWidget(d, "*label")), "pppd Directory:");
    EXPECT_EQ(label_text(XtNameToWidget(d, "*domain")), "Domain Name:");
    EXPECT_EQ(label_text(XtNameToWidget(d, "*nameserver")), "Name Server:");
    EXPECT_EQ(label_text(XtNameToWidget(d, "*modem_init")), "Modem Init:");
    EXPECT_EQ(label_text(XmOptionLabelGadget(option_menu1)), "Speed:");
    EXPECT_EQ(label_text(XmOptionLabelGadget(option_menu2)), "Device:");

    // The fallback resources reach the fields and the list by their names.
    Pixel white = WhitePixelOfScreen(XtScreen(d));
    for (Widget w : {pppd_dir_w, domain_w, modem_init_w, nameserver_w, list_w}) {
        Pixel bg = 0;
        XtVaGetValues(w, XmNbackground, &bg, nullptr);
        EXPECT_EQ(bg, white) << XtName(w);
    }
    Pixel dialog_bg = 0;
    XtVaGetValues(d, XmNbackground, &dialog_bg, nullptr);
    EXPECT_NE(dialog_bg, white);

    if (const char *shot = std::getenv("DIALVANE_SCREENSHOT")) {
        std::string command = std::string("import -display ") + std::getenv("DISPLAY") +
                              " -window root " + shot;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
}

// The dialog opens on the record: texts, choices and the saved list, sorted
// and free of duplicates whatever order it was saved in.
TEST_F(ConfigDialog, OpensOnTheRecord)
{
    speed_no = 7;
    device_no = 2;
    device_text = "";  // no device stored: the menu opens on the index
    speed_text = "not in the table";
    nameserver = "typed before";
    nameservers = {"9.9.9.9", "10.0.0.1", "1.1.1.1", "10.0.0.1", ""};
    open_dialog();
    EXPECT_EQ(option_shown(option_menu1), "57,600 bps");
    EXPECT_EQ(option_shown(option_menu2), "/dev/cua2");
    EXPECT_EQ(field_text(pppd_dir_w), "/usr/sbin");
    EXPECT_EQ(field_text(domain_w), "example.org");
    EXPECT_EQ(list_items(), (Strings{"1.1.1.1", "10.0.0.1", "9.9.9.9"}));
    // Filling the list emptied the field.
    EXPECT_EQ(field_text(nameserver_w), "");
    EXPECT_FALSE(XtIsSensitive(remove_pb));
    for (Widget w : {pppd_dir_w, domain_w, nameserver_w})
        EXPECT_FALSE(cursor_shown(w)) << XtName(w);
    // Opening changes nothing in the record.
    EXPECT_EQ(speed_text, "not in the table");
    EXPECT_EQ(device_text, "");
    EXPECT_EQ(nameservers, (Strings{"9.9.9.9", "10.0.0.1", "1.1.1.1", "10.0.0.1", ""}));
}

TEST_F(ConfigDialog, NameServerFieldKeepsTheRecordTextOnlyWithAnEmptyList)
{
    nameserver = "192.0.2.1";
    open_dialog();
    EXPECT_EQ(field_text(nameserver_w), "192.0.2.1");
    EXPECT_TRUE(list_items().empty());
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(nameserver, "");
    open_dialog();
    EXPECT_EQ(field_text(nameserver_w), "");
}

TEST_F(ConfigDialog, SpeedAndDeviceTakeEffectAtOnceAndSurviveCancel)
{
    open_dialog();
    choose_option(option_menu1, 8);
    EXPECT_EQ(speed_no, 8);
    EXPECT_EQ(speed_text, "115200");
    choose_option(option_menu2, 3);
    EXPECT_EQ(device_no, 3);
    EXPECT_EQ(device_text, "/dev/cua3");
    choose_option(option_menu1, 1);
    EXPECT_EQ(speed_no, 1);
    EXPECT_EQ(speed_text, "4800");
    EXPECT_TRUE(viewable(XtParent(dialog())));

    close_with(XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(speed_no, 1);
    EXPECT_EQ(speed_text, "4800");
    EXPECT_EQ(device_no, 3);
    EXPECT_EQ(device_text, "/dev/cua3");

    open_dialog();
    EXPECT_EQ(option_shown(option_menu1), "4,800 bps");
    EXPECT_EQ(option_shown(option_menu2), "/dev/cua3");
}

// The Device menu: the written entries with their indices, then the devices
// present; a picked one is what the options file names.
TEST_F(ConfigDialog, DeviceMenuOffersTheDevicesPresent)
{
    open_dialog();
    const std::string stable = dev / "serial/by-id/usb-Maker_Modem-if00-port0";
    EXPECT_EQ(option_labels(option_menu2),
              (Strings{"/dev/cua0", "/dev/cua1", "/dev/cua2", "/dev/cua3", dev / "ttyUSB0",
                       device_label(stable)}));
    EXPECT_NE(device_label(stable).find("(ttyUSB0)"), std::string::npos);
    EXPECT_EQ(option_shown(option_menu2), "/dev/cua0");
    choose_option(option_menu2, 5);
    EXPECT_EQ(device_text, stable);
    choose_option(option_menu2, 4);
    EXPECT_EQ(device_no, 4);
    EXPECT_EQ(device_text, dev / "ttyUSB0");
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(device_text, dev / "ttyUSB0");
    ASSERT_TRUE(write_system_files());
    EXPECT_EQ(first_line(file_options), dev / "ttyUSB0" + " 2400 crtscts modem");

    // The next dialog opens on it; the written entries keep their indices.
    open_dialog();
    EXPECT_EQ(option_shown(option_menu2), dev / "ttyUSB0");
    choose_option(option_menu2, 2);
    EXPECT_EQ(device_text, "/dev/cua2");
}

// A modem unplugged since the last Connect: the options file's device is
// shown as its own entry, and OK and Connect write it back unchanged.
TEST_F(ConfigDialog, AStoredAbsentDeviceIsShownAndKept)
{
    const std::string unplugged = dev / "ttyACM3";
    write_file(file_options, unplugged + " 57600 crtscts modem\nnoipdefault\n");
    get_values();
    ASSERT_EQ(device_text, unplugged);
    open_dialog();
    EXPECT_EQ(option_labels(option_menu2).back(), unplugged);
    EXPECT_EQ(option_shown(option_menu2), unplugged);
    EXPECT_EQ(option_shown(option_menu1), "57,600 bps");
    close_with(XmDIALOG_OK_BUTTON);
    ASSERT_TRUE(write_system_files());
    EXPECT_EQ(first_line(file_options), unplugged + " 57600 crtscts modem");
}

// The ppp package's own options file names no device of ours: it loads as
// no device and no speed, and Connect refuses as for an empty entry,
// leaving every file as it was.
TEST_F(ConfigDialog, ForeignOptionsFileGivesNoDeviceAndConnectRefuses)
{
    const std::string debian =
        "# /etc/ppp/options\n# \n# Originally created by Jim Knoble\nasyncmap 0\nauth\n"
        "crtscts\nlock\nhide-password\nmodem\n";
    write_file(file_options, debian);
    get_values();
    EXPECT_EQ(device_text, "");
    EXPECT_EQ(speed_text, "");

    // Everything else is there.
    XmTextFieldSetString(phone_number_w, const_cast<char *>("5551234"));
    XmTextFieldSetString(login_name_w, const_cast<char *>("user"));
    passwd = "secret";
    pppd_dir = dir / "no-such-folder";
    domain = "example.net";
    nameservers = {"192.0.2.53"};
    focus_window(dpy(), XtWindow(toplevel));
    click(XtNameToWidget(toplevel, "*rc.button"));
    Widget error = nullptr;
    ASSERT_TRUE(pump_until([&] {
        error = XtNameToWidget(toplevel, "*error_message");
        return error && viewable(XtParent(error));
    })) << "no error dialog";
    EXPECT_EQ(read_file(file_options), debian);
    EXPECT_FALSE(file_exists(file_chat));
    EXPECT_FALSE(file_exists(file_resolv_conf));
}

// Typed servers go in by text order, unsigned byte by byte, a prefix first,
// each once; every Add empties the field.
TEST_F(ConfigDialog, AddKeepsTheListInByteOrderWithoutDuplicates)
{
    open_dialog();
    struct Step {
        const char *typed;
        Strings list;
    } steps[] = {
        {"9.9.9.9", {"9.9.9.9"}},
        {"10.0.0.1", {"10.0.0.1", "9.9.9.9"}},
        {"1.1.1.1", {"1.1.1.1", "10.0.0.1", "9.9.9.9"}},
        {"10.0.0.1", {"1.1.1.1", "10.0.0.1", "9.9.9.9"}},
        {"10.0.0.10", {"1.1.1.1", "10.0.0.1", "10.0.0.10", "9.9.9.9"}},
        {"2001:db8::1", {"1.1.1.1", "10.0.0.1", "10.0.0.10", "2001:db8::1", "9.9.9.9"}},
    };
    for (const Step &s : steps) {
        add_server(s.typed);
        EXPECT_EQ(list_items(), s.list) << "after adding \"" << s.typed << "\"";
        EXPECT_EQ(field_text(nameserver_w), "") << s.typed;
    }
    // Add with an empty field changes nothing.
    Strings before = list_items();
    click(XtNameToWidget(dialog(), "*add_button"));
    EXPECT_EQ(list_items(), before);
    EXPECT_TRUE(nameservers.empty());
}

// Bytes above 0x7f sort after ASCII: the comparison is unsigned.
TEST_F(ConfigDialog, AddComparesBytesUnsigned)
{
    open_dialog();
    for (const char *s : {"\xc3\xa9t\xc3\xa9", "z", "\xff", "a", "\xc3\xa9", "\xff"})
        add_item(s);
    EXPECT_EQ(list_items(), (Strings{"a", "z", "\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xff"}));
    EXPECT_EQ(field_text(nameserver_w), "");
}

TEST_F(ConfigDialog, RemoveDeletesTheSelectedEntryOnce)
{
    nameservers = {"a.example", "b.example", "c.example"};
    open_dialog();
    EXPECT_FALSE(XtIsSensitive(remove_pb));
    select_position(2);
    EXPECT_TRUE(XtIsSensitive(remove_pb));
    EXPECT_EQ(item_selected, 1);
    EXPECT_EQ(selected_item, 2);
    // Selecting does not copy the entry into the field.
    EXPECT_EQ(field_text(nameserver_w), "");

    type_into(nameserver_w, "left over");
    click(remove_pb);
    EXPECT_EQ(list_items(), (Strings{"a.example", "c.example"}));
    EXPECT_EQ(field_text(nameserver_w), "");
    EXPECT_EQ(item_selected, 0);
    EXPECT_TRUE(XtIsSensitive(remove_pb));

    // A second press deletes nothing and only empties the field.
    type_into(nameserver_w, "again");
    click(remove_pb);
    EXPECT_EQ(list_items(), (Strings{"a.example", "c.example"}));
    EXPECT_EQ(field_text(nameserver_w), "");

    // The committed list is untouched until OK.
    EXPECT_EQ(nameservers, (Strings{"a.example", "b.example", "c.example"}));
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(nameservers, (Strings{"a.example", "c.example"}));
}

// An Add above the selected entry moves it down; Remove still deletes the
// entry shown as selected.
TEST_F(ConfigDialog, RemoveAfterAnAddAboveTheSelectionDeletesTheShownEntry)
{
    nameservers = {"192.0.2.2", "192.0.2.4"};
    open_dialog();
    select_position(2);
    add_server("192.0.2.1");
    add_server("192.0.2.3");
    ASSERT_EQ(list_items(), (Strings{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}));
    click(remove_pb);
    EXPECT_EQ(list_items(), (Strings{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
}

TEST_F(ConfigDialog, OkCommitsEverythingInListOrder)
{
    speed_no = 3;
    device_no = 1;
    speed_text = "14,400";        // as a hand-edited file might give it
    device_text = "/dev/ttyS9";   // neither in the table nor present
    nameserver = "stale";
    nameservers = {"9.9.9.9", "1.1.1.1"};
    open_dialog();
    type_into(pppd_dir_w, "/ppp");
    type_into(domain_w, " x");
    type_into(modem_init_w, "ATX3");
    add_server("5.5.5.5");
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(modem_init, "ATX3");
    EXPECT_EQ(nameservers, (Strings{"1.1.1.1", "5.5.5.5", "9.9.9.9"}));
    EXPECT_EQ(nameserver, "");
    EXPECT_EQ(pppd_dir, "/usr/sbin/ppp");
    EXPECT_EQ(domain, "example.org x");
    EXPECT_EQ(speed_text, "14400");
    // The menu opened on the stored device, and OK keeps it.
    EXPECT_EQ(device_no, 6);
    EXPECT_EQ(device_text, "/dev/ttyS9");
    // Nothing reaches the disk.
    EXPECT_FALSE(file_exists(file_chat));
    EXPECT_FALSE(file_exists(file_resolv_conf));
    EXPECT_FALSE(file_exists(file_options));
}

TEST_F(ConfigDialog, OkWithAnEmptyListLeavesNoNameServer)
{
    nameservers = {"1.1.1.1"};
    open_dialog();
    select_position(1);
    click(remove_pb);
    ASSERT_TRUE(list_items().empty());
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_TRUE(nameservers.empty());
}

// An address typed into the Name Server field and not added is taken at
// OK as Add would take it; text that is no address is not.
TEST_F(ConfigDialog, OkAddsAnAddressLeftInTheField)
{
    const struct {
        const char *typed;
        Strings committed;
    } cases[] = {
        {"192.0.2.9", {"192.0.2.9", "198.51.100.7"}},
        {"2001:db8::53", {"198.51.100.7", "2001:db8::53"}},
        {"fe80::1%eth0", {"198.51.100.7", "fe80::1%eth0"}},
        {"198.51.100.7", {"198.51.100.7"}},
        {"192.0.2.9 ", {"192.0.2.9", "198.51.100.7"}},
        {"", {"198.51.100.7"}},
        // Refused: the dialog stays up, and says why.
        {"ns.example.net", {}},
        {"192.0.2.300", {}},
        {"fe80::1%", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        nameservers = {"198.51.100.7"};
        open_dialog();
        type_into(nameserver_w, c.typed);
        if (!c.committed.empty()) {
            close_with(XmDIALOG_OK_BUTTON);
            EXPECT_EQ(nameservers, c.committed);
            EXPECT_EQ(nameserver, "");
            continue;
        }
        click(dialog_button(XmDIALOG_OK_BUTTON));
        Widget refusal = nullptr;
        ASSERT_TRUE(pump_until([&] {
            refusal = XtNameToWidget(dialog(), "*nameserver_refused");
            return refusal && viewable(XtParent(refusal));
        })) << "no dialog says why";
        EXPECT_NE(label_text(refusal, XmNmessageString).find(c.typed), std::string::npos);
        EXPECT_TRUE(viewable(XtParent(dialog())));
        click(XmMessageBoxGetChild(refusal, XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([] { return !XtNameToWidget(dialog(), "*nameserver_refused"); }));
        close_with(XmDIALOG_CANCEL_BUTTON);
        EXPECT_EQ(nameservers, Strings{"198.51.100.7"});
    }
    // Cancel keeps nothing of it.
    nameservers = {"198.51.100.7"};
    open_dialog();
    type_into(nameserver_w, "192.0.2.9");
    close_with(XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(nameservers, Strings{"198.51.100.7"});
}

// The first start, with no device or speed loaded: the menus open on the
// first serial device present and 115,200 bps, and OK takes them.
TEST_F(ConfigDialog, FirstStartOpensOnThePresentDeviceAndTheFastestSpeed)
{
    speed_text.clear();
    device_text.clear();
    set_first_start_choices();
    open_dialog();
    EXPECT_EQ(option_shown(option_menu1), "115,200 bps");
    EXPECT_EQ(option_shown(option_menu2), dev / "ttyUSB0");
    if (const char *shot = std::getenv("DIALVANE_SCREENSHOT")) {
        std::string command = std::string("import -display ") + std::getenv("DISPLAY") +
                              " -window root " + shot;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(speed_text, "115200");
    EXPECT_EQ(device_text, dev / "ttyUSB0");
}

TEST_F(ConfigDialog, OkCommitsMoreThanTenServers)
{
    Strings saved;
    for (int i = 10; i < 22; i++)
        saved.push_back("192.0.2." + std::to_string(i));
    nameservers = saved;
    open_dialog();
    add_server("192.0.2.100");
    close_with(XmDIALOG_OK_BUTTON);
    // Text order: "192.0.2.100" follows its prefix "192.0.2.10".
    Strings expected = saved;
    expected.insert(expected.begin() + 1, "192.0.2.100");
    EXPECT_EQ(nameservers, expected);
}

TEST_F(ConfigDialog, CancelDropsTheEdits)
{
    nameserver = "";
    nameservers = {"2.2.2.2", "1.1.1.1"};
    open_dialog();
    type_into(pppd_dir_w, "/elsewhere");
    type_into(domain_w, ".net");
    add_server("3.3.3.3");
    select_position(1);
    click(remove_pb);
    type_into(nameserver_w, "half typed");
    close_with(XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(nameservers, (Strings{"2.2.2.2", "1.1.1.1"}));
    EXPECT_EQ(pppd_dir, "/usr/sbin");
    EXPECT_EQ(domain, "example.org");
    EXPECT_EQ(nameserver, "");
    EXPECT_EQ(speed_text, "2400");

    open_dialog();
    EXPECT_EQ(list_items(), (Strings{"1.1.1.1", "2.2.2.2"}));
    EXPECT_EQ(field_text(pppd_dir_w), "/usr/sbin");
    EXPECT_EQ(field_text(domain_w), "example.org");
    EXPECT_EQ(field_text(nameserver_w), "");
}

TEST_F(ConfigDialog, HelpShowsTheConfigurationHelpOverTheDialog)
{
    open_dialog();
    click(dialog_button(XmDIALOG_HELP_BUTTON));
    Widget help = nullptr;
    ASSERT_TRUE(pump_until([&] {
        help = XtNameToWidget(toplevel, "*config_help_message");
        return help && viewable(XtParent(help));
    }));
    unsigned char style = 0;
    XmString message = nullptr;
    XtVaGetValues(help, XmNdialogStyle, &style, XmNmessageString, &message, nullptr);
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL);
    EXPECT_EQ(compound_text(message),
              "Speed: modem speed in bps.\n\tDevice: device port to which modem connected.\n"
              "\tpppd Directory: directory in which pppd resides.\n"
              "\tDomain Name: domain for short host names\n\t(may be empty).\n"
              "\tName Server: name server IP address; with\n"
              "\tnone listed, the ISP's name servers are used.\n"
              "\tModem Init: AT commands sent to the modem\n"
              "\tbefore dialling, such as ATX3 (may be empty).");
    XmStringFree(message);
    // The configuration dialog stays open beneath it.
    EXPECT_TRUE(viewable(XtParent(dialog())));
    click(XmMessageBoxGetChild(help, XmDIALOG_OK_BUTTON));
    EXPECT_TRUE(pump_until([&] { return !viewable(XtParent(help)); }));
    EXPECT_TRUE(viewable(XtParent(dialog())));
}

// Exit in the Config menu ends the program at once with status 0 and
// writes nothing.
TEST(ConfigMenu, ExitEndsWithStatusZero)
{
    TempDir dir;
    EXPECT_EXIT(
        {
            start_app_for_test(dir);
            focus_window(dpy(), XtWindow(toplevel));
            xtest_keys(dpy(), "alt+q");
            pump(5000);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(file_exists(dir / "chat"));
    EXPECT_FALSE(file_exists(dir / "resolv.conf"));
    EXPECT_FALSE(file_exists(dir / "options"));
}

// The field that gets the focus shows its cursor at its end; the other two
// of the dialog hide theirs; the main window's fields stay as they were.
TEST_F(ConfigDialog, FocusShowsTheCursorOfTheFocusedFieldOnly)
{
    pppd_dir = "/usr/local/sbin";
    domain = "example.com";
    nameserver = "192.0.2.7";
    open_dialog();
    const bool main_before[3] = {cursor_shown(phone_number_w), cursor_shown(login_name_w),
                                 cursor_shown(passwd_w)};
    Widget fields[3] = {pppd_dir_w, domain_w, nameserver_w};
    // Tab through the dialog twice round: each field is reached by the
    // keyboard with its cursor still at the start of its text.
    int reached[3] = {0, 0, 0};
    for (int press = 0; press < 24; press++) {
        xtest_keys(dpy(), "Tab");
        pump(30);
        Widget focus = XmGetFocusWidget(dialog());
        for (int i = 0; i < 3; i++) {
            if (focus != fields[i])
                continue;
            reached[i]++;
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(cursor_shown(fields[j]), i == j) << XtName(fields[i]) << " " << j;
            EXPECT_EQ(XmTextFieldGetInsertionPosition(fields[i]),
                      XmTextFieldGetLastPosition(fields[i]))
                << XtName(fields[i]);
            // Move the cursor away for the next round.
            xtest_keys(dpy(), "Home");
            pump(20);
        }
    }
    for (int i = 0; i < 3; i++)
        EXPECT_GE(reached[i], 2) << XtName(fields[i]);
    EXPECT_EQ(cursor_shown(phone_number_w), main_before[0]);
    EXPECT_EQ(cursor_shown(login_name_w), main_before[1]);
    EXPECT_EQ(cursor_shown(passwd_w), main_before[2]);
}

// However it is closed, the dialog is destroyed and its globals name no
// widget; the main window's fields still take the focus afterwards.
TEST_F(ConfigDialog, AClosedDialogIsDestroyed)
{
    enum Way { ok, cancel, window_manager };
    for (Way way : {ok, cancel, window_manager}) {
        open_dialog();
        Widget shell = XtParent(dialog());
        bool destroyed = false;
        XtAddCallback(
            shell, XmNdestroyCallback,
            [](Widget, XtPointer flag, XtPointer) { *static_cast<bool *>(flag) = true; },
            &destroyed);
        if (way == ok) {
            click(dialog_button(XmDIALOG_OK_BUTTON));
        } else if (way == cancel) {
            click(dialog_button(XmDIALOG_CANCEL_BUTTON));
        } else {
            // What a window manager sends for its close command.
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = XtWindow(shell);
            ev.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] =
                static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(dpy(), XtWindow(shell), False, NoEventMask, &ev);
        }
        ASSERT_TRUE(pump_until([&] { return destroyed; })) << "way " << way;
        EXPECT_EQ(dialog(), nullptr);
        for (Widget w : {pppd_dir_w, domain_w, nameserver_w, list_w, remove_pb, option_menu1,
                         option_menu2})
            EXPECT_EQ(w, nullptr) << "way " << way;
        // Focus in the main window goes on working with no dialog left.
        xtest_click_at(dpy(), XtWindow(login_name_w), 4, 10);
        EXPECT_TRUE(pump_until([] { return cursor_shown(login_name_w); }));
        EXPECT_FALSE(cursor_shown(phone_number_w));
    }
}

} // namespace

// No line break gets into a field of the dialog: Ctrl+J, the Linefeed key,
// or a paste from another client's PRIMARY selection with the middle button.
TEST_F(ConfigDialog, FieldsTakeNoLineBreaks)
{
    pppd_dir = "";
    domain = "";
    open_dialog();
    bind_key(dpy(), "Linefeed");
    pump(50);
    for (Widget field : {pppd_dir_w, domain_w, nameserver_w}) {
        SCOPED_TRACE(XtName(field));
        type_into(field, "ab");
        xtest_keys(dpy(), "ctrl+j");
        xtest_keys(dpy(), "Linefeed");
        pump(30);
        EXPECT_EQ(field_text(field), "ab");
        int owner = own_primary("c\nd\r");
        ASSERT_GT(owner, 0);
        click_widget(field, 2);
        EXPECT_TRUE(pump_until([&] { return field_text(field) == "abcd"; })) << field_text(field);
        end_primary_owner(owner);
    }
}

// Each field takes its own length: a path, a domain name, an address. A
// longer value is shown cut (300 KB used to end the program: BadLength in a
// field, a crash in the list), never inside a UTF-8 character, and the
// record keeps it whole: Cancel changes nothing, OK takes what is shown.
TEST_F(ConfigDialog, LongValuesAreShownCutAndKeptWholeUntilOk)
{
    const std::string big(300 * 1024, 'v');
    const struct {
        Widget *field;
        std::string *value;
        std::string::size_type max;
    } fields[] = {
        {&pppd_dir_w, &pppd_dir, pppd_dir_max_length},
        {&domain_w, &domain, domain_max_length},
        {&nameserver_w, &nameserver, nameserver_max_length},
    };
    EXPECT_EQ(pppd_dir_max_length, 4095u);
    EXPECT_EQ(domain_max_length, 253u);

    // A directory of 316 bytes fits whole; Cancel leaves every value as it was.
    const std::string dir316 = "/opt/" + std::string(311, 'd');
    pppd_dir = dir316;
    domain = big;
    nameserver = big;
    nameservers = {big, "192.0.2.1"};
    open_dialog();
    for (const auto &f : fields) {
        int max = 0;
        XtVaGetValues(*f.field, XmNmaxLength, &max, nullptr);
        EXPECT_EQ(max, static_cast<int>(f.max)) << XtName(*f.field);
    }
    EXPECT_EQ(field_text(pppd_dir_w), dir316);
    EXPECT_EQ(field_text(domain_w), big.substr(0, domain_max_length));
    EXPECT_EQ(list_items(), (Strings{"192.0.2.1", big.substr(0, nameserver_max_length)}));
    // A full field takes no more.
    type_into(domain_w, "w");
    EXPECT_EQ(field_text(domain_w), big.substr(0, domain_max_length));
    close_with(XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(pppd_dir, dir316);
    EXPECT_EQ(domain, big);
    EXPECT_EQ(nameserver, big);
    EXPECT_EQ(nameservers, (Strings{big, "192.0.2.1"}));

    // The cut falls before a character that would not fit whole.
    const std::string e_acute = "\xc3\xa9";
    domain = std::string(domain_max_length - 1, 'a') + e_acute + "b";
    open_dialog();
    EXPECT_EQ(field_text(domain_w), std::string(domain_max_length - 1, 'a'));
    close_with(XmDIALOG_OK_BUTTON);
    EXPECT_EQ(domain, std::string(domain_max_length - 1, 'a'));
    EXPECT_EQ(pppd_dir, dir316);
    EXPECT_EQ(nameservers, (Strings{"192.0.2.1", big.substr(0, nameserver_max_length)}));
}

// Add takes only an address (blanks around it dropped) and says why it
// refuses other text, which stays in the field; the line below the list
// tells what the list means: the ISP's servers while it is empty, that the
// resolver uses the first three once it holds more.
TEST_F(ConfigDialog, NameServerTableAndTheLineBelowTheList)
{
    const std::string isp = "None listed: the ISP's name servers.";
    const std::string three = "The resolver uses the first three.";
    open_dialog();
    Widget note = XtNameToWidget(dialog(), "*nameserver_note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(label_text(note), isp);
    const struct {
        const char *typed;
        bool refused;
        Strings list;
        std::string note;
    } rows[] = {
        {"foo bar", true, {}, isp},
        {"300.1.2.3", true, {}, isp},
        {"ns1.example.net", true, {}, isp},
        {" 10.0.0.1", false, {"10.0.0.1"}, ""},
        {"2001:db8::1 ", false, {"10.0.0.1", "2001:db8::1"}, ""},
        {"192.0.2.1", false, {"10.0.0.1", "192.0.2.1", "2001:db8::1"}, ""},
        {"192.0.2.2", false, {"10.0.0.1", "192.0.2.1", "192.0.2.2", "2001:db8::1"}, three},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\"");
        add_server(row.typed);
        EXPECT_EQ(list_items(), row.list);
        EXPECT_EQ(label_text(note), row.note);
        Widget refusal = nullptr;
        const bool shown = pump_until([&] {
            refusal = XtNameToWidget(dialog(), "*nameserver_refused");
            return refusal && viewable(XtParent(refusal));
        }, row.refused ? 5000 : 200);
        EXPECT_EQ(shown, row.refused);
        if (!shown) {
            EXPECT_EQ(field_text(nameserver_w), "");
            continue;
        }
        EXPECT_EQ(label_text(refusal, XmNmessageString),
                  std::string("\"") + row.typed + "\" is not a name server's address.\n"
                  "Type an IPv4 or IPv6 address, such as 192.0.2.1 or 2001:db8::1.");
        EXPECT_EQ(field_text(nameserver_w), row.typed) << "the text was not kept for mending";
        if (const char *shot = std::getenv("DIALVANE_SCREENSHOT"); shot && row.typed[0] == 'f') {
            pump(300);
            const std::string command = std::string("import -display ") +
                                        std::getenv("DISPLAY") + " -window root " + shot +
                                        "-refused.png";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        click(XmMessageBoxGetChild(refusal, XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([] { return !XtNameToWidget(dialog(), "*nameserver_refused"); }));
        XmTextFieldSetString(nameserver_w, const_cast<char *>(""));
    }
    if (const char *shot = std::getenv("DIALVANE_SCREENSHOT")) {
        pump(300);
        const std::string command = std::string("import -display ") + std::getenv("DISPLAY") +
                                    " -window " + std::to_string(XtWindow(XtParent(dialog()))) +
                                    " " + shot + "-four.png";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // Back to three, and to none. Each selection comes after the
    // multi-click time, or the list would take it for a double click.
    const int multi_click = XtGetMultiClickTime(dpy());
    for (int left = 4; left > 0; left--) {
        pump(multi_click + 50);
        select_position(left);
        click(remove_pb);
        if (left == 4) {
            EXPECT_EQ(label_text(note), "");
        }
    }
    EXPECT_EQ(list_items(), Strings{});
    EXPECT_EQ(label_text(note), isp);
}

// Tab reaches every control of the dialog, the Device menu too; Shift+Tab
// goes the other way round through the same ones.
TEST_F(ConfigDialog, TabReachesEveryControl)
{
    nameservers = {"192.0.2.1"};
    open_dialog();
    select_position(1);  // Remove takes input once an entry is selected
    ASSERT_TRUE(XtIsSensitive(remove_pb));
    const struct {
        const char *what;
        Widget w;
    } controls[] = {
        {"Speed", XmOptionButtonGadget(option_menu1)},
        {"Device", XmOptionButtonGadget(option_menu2)},
        {"pppd Directory", pppd_dir_w},
        {"Domain Name", domain_w},
        {"Name Server", nameserver_w},
        {"Add", XtNameToWidget(dialog(), "*add_button")},
        {"Remove", remove_pb},
        {"the list", list_w},
        {"Modem Init", modem_init_w},
        {"OK", dialog_button(XmDIALOG_OK_BUTTON)},
        {"Cancel", dialog_button(XmDIALOG_CANCEL_BUTTON)},
        {"Help", dialog_button(XmDIALOG_HELP_BUTTON)},
    };
    for (const char *keys : {"Tab", "shift+Tab"}) {
        std::set<Widget> reached;
        for (int press = 0; press < 30; press++) {
            xtest_keys(dpy(), keys);
            pump(20);
            reached.insert(XmGetFocusWidget(dialog()));
        }
        for (const auto &c : controls)
            EXPECT_EQ(reached.count(c.w), 1u) << keys << " never reached " << c.what;
    }
}
