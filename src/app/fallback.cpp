#include "app/app.h"

// Fonts, colours and every message text. A user's or site's resources for
// the class "Dialvane" take precedence over these.
String fallback[] = {
    const_cast<char *>("Dialvane*help_message*translations:        #override        <Btn2Down>:                     "),
    const_cast<char *>("Dialvane*about_message*translations:        #override        <Btn2Down>:                     "),
    const_cast<char *>("Dialvane*config_help_message*translations:        #override        <Btn2Down>:                     "),
    const_cast<char *>("Dialvane*fontList:\t-adobe-helvetica-bold-r-*-*-12-*"),
    const_cast<char *>("Dialvane*menubar*fontList:\t-adobe-helvetica-bold-r-*-*-12-*"),
    const_cast<char *>("Dialvane*passwd_w*fontList:\t-adobe-helvetica-medium-r-*-*-12-*"),
    const_cast<char *>("Dialvane*phone_number_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*login_name_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*pppd_dir_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*domain_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*nameserver_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*list_w*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    const_cast<char *>("Dialvane*foreground:\tblack"),
    const_cast<char *>("Dialvane*background:\tgrey"),
    const_cast<char *>("Dialvane*phone_number_w*background:\twhite"),
    const_cast<char *>("Dialvane*login_name_w*background:\twhite"),
    const_cast<char *>("Dialvane*pppd_dir_w*background:\twhite"),
    const_cast<char *>("Dialvane*domain_w*background:\twhite"),
    const_cast<char *>("Dialvane*nameserver_w*background:\twhite"),
    const_cast<char *>("Dialvane*passwd_w*background:\twhite"),
    const_cast<char *>("Dialvane*list_w*background:\twhite"),
    const_cast<char *>("Dialvane*help_message*messageString:\t"
                       "Dialvane is a dial-up ppp connection setup\\n\t"
                       "utility. After you specify all information needed\\n\t"
                       "to run ppp daemon, press the connect button.\\n\\n\t"
                       "Note: You must make entries not only on the\\n\t"
                       "main panel but also on the ppp configuration\\n\t"
                       "dialog."),
    const_cast<char *>("Dialvane*config_help_message*messageString:\t"
                       "Speed: modem speed in bps.\\n\t"
                       "Device: device port to which modem connected.\\n\t"
                       "pppd Directory: directory in which pppd resides.\\n\t"
                       "Domain Name: domain server name.\\n\t"
                       "Name Server: name server IP address."),
    const_cast<char *>("Dialvane*about_message*messageString:\t"
                       "Dialvane for Linux, Version 1.03 Beta\\n\t"
                       "Written by the Dialvane developers.\\n\t"
                       "Free software, provided without any warranty."),
    const_cast<char *>("Dialvane*error_message*messageString:\t"
                       "You must make an entry for every\\n\t"
                       "single text box in both main and\\n\t"
                       "configuration dialogs, except for\\n\t"
                       "the nameserver input box."),
    const_cast<char *>("Dialvane*timeout_message*messageString:\t"
                       "A connection could not be made.\\n\t"
                       "Try it again later."),
    const_cast<char *>("Dialvane*dialog_frame2*background:\twhite"),
    const_cast<char *>("Dialvane*dialog_frame2*fontList:\t-adobe-helvetica-medium-r-*-*-11-*"),
    nullptr,
};
