#include "settings/settings.h"

// Filled in with the writer.
std::string shell_quote(const std::string &value) { return "'" + value + "'"; }
std::string chat_file_text() { return ""; }
std::string resolv_conf_file_text() { return ""; }
std::string options_file_text() { return ""; }
bool replace_file(const std::string &, const std::string &, mode_t) { return true; }
bool write_system_files() { return true; }
