// The main window, its look, the message dialogs and the credential fields,
// in process, through the real widgets and real input events.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app/xm_helpers.h"
#include "app_fixture.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "tempdir.h"
#include "xinput.h"
#include "xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <Xm/CascadeBG.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MainW.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

Widget named(const std::string &path)
{
    Widget w = XtNameToWidget(toplevel, path.c_str());
    EXPECT_NE(w, nullptr) << path;
    return w;
}

std::string font_name(Widget w)
{
    XmFontList fonts = nullptr;
    XtVaGetValues(w, XmNfontList, &fonts, nullptr);
    XmFontContext context;
    if (!fonts || !XmFontListInitFontContext(&context, fonts))
        return "";
    XmStringCharSet charset = nullptr;
    XFontStruct *font = nullptr;
    std::string name;
    if (XmFontListGetNextFont(context, &charset, &font) && font) {
        unsigned long atom = 0;
        if (XGetFontProperty(font, XA_FONT, &atom)) {
            char *s = XGetAtomName(XtDisplay(toplevel), atom);
            name = s;
            XFree(s);
        }
    }
    XtFree(charset);
    XmFontListFreeFontContext(context);
    return name;
}

Pixel color(const char *name)
{
    XColor exact, screen;
    Display *dpy = XtDisplay(toplevel);
    XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen, &exact);
    return screen.pixel;
}

Pixel background(Widget w)
{
    Pixel p = 0;
    XtVaGetValues(w, XmNbackground, &p, nullptr);
    return p;
}

// The pixel value at (x, y) of a window or pixmap.
unsigned long pixel_at(Drawable d, int x, int y)
{
    XImage *image = XGetImage(XtDisplay(toplevel), d, x, y, 1, 1, AllPlanes, ZPixmap);
    EXPECT_NE(image, nullptr);
    if (!image)
        return ~0ul;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

// The _NET_WM_ICON values of the main shell (empty if it has none).
std::vector<unsigned long> net_wm_icon()
{
    Display *dpy = XtDisplay(toplevel);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(dpy, XtWindow(toplevel), XInternAtom(dpy, "_NET_WM_ICON", False), 0,
                           1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (format == 32) {
            // Xlib hands 32-bit items over as longs, sign-extended.
            auto *longs = reinterpret_cast<unsigned long *>(data);
            for (unsigned long i = 0; i < count; i++)
                values.push_back(longs[i] & 0xffffffffu);
        }
        XFree(data);
    }
    return values;
}

// In the telephone icon (48 x 48): a corner is transparent, the dial's hub
// is red, the handset's top edge is black.
const int hub_x = 24, hub_y = 32, edge_x = 20, edge_y = 6;

// The message box of the newest dialog of that name, or null.
Widget dialog_named(const char *name)
{
    std::string path = std::string("*") + name;
    return XtNameToWidget(toplevel, path.c_str());
}

bool shown(Widget w)
{
    return w && XtIsManaged(w) && XtIsRealized(w);
}

class MainWindow : public ::testing::Test {
protected:
    TempDir dir;
    Display *dpy = nullptr;
    void start(const std::vector<std::string> &args = {})
    {
        start_app_for_test(dir, args);
        dpy = XtDisplay(toplevel);
        focus_window(dpy, XtWindow(toplevel));
        pump(50);
    }
};

} // namespace

