// One-line error reports on standard error, "label: message", as every
// part of the program gives them. No X here.
#pragma once

#include <string>

// Reports err (an errno value) for label.
void report_error(const std::string &label, int err);
// Reports message for label.
void report_message(const std::string &label, const std::string &message);
