// Start-up and the main window.
#include "app/app.h"
#include "app/xm_helpers.h"
#include "report/report.h"
#include "link/link.h"
#include "link/link_ui.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"

#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MainW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

XtAppContext app;
Widget toplevel;
Widget phone_number_w;
Widget login_name_w;
Widget passwd_w;

std::string file_icon = "/usr/include/X11/pixmaps/phone3.xpm";

namespace {

void traverse_from(XtPointer field, XtIntervalId *)
{
    XmProcessTraversal(static_cast<Widget>(field), XmTRAVERSE_NEXT_TAB_GROUP);
}

// Activating a field moves the focus to the next tab group. The move waits
// until the text field has finished with the key that activated it: moved
// from inside the field's own activate handling, the newly focused field
// would take no further keys.
void traverse_next(Widget w, XtPointer, XtPointer)
{
    XtAppAddTimeOut(app, 0, traverse_from, w);
}

// One entry row: a form holding a label gadget (named for its text) and a
// text field. The phone field shows its cursor at the end of its text, the
// others hide theirs. The form is left unmanaged for the caller.
Widget create_entry_row(Widget rowcol, const char *label, const char *field_name,
                        const std::string &value, bool show_cursor)
{
    XtVarArgsList cursor =
        show_cursor ? XtVaCreateArgsList(nullptr, XmNcursorPosition,
                                         static_cast<XmTextPosition>(value.size()), nullptr)
                    : XtVaCreateArgsList(nullptr, XmNcursorPositionVisible, False, nullptr);
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, rowcol,
                                   XmNheight, 32, XmNfractionBase, 100, nullptr);
    XtVaCreateManagedWidget(label, xmLabelGadgetClass, form,
                            XmNtopAttachment, XmATTACH_FORM,
                            XmNbottomAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_POSITION,
                            XmNleftPosition, 3,
                            XmNalignment, XmALIGNMENT_END, nullptr);
    Widget field = XtVaCreateManagedWidget(field_name, xmTextFieldWidgetClass, form,
                                   XmNvalue, value.c_str(),
                                   XtVaNestedList, cursor,
                                   XmNtraversalOn, True,
                                   XmNwidth, 215,
                                   XmNheight, 31,
                                   XmNrightAttachment, XmATTACH_FORM,
                                   XmNleftAttachment, XmATTACH_POSITION,
                                   XmNleftPosition, 44, nullptr);
    XtFree(static_cast<char *>(cursor));
    return field;
}

void add_field_callbacks(Widget field, bool connects)
{
    limit_field(field);
    if (connects) {
        XtAddCallback(field, XmNactivateCallback, connect_pushed, nullptr);
        XtAddCallback(field, XmNactivateCallback, traverse_next, nullptr);
    }
    XtAddCallback(field, XmNfocusCallback, focuscallback, field);
}

Widget create_menubar(Widget main_w)
{
    XmString config = XmStringCreateSimple(const_cast<char *>("Config"));
    XmString help = XmStringCreateSimple(const_cast<char *>("Help"));
    Widget menubar = XmVaCreateSimpleMenuBar(main_w, const_cast<char *>("menubar"),
                                             XmVaCASCADEBUTTON, config, KeySym('C'),
                                             XmVaCASCADEBUTTON, help, KeySym('H'),
                                             nullptr);
    XmStringFree(config);

    XmString ppp_config = XmStringCreateSimple(const_cast<char *>("PPP Configuration"));
    XmString exit_label = XmStringCreateSimple(const_cast<char *>("Exit"));
    XmString alt_p = XmStringCreateSimple(const_cast<char *>("Alt+P"));
    XmString alt_q = XmStringCreateSimple(const_cast<char *>("Alt+Q"));
    XmVaCreateSimplePulldownMenu(menubar, const_cast<char *>("config_menu"), 0, config_cb,
                                 XmVaPUSHBUTTON, ppp_config, KeySym('P'), "Alt<Key>p", alt_p,
                                 XmVaSEPARATOR,
                                 XmVaPUSHBUTTON, exit_label, KeySym('x'), "Alt<Key>q", alt_q,
                                 nullptr);
    XmStringFree(ppp_config);
    XmStringFree(exit_label);
    XmStringFree(alt_p);
    XmStringFree(alt_q);

    XmString about = XmStringCreateSimple(const_cast<char *>("About"));
    XmString alt_e = XmStringCreateSimple(const_cast<char *>("Alt+E"));
    XmString alt_a = XmStringCreateSimple(const_cast<char *>("Alt+A"));
    XmVaCreateSimplePulldownMenu(menubar, const_cast<char *>("help_menu"), 1, help_cb,
                                 XmVaPUSHBUTTON, help, KeySym('e'), "Alt<Key>e", alt_e,
                                 XmVaSEPARATOR,
                                 XmVaPUSHBUTTON, about, KeySym('A'), "Alt<Key>a", alt_a,
                                 nullptr);
    XmStringFree(about);
    XmStringFree(alt_e);
    XmStringFree(alt_a);

    // The last child is the Help cascade: the toolkit puts it at the right end.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menubar, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    XtVaSetValues(menubar, XmNmenuHelpWidget, children[count - 1], nullptr);
    XmStringFree(help);
    XtManageChild(menubar);
    return menubar;
}

} // namespace