TEST_F(MainWindow, WidgetTreeNamesClassesAndLayout)
{
    start();
    struct {
        const char *path;
        WidgetClass cls;
    } tree[] = {
        {"main_w", xmMainWindowWidgetClass},
        {"main_w.main_w2", xmRowColumnWidgetClass},
        {"main_w.main_w2.frame2", xmFrameWidgetClass},
        {"main_w.main_w2.frame2.form3", xmFormWidgetClass},
        {"main_w.main_w2.frame2.form3.label", xmLabelWidgetClass},
        {"main_w.main_w2.frame2.form3.PPP Connection Setup Utility", xmLabelGadgetClass},
        {"main_w.main_w2.frame1.rowcol", xmRowColumnWidgetClass},
        {"main_w.main_w2.frame1.rowcol.form.Phone Number:", xmLabelGadgetClass},
        {"main_w.main_w2.frame1.rowcol.form.phone_number_w", xmTextFieldWidgetClass},
        {"main_w.main_w2.rc", xmFormWidgetClass},
        {"main_w.main_w2.rc.button", xmPushButtonWidgetClass},
        {"main_w.menubar", xmRowColumnWidgetClass},
    };
    for (auto &row : tree) {
        Widget w = named(row.path);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(XtClass(w), row.cls) << row.path;
        EXPECT_TRUE(XtIsManaged(w)) << row.path;
    }
    // Rows two and three, found by their fields.
    EXPECT_STREQ(XtName(XtParent(passwd_w)), "form");
    EXPECT_NE(XtNameToWidget(XtParent(login_name_w), "Login Name:"), nullptr);
    EXPECT_NE(XtNameToWidget(XtParent(passwd_w), "Password:"), nullptr);

    // Label gadgets show their names.
    EXPECT_EQ(label_text(named("*PPP Connection Setup Utility")), "PPP Connection Setup Utility");
    EXPECT_EQ(label_text(named("*Password:")), "Password:");
    EXPECT_EQ(label_text(named("*rc.button")), "Connect");

    // The fields: size and the phone field's cursor shown, the others hidden.
    for (Widget f : {phone_number_w, login_name_w, passwd_w}) {
        Dimension width = 0, height = 0;
        XtVaGetValues(f, XmNwidth, &width, XmNheight, &height, nullptr);
        EXPECT_EQ(height, 31);
        EXPECT_GE(width, 215);
    }
    Boolean visible = False;
    XtVaGetValues(phone_number_w, XmNcursorPositionVisible, &visible, nullptr);
    EXPECT_TRUE(visible);
    XtVaGetValues(login_name_w, XmNcursorPositionVisible, &visible, nullptr);
    EXPECT_FALSE(visible);
    XtVaGetValues(passwd_w, XmNcursorPositionVisible, &visible, nullptr);
    EXPECT_FALSE(visible);

    // The header, entry frame and Connect row stack in that order.
    Position y1 = 0, y2 = 0, y3 = 0;
    XtVaGetValues(named("*main_w2.frame2"), XmNy, &y1, nullptr);
    XtVaGetValues(named("*main_w2.frame1"), XmNy, &y2, nullptr);
    XtVaGetValues(named("*main_w2.rc"), XmNy, &y3, nullptr);
    EXPECT_LT(y1, y2);
    EXPECT_LT(y2, y3);

    // The Help cascade is the menu bar's help widget, at its right end.
    Widget menubar = named("*menubar");
    Widget help = nullptr;
    XtVaGetValues(menubar, XmNmenuHelpWidget, &help, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(label_text(help), "Help");
    Position hx = 0;
    Dimension hw = 0, bar_width = 0;
    XtVaGetValues(help, XmNx, &hx, XmNwidth, &hw, nullptr);
    XtVaGetValues(menubar, XmNwidth, &bar_width, nullptr);
    EXPECT_GT(hx + hw, bar_width - 10);
}

TEST_F(MainWindow, MenusHaveTheirMnemonicsAndAccelerators)
{
    start();
    struct {
        const char *menu;
        int index;
        const char *label;
        KeySym mnemonic;
        const char *accelerator;
        const char *accelerator_text;
    } entries[] = {
        {"*config_menu", 0, "PPP Configuration", 'P', "Alt<Key>p", "Alt+P"},
        {"*config_menu", 1, "Exit", 'x', "Alt<Key>q", "Alt+Q"},
        {"*help_menu", 0, "Help", 'e', "Alt<Key>e", "Alt+E"},
        {"*help_menu", 1, "About", 'A', "Alt<Key>a", "Alt+A"},
    };
    for (auto &e : entries) {
        std::string path = std::string(e.menu) + ".button_" + std::to_string(e.index);
        Widget b = named(path);
        ASSERT_NE(b, nullptr);
        KeySym mnemonic = 0;
        String accelerator = nullptr;
        XtVaGetValues(b, XmNmnemonic, &mnemonic, XmNaccelerator, &accelerator, nullptr);
        EXPECT_EQ(label_text(b), e.label);
        EXPECT_EQ(mnemonic, e.mnemonic) << e.label;
        EXPECT_STREQ(accelerator, e.accelerator) << e.label;
        EXPECT_EQ(label_text(b, XmNacceleratorText), e.accelerator_text);
    }
    // The cascades' mnemonics.
    KeySym m = 0;
    XtVaGetValues(named("*menubar.button_0"), XmNmnemonic, &m, nullptr);
    EXPECT_EQ(m, KeySym('C'));
    XtVaGetValues(named("*menubar.button_1"), XmNmnemonic, &m, nullptr);
    EXPECT_EQ(m, KeySym('H'));
}

TEST_F(MainWindow, LookComesFromTheFallbackResources)
{
    start();
    struct {
        Widget w;
        const char *font;
        const char *bg;
    } looks[] = {
        {phone_number_w, "-Helvetica-Medium-R-Normal--11-", "white"},
        {login_name_w, "-Helvetica-Medium-R-Normal--11-", "white"},
        {passwd_w, "-Helvetica-Medium-R-Normal--12-", "white"},
        {named("*rc.button"), "-Helvetica-Bold-R-Normal--12-", "grey"},
        {named("*menubar.button_0"), "-Helvetica-Bold-R-Normal--12-", "grey"},
        {named("*main_w2"), nullptr, "grey"},
    };
    for (auto &l : looks) {
        if (l.font) {
            EXPECT_NE(font_name(l.w).find(l.font), std::string::npos)
                << XtName(l.w) << ": " << font_name(l.w);
        }
        EXPECT_EQ(background(l.w), color(l.bg)) << XtName(l.w);
    }
    Pixel fg = 0;
    XtVaGetValues(named("*rc.button"), XmNforeground, &fg, nullptr);
    EXPECT_EQ(fg, color("black"));
    // The icon label shows a picture.
    Pixmap icon = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(named("*form3.label"), XmNlabelPixmap, &icon, nullptr);
    EXPECT_NE(icon, XmUNSPECIFIED_PIXMAP);
}

TEST_F(MainWindow, IconIsDrawnOnTheWindowsOwnBackground)
{
    start({"-xrm", "Dialvane*background: red"});
    Pixmap icon = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(named("*form3.label"), XmNlabelPixmap, &icon, nullptr);
    ASSERT_NE(icon, XmUNSPECIFIED_PIXMAP);
    EXPECT_EQ(pixel_at(icon, 0, 0), color("red"));
    EXPECT_EQ(pixel_at(icon, hub_x, hub_y), color("#B22222"));
}

TEST_F(MainWindow, WindowManagerGetsTheIcon)
{
    start();
    XWMHints *hints = XGetWMHints(dpy, XtWindow(toplevel));
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & IconPixmapHint);
    EXPECT_TRUE(hints->flags & IconMaskHint);
    Pixmap pixmap = hints->icon_pixmap, mask = hints->icon_mask;
    XFree(hints);
    EXPECT_EQ(pixel_at(pixmap, hub_x, hub_y), color("#B22222"));
    // The mask comes from the XPM's transparent colour: clear in the corner.
    EXPECT_EQ(pixel_at(mask, 0, 0), 0u);
    EXPECT_EQ(pixel_at(mask, hub_x, hub_y), 1u);

    std::vector<unsigned long> argb = net_wm_icon();
    ASSERT_EQ(argb.size(), 2u + 48 * 48);
    EXPECT_EQ(argb[0], 48u);
    EXPECT_EQ(argb[1], 48u);
    auto at = [&](int x, int y) { return argb[2 + y * 48 + x]; };
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(hub_x, hub_y), 0xffb22222u);
    EXPECT_EQ(at(edge_x, edge_y), 0xff000000u);
}

