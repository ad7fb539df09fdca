/*
 * Sets the default paths that the loader and writers share.
 */
#include "system_files/system_files.h"

std::string file_chat = "/etc/ppp/chat";
std::string file_resolv_conf = "/etc/resolv.conf";
// Its folder also locates the secrets files.
std::string file_options = "/etc/ppp/options";
std::string file_dial_log = "/run/dialvane-dial.log";
std::string file_put_back_program = DIALVANE_PUT_BACK_PROGRAM;