void build_main_window()
{
    Widget main_w = XtVaCreateManagedWidget("main_w", xmMainWindowWidgetClass, toplevel, nullptr);
    Widget main_w2 = XtVaCreateManagedWidget("main_w2", xmRowColumnWidgetClass, main_w,
                                             XmNorientation, XmVERTICAL, nullptr);
    Widget frame2 = XtVaCreateManagedWidget("frame2", xmFrameWidgetClass, main_w2,
                                            XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    Widget form3 = XtVaCreateWidget("form3", xmFormWidgetClass, frame2,
                                    XmNfractionBase, 100, nullptr);
    // The icon's transparent pixels take the header's background.
    Pixel foreground = 0, background = 0;
    XtVaGetValues(form3, XmNforeground, &foreground, XmNbackground, &background, nullptr);
    Pixmap icon = XmGetPixmap(XtScreen(form3), const_cast<char *>(file_icon.c_str()),
                              foreground, background);
    XtVaCreateManagedWidget("label", xmLabelWidgetClass, form3,
                            XmNlabelType, XmPIXMAP,
                            XmNlabelPixmap, icon,
                            XmNtopAttachment, XmATTACH_FORM,
                            XmNbottomAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_POSITION,
                            XmNleftPosition, 13,
                            XmNalignment, XmALIGNMENT_END, nullptr);
    XtVaCreateManagedWidget("PPP Connection Setup Utility", xmLabelGadgetClass, form3,
                            XmNtopAttachment, XmATTACH_POSITION,
                            XmNtopPosition, 34,
                            XmNrightAttachment, XmATTACH_FORM,
                            XmNleftAttachment, XmATTACH_POSITION,
                            XmNleftPosition, 35, nullptr);
    Widget frame1 = XtVaCreateManagedWidget("frame1", xmFrameWidgetClass, main_w2,
                                            XmNshadowType, XmSHADOW_ETCHED_IN, nullptr);
    create_menubar(main_w);

    Widget rowcol = XtVaCreateWidget("rowcol", xmRowColumnWidgetClass, frame1, nullptr);

    // A loaded value longer than a field takes is cut; the asterisks follow
    // the password, so that they stay in step.
    cut_to_field(phone_number);
    cut_to_field(login_name);
    cut_to_field(passwd);
    astr_passwd.assign(passwd.size(), '*');

    phone_number_w = create_entry_row(rowcol, "Phone Number:", "phone_number_w", phone_number, true);
    add_field_callbacks(phone_number_w, true);
    XtManageChild(XtParent(phone_number_w));

    login_name_w = create_entry_row(rowcol, "Login Name:", "login_name_w", login_name, false);
    add_field_callbacks(login_name_w, true);
    XtManageChild(XtParent(login_name_w));

    passwd_w = create_entry_row(rowcol, "Password:", "passwd_w", astr_passwd, false);
    // Return in the password field connects, as in the other two fields.
    add_field_callbacks(passwd_w, true);
    XtAddCallback(passwd_w, XmNmodifyVerifyCallback, check_passwd, nullptr);
    XtManageChild(XtParent(passwd_w));

    XtManageChild(form3);

    Widget rc = XtVaCreateWidget("rc", xmFormWidgetClass, main_w2, nullptr);
    XmString connect = XmStringCreateSimple(const_cast<char *>("Connect"));
    Widget button = XtVaCreateManagedWidget("button", xmPushButtonWidgetClass, rc,
                                            XmNleftAttachment, XmATTACH_FORM,
                                            XmNrightAttachment, XmATTACH_FORM,
                                            XmNheight, 33,
                                            XmNlabelString, connect,
                                            XmNalignment, XmALIGNMENT_CENTER, nullptr);
    XmStringFree(connect);
    XtAddCallback(button, XmNactivateCallback, connect_pushed, nullptr);
    press_on_return(button);
    XtManageChild(rc);

    XtManageChild(rowcol);
}

void start_up(int *argc, char **argv)
{
    std::printf("Dialvane for Linux, Version 1.03 Beta\n");
    std::printf("Written by the Dialvane developers; free software without any warranty.\n");
    std::fflush(stdout);

    // One Dialvane at a time, for its whole life: a second one touches no
    // file (its start-up put-back would undo the first one's call) and
    // says so where the menu's launcher reads it. A start without root
    // writes no system file, and takes no lock (it could not make the file).
    pid_t holder = 0;
    const int locked = geteuid() == 0 ? take_program_lock(holder) : -1;
    if (locked == 0) {
        reason_pid = holder;
        report_message("dialvane", reason_words("already_running"));
        std::exit(1);
    }
    if (locked < 0 && geteuid() == 0)
        std::exit(1);

    // Said on standard error too, where the menu's launcher reads it.
    if (link_marker_exists()) {
        report_link_marker();
        report_message("dialvane", reason_words(link_marker_reason()));
        std::exit(0);
    }

    // Started by hand without root, the program still opens; say once, before
    // any window, why Connect will not get far.
    if (geteuid() != 0)
        report_message("dialvane", "not running as root; root is needed to write " + file_chat +
                                       ", " + file_resolv_conf + " and " + file_options +
                                       " and to start pppd");

    // No link is up: what a call left in the machine's resolver and options
    // files (the program was killed, the machine lost power) goes first.
    if (locked > 0)
        put_back_system_files();

    get_values();
    set_first_start_choices();

    toplevel = XtVaAppInitialize(&app, "Dialvane", nullptr, 0, argc, argv, fallback, nullptr);
    stop_dialer_on_errors();
    catch_ending_signals();
    build_main_window();
    // Closed from the window manager, the main window ends the program
    // rather than leave it running with no window.
    XtVaSetValues(toplevel, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(toplevel,
                            XmInternAtom(XtDisplay(toplevel),
                                         const_cast<char *>("WM_DELETE_WINDOW"), False),
                            main_window_closed, nullptr);
    XtRealizeWidget(toplevel);
    keep_whole(toplevel);
    set_window_icon(toplevel);
}