TEST_F(MainWindow, MissingIconDoesNotStopStartUp)
{
    use_paths_in(dir);
    file_icon = dir / "no-such-icon.xpm";
    start_app();
    dpy = XtDisplay(toplevel);
    EXPECT_TRUE(XtIsRealized(named("*form3.label")));
    // The window manager is given no icon.
    XWMHints *hints = XGetWMHints(dpy, XtWindow(toplevel));
    EXPECT_FALSE(hints && (hints->flags & IconPixmapHint));
    XFree(hints);
    EXPECT_TRUE(net_wm_icon().empty());
}

TEST_F(MainWindow, LoadedValuesFillTheFields)
{
    write_file(dir / "chat", "#! /bin/sh\nPHONE='5551234'\nUSER='jane'\nPASSWORD='s3cret'\n"
                             "'/usr/sbin'/chat \\\n");
    start();
    EXPECT_EQ(field_text(phone_number_w), "5551234");
    EXPECT_EQ(field_text(login_name_w), "jane");
    EXPECT_EQ(field_text(passwd_w), "******");
    XmTextPosition pos = XmTextFieldGetInsertionPosition(phone_number_w);
    EXPECT_EQ(pos, 7);
}

TEST_F(MainWindow, MessageDialogsFromTheResources)
{
    start();
    struct {
        const char *name;
        const char *keys;  // the accelerator that opens it, or null
        unsigned char type;
        unsigned char style;
        const char *text_start;
    } dialogs[] = {
        {"help_message", "alt+e", XmDIALOG_INFORMATION, XmDIALOG_PRIMARY_APPLICATION_MODAL,
         "Dialvane is a dial-up ppp connection setup\n\tutility."},
        {"about_message", "alt+a", XmDIALOG_INFORMATION, XmDIALOG_PRIMARY_APPLICATION_MODAL,
         "Dialvane for Linux, Version 1.03 Beta\n\t"},
        {"config_help_message", nullptr, XmDIALOG_INFORMATION, XmDIALOG_FULL_APPLICATION_MODAL,
         "Speed: modem speed in bps.\n\tDevice:"},
        {"error_message", nullptr, XmDIALOG_ERROR, XmDIALOG_PRIMARY_APPLICATION_MODAL,
         "You must make an entry for every\n\tsingle text box"},
        {"timeout_message", nullptr, XmDIALOG_ERROR, XmDIALOG_PRIMARY_APPLICATION_MODAL,
         "A connection could not be made.\n\tTry it again later."},
    };
    for (auto &d : dialogs) {
        if (d.keys)
            xtest_keys(dpy, d.keys);
        else if (std::string(d.name) == "config_help_message")
            config_help_dialog(nullptr, nullptr, nullptr);
        else if (std::string(d.name) == "error_message")
            create_error_dialog();
        else
            create_timeout_dialog("busy");
        ASSERT_TRUE(pump_until([&] { return shown(dialog_named(d.name)); })) << d.name;
        Widget box = dialog_named(d.name);
        EXPECT_EQ(XtParent(XtParent(box)), toplevel) << d.name;
        EXPECT_TRUE(XmIsDialogShell(XtParent(box)));
        unsigned char type = 0, style = 0;
        Dimension margin = 0;
        XmString title = nullptr;
        XtVaGetValues(box, XmNdialogType, &type, XmNdialogStyle, &style, XmNmarginHeight, &margin,
                      XmNdialogTitle, &title, nullptr);
        std::string title_text;
        xmstring_text(title, title_text);
        XmStringFree(title);
        EXPECT_EQ(type, d.type) << d.name;
        EXPECT_EQ(style, d.style) << d.name;
        EXPECT_EQ(margin, 3) << d.name;
        EXPECT_EQ(title_text, "Dialvane") << d.name;
        EXPECT_EQ(label_text(box, XmNmessageString).rfind(d.text_start, 0), 0u)
            << d.name << ": " << label_text(box, XmNmessageString);
        EXPECT_TRUE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON)));
        EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON)));
        // The time-out dialog's Help button is its Details button; after a
        // busy line a button of its own is Redial.
        const bool timeout = std::string(d.name) == "timeout_message";
        EXPECT_EQ(XtIsManaged(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON)), timeout);
        if (timeout) {
            EXPECT_EQ(label_text(box, XmNmessageString),
                      "A connection could not be made.\n\tTry it again later.\n"
                      "The modem answered BUSY: the number is busy, try again later.");
            EXPECT_EQ(label_text(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON), XmNlabelString),
                      "Details");
            Widget redial = XtNameToWidget(box, "redial");
            ASSERT_NE(redial, nullptr);
            EXPECT_TRUE(XtIsManaged(redial));
            EXPECT_EQ(label_text(redial), "Redial");
        }

        // OK hides it; the error dialog is destroyed as well.
        bool destroyed = false;
        XtAddCallback(box, XmNdestroyCallback,
                      [](Widget, XtPointer flag, XtPointer) { *static_cast<bool *>(flag) = true; },
                      &destroyed);
        click_widget(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([&] { return destroyed || !XtIsManaged(box); })) << d.name;
        pump(20);
        EXPECT_EQ(destroyed, std::string(d.name) == "error_message") << d.name;
    }
}

