// One-line error reports on standard error, "label: message".
#pragma once

#include <string>

// Reports err (an errno value) for label.
void report_error(const std::string &label, int err);
