#include "settings/settings.h"

// Filled in with the loader; until then every value starts empty.
std::string shell_unquote(const std::string &value) { return value; }
void load_resolv_conf(const std::string &) {}
void load_chat(const std::string &) {}
void load_options(const std::string &) {}
void get_values() {}