TEST_F(MainWindow, HelpTextHasItsEmptyLineAndTabs)
{
    start();
    help_cb(nullptr, reinterpret_cast<XtPointer>(0), nullptr);
    ASSERT_TRUE(pump_until([] { return shown(dialog_named("help_message")); }));
    EXPECT_EQ(label_text(dialog_named("help_message"), XmNmessageString),
              "Dialvane is a dial-up ppp connection setup\n\tutility. Type the phone number, "
              "login name and\n\tpassword, then press the connect button.\n\n\tNote: Device, "
              "Speed and pppd Directory start as\n\tthe machine has them; change them, the "
              "name\n\tservers or the Modem Init on the ppp configuration\n\tdialog (Config "
              "menu).");
}

// The installed application-defaults file and the built-in lines come from
// one source: the file's resource lines are the built-in lines, in order and
// byte for byte (tabs, the backslashes of "\\n" and trailing blanks kept).
TEST(FallbackLines, AreTheResourceLinesOfTheAppDefaultsFile)
{
    std::string text = read_file(DIALVANE_BUILD_DIR "/Dialvane");
    ASSERT_EQ(text.rfind("! Dialvane: ", 0), 0u) << text;
    std::vector<std::string> in_file;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line has no line feed";
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line[0] != '!')
            in_file.push_back(line);
    }
    std::vector<std::string> built_in;
    for (String *line = fallback; *line; ++line)
        built_in.push_back(*line);
    EXPECT_EQ(built_in, in_file);
    EXPECT_STREQ(fallback[0], "Dialvane*help_message*translations:        #override"
                              "        <Btn2Down>:                     ");
}

TEST_F(MainWindow, UserResourceReplacesADialogText)
{
    start({"-xrm", "Dialvane*error_message*messageString: Fill in everything."});
    create_error_dialog();
    ASSERT_TRUE(pump_until([] { return shown(dialog_named("error_message")); }));
    EXPECT_EQ(label_text(dialog_named("error_message"), XmNmessageString), "Fill in everything.");
}

TEST_F(MainWindow, RepeatedErrorDialogsLeaveNoneBehind)
{
    start();
    for (int i = 0; i < 3; i++) {
        create_error_dialog();
        ASSERT_TRUE(pump_until([] { return shown(dialog_named("error_message")); }));
        click_widget(XmMessageBoxGetChild(dialog_named("error_message"), XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([] { return dialog_named("error_message") == nullptr; }));
    }
}

TEST_F(MainWindow, HelpDialogIgnoresButtonTwo)
{
    start();
    XtTranslations help_translations = nullptr, error_translations = nullptr;
    help_cb(nullptr, reinterpret_cast<XtPointer>(0), nullptr);
    create_error_dialog();
    ASSERT_TRUE(pump_until([] { return shown(dialog_named("error_message")); }));
    // The override line names the help, about and configuration-help boxes only.
    XtVaGetValues(dialog_named("help_message"), XtNtranslations, &help_translations, nullptr);
    XtVaGetValues(dialog_named("error_message"), XtNtranslations, &error_translations, nullptr);
    EXPECT_NE(help_translations, error_translations);
}

// Password masking through the field's real modify-verify path.
TEST_F(MainWindow, PasswordFieldMasksTypedCharacters)
{
    start();
    click_widget(passwd_w);
    pump(30);
    xtest_type(dpy, "ab c");
    pump(30);
    EXPECT_EQ(field_text(passwd_w), "****");
    EXPECT_EQ(passwd, "ab c");

    xtest_keys(dpy, "BackSpace");
    pump(30);
    EXPECT_EQ(field_text(passwd_w), "***");
    EXPECT_EQ(passwd, "ab ");

    // Backspace in the middle takes everything from there to the end.
    xtest_type(dpy, "def");
    xtest_keys(dpy, "Left");
    xtest_keys(dpy, "Left");
    xtest_keys(dpy, "Left");
    xtest_keys(dpy, "BackSpace");
    pump(30);
    EXPECT_EQ(passwd, "ab");
    EXPECT_EQ(field_text(passwd_w), "**");

    // A character typed before the end goes in at that place.
    xtest_type(dpy, "cd");
    xtest_keys(dpy, "Left");
    xtest_type(dpy, "X");
    pump(30);
    EXPECT_EQ(passwd, "abcXd");
    EXPECT_EQ(field_text(passwd_w), "*****");

    // A character typed over a selection replaces the selected part.
    XmTextFieldSetSelection(passwd_w, 1, 3, CurrentTime);
    xtest_type(dpy, "Y");
    pump(30);
    EXPECT_EQ(passwd, "aYXd");
    EXPECT_EQ(field_text(passwd_w), "****");

    // A paste of several characters is refused; one character is taken.
    XmTextFieldInsert(passwd_w, 4, const_cast<char *>("zz"));
    EXPECT_EQ(passwd, "aYXd");
    EXPECT_EQ(field_text(passwd_w), "****");
    XmTextFieldInsert(passwd_w, 4, const_cast<char *>("z"));
    EXPECT_EQ(passwd, "aYXdz");
    EXPECT_EQ(field_text(passwd_w), "*****");

    // Deleting the whole selection empties both.
    XmTextFieldSetSelection(passwd_w, 0, 5, CurrentTime);
    xtest_keys(dpy, "Delete");
    pump(30);
    EXPECT_EQ(passwd, "");
    EXPECT_EQ(field_text(passwd_w), "");
}

TEST_F(MainWindow, LoadedPasswordShowsAsAsterisksAndTypingExtendsIt)
{
    write_file(dir / "chat", "#! /bin/sh\nPHONE='1'\nUSER='u'\nPASSWORD='pw'\n");
    start();
    EXPECT_EQ(field_text(passwd_w), "**");
    click_widget(passwd_w);
    pump(30);
    xtest_type(dpy, "x");
    pump(30);
    EXPECT_EQ(passwd, "pwx");
    EXPECT_EQ(field_text(passwd_w), "***");
}

TEST_F(MainWindow, FocusShowsOnlyTheFocusedFieldsCursorAtItsEnd)
{
    write_file(dir / "chat", "#! /bin/sh\nPHONE='123'\nUSER='user'\nPASSWORD='pw'\n");
    start();
    auto visible = [](Widget w) {
        Boolean v = False;
        XtVaGetValues(w, XmNcursorPositionVisible, &v, nullptr);
        return v == True;
    };
    struct {
        const char *keys;
        Widget field;
        XmTextPosition end;
    } order[] = {{"Tab", login_name_w, 4}, {"Tab", passwd_w, 2}, {"shift+Tab", login_name_w, 4},
                 {"shift+Tab", phone_number_w, 3}};
    click_widget(phone_number_w);
    pump(30);
    for (auto &o : order) {
        xtest_keys(dpy, o.keys);
        ASSERT_TRUE(pump_until([&] { return XmGetFocusWidget(toplevel) == o.field; }));
        pump(20);
        EXPECT_TRUE(visible(o.field)) << XtName(o.field);
        for (Widget other : {phone_number_w, login_name_w, passwd_w})
            if (other != o.field) {
                EXPECT_FALSE(visible(other)) << XtName(other);
            }
        EXPECT_EQ(XmTextFieldGetCursorPosition(o.field), o.end) << XtName(o.field);
    }
}

// Return in a field runs Connect (here: entries missing, so the error
// dialog), then moves the focus on to the next field.
TEST_F(MainWindow, ReturnConnectsThenMovesTheFocusToTheNextField)
{
    start();
    click_widget(phone_number_w);
    pump(30);
    for (Widget next : {login_name_w, passwd_w, named("*rc.button")}) {
        xtest_keys(dpy, "Return");
        ASSERT_TRUE(pump_until([] { return shown(dialog_named("error_message")); }));
        click_widget(XmMessageBoxGetChild(dialog_named("error_message"), XmDIALOG_OK_BUTTON));
        ASSERT_TRUE(pump_until([&] {
            return !dialog_named("error_message") && XmGetFocusWidget(toplevel) == next;
        })) << XtName(next);
        if (next == passwd_w) {
            // The field that took the focus takes keys.
            xtest_type(dpy, "pw");
            ASSERT_TRUE(pump_until([] { return passwd == "pw"; }));
        }
    }
}

// No line feed or carriage return gets into a field, however it comes:
// Ctrl+J, the Linefeed key, typed over a selection, or pasted from another
// client's PRIMARY selection with the middle button. The password field
// stays in step with passwd meanwhile.
TEST_F(MainWindow, FieldsTakeNoLineBreaks)
{
    start();
    bind_key(dpy, "Linefeed");
    pump(50);
    for (Widget field : {phone_number_w, login_name_w, passwd_w}) {
        SCOPED_TRACE(XtName(field));
        const bool password = field == passwd_w;
        click_widget(field);
        pump(30);
        xtest_type(dpy, "ab");
        xtest_keys(dpy, "ctrl+j");
        xtest_keys(dpy, "Linefeed");
        pump(30);
        EXPECT_EQ(field_text(field), password ? "**" : "ab");

        // A line break typed over a selection leaves it in place.
        XmTextFieldSetSelection(field, 0, 2, CurrentTime);
        xtest_keys(dpy, "ctrl+j");
        pump(30);
        EXPECT_EQ(field_text(field), password ? "**" : "ab");
        XmTextFieldClearSelection(field, CurrentTime);

        // Pasted: the line breaks go, the rest comes in (the password field
        // takes a paste of one character only).
        int owner = own_primary(password ? "c\r\n" : "c\nd\r");
        ASSERT_GT(owner, 0);
        click_widget(field, 2);
        const std::string want = password ? "***" : "abcd";
        EXPECT_TRUE(pump_until([&] { return field_text(field) == want; }))
            << field_text(field);
        end_primary_owner(owner);
        if (password) {
            EXPECT_EQ(passwd, "abc");
        }
    }
}

// A value longer than a field takes is cut when the field is made: 300 KB
// in the dial script used to end the program (BadLength) at every start.
TEST_F(MainWindow, LongLoadedValuesAreCutToTheFieldLength)
{
    const std::string big(300 * 1024, 'x');
    write_file(dir / "chat", "#! /bin/sh\nPHONE='" + big + "'\nUSER=" + big + "\nPASSWORD='" +
                                 big + "'\n'/d'/chat \\\n");
    start();
    const std::string cut(field_max_length, 'x');
    for (Widget field : {phone_number_w, login_name_w, passwd_w}) {
        int max = 0;
        XtVaGetValues(field, XmNmaxLength, &max, nullptr);
        EXPECT_EQ(max, static_cast<int>(field_max_length)) << XtName(field);
    }
    EXPECT_EQ(field_text(phone_number_w), cut);
    EXPECT_EQ(field_text(login_name_w), cut);
    EXPECT_EQ(field_text(passwd_w), std::string(field_max_length, '*'));
    EXPECT_EQ(passwd, cut);
    EXPECT_EQ(astr_passwd, std::string(field_max_length, '*'));

    // A full password field takes no more, and neither does passwd; a
    // deletion makes room again.
    click_widget(passwd_w);
    pump(30);
    xtest_keys(dpy, "End");
    xtest_type(dpy, "y");
    pump(30);
    EXPECT_EQ(passwd, cut);
    EXPECT_EQ(field_text(passwd_w), std::string(field_max_length, '*'));
    xtest_keys(dpy, "BackSpace");
    xtest_type(dpy, "y");
    pump(30);
    EXPECT_EQ(passwd, cut.substr(1) + "y");
    EXPECT_EQ(field_text(passwd_w), std::string(field_max_length, '*'));
}

// A cut value never ends inside a UTF-8 character; bytes that are no UTF-8
// are cut where they stand.
TEST(CutToField, AtACharacterBoundary)
{
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", smile = "\xf0\x9f\x98\x80";
    auto times = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; i++)
            out += s;
        return out;
    };
    const struct {
        std::string value, cut;
    } cases[] = {
        {std::string(254, 'x') + e, std::string(254, 'x')},
        {times(e, 200), times(e, 127)},
        {times(euro, 100), times(euro, 85)},
        {"a" + times(smile, 70), "a" + times(smile, 63)},
        {std::string(255, 'x') + e, std::string(255, 'x')},
        {std::string(254, 'x') + "\x80\x80", std::string(254, 'x') + "\x80"},
        {"short" + e, "short" + e},
    };
    for (const auto &c : cases) {
        std::string value = c.value;
        cut_to_field(value);
        EXPECT_EQ(value, c.cut) << c.value.size() << " bytes";
    }
}

// A loaded password of 400 bytes of UTF-8 comes back whole characters, with
// one asterisk for each byte kept.
TEST_F(MainWindow, LoadedUtf8PasswordIsCutBetweenCharacters)
{
    std::string password;
    for (int i = 0; i < 200; i++)
        password += "\xc3\xa9";
    write_file(dir / "chat", "#! /bin/sh\nPHONE='1'\nUSER='u'\nPASSWORD='" + password +
                                 "'\n'/d'/chat \\\n");
    start();
    EXPECT_EQ(passwd, password.substr(0, 254));
    EXPECT_EQ(astr_passwd, std::string(254, '*'));
    EXPECT_EQ(field_text(passwd_w), std::string(254, '*'));
}

// The main window cannot be made so small that Connect or a field is out of
// sight: its minimum size for the window manager is what its contents need.
TEST_F(MainWindow, CannotBeShrunkOutOfSight)
{
    start();
    Widget connect = XtNameToWidget(toplevel, "*rc.button");
    ASSERT_NE(connect, nullptr);
    for (Widget w : {connect, phone_number_w, login_name_w, passwd_w})
        EXPECT_TRUE(whole_when_shrunk(toplevel, w)) << XtName(w);
}

// Each message dialog that says something of its own (the lines added to its
// resource text) maps at the size that shows all of it: it does not grow
// after it is on the screen, where a window manager left it cut off or
// blank until it was moved.
TEST_F(MainWindow, MessageDialogsMapAtTheirWholeSize)
{
    start();
    const struct {
        const char *what;
        std::function<void()> show;
    } dialogs[] = {
        {"failure", [] { create_timeout_dialog("login_refused"); }},
        {"missing entries",
         [] { create_error_dialog({"phone_number", "login_name", "password"}, "a line of its own"); }},
        {"ppp-off failed",
         [] {
             create_disconnect_dialog(toplevel, "disconnect_failed_message",
                                      "ppp-off: no pppd is running, and a longer line to show\n");
         }},
    };
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.what);
        // Another client sees every window the server maps or configures.
        Display *watch = XOpenDisplay(DisplayString(dpy));
        ASSERT_NE(watch, nullptr);
        XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
        XSync(watch, False);
        d.show();
        Window shell = 0;
        int mapped_width = 0, mapped_height = 0;
        std::map<Window, std::pair<int, int>> size;
        int changes_after_map = 0;
        pump_until([&] {
            while (XPending(watch)) {
                XEvent ev;
                XNextEvent(watch, &ev);
                if (ev.type == CreateNotify)
                    size[ev.xcreatewindow.window] = {ev.xcreatewindow.width,
                                                     ev.xcreatewindow.height};
                else if (ev.type == ConfigureNotify) {
                    const std::pair<int, int> now{ev.xconfigure.width, ev.xconfigure.height};
                    if (ev.xconfigure.window == shell &&
                        now != std::make_pair(mapped_width, mapped_height))
                        changes_after_map++;
                    size[ev.xconfigure.window] = now;
                } else if (ev.type == MapNotify && !shell) {
                    shell = ev.xmap.window;
                    mapped_width = size[shell].first;
                    mapped_height = size[shell].second;
                }
            }
            return false;
        }, 500);
        ASSERT_NE(shell, 0u) << "no dialog was mapped";
        EXPECT_EQ(changes_after_map, 0) << "it changed its size after it was mapped, from "
                                        << mapped_width << "x" << mapped_height;
        XCloseDisplay(watch);
    }
}
