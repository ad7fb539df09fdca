// The menu's start of the program as root through pkexec. No X here.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern std::string file_pkexec;   // "/usr/bin/pkexec"
extern std::string file_program;  // "/usr/bin/dialvane"
extern std::string file_ppp_off;  // "/usr/sbin/ppp-off"
// Runs program (file_program by default) with args as root through
// file_pkexec and waits for it, calling meanwhile (where given) at least
// every tenth of a second. Everything written on its standard error is
// passed on to ours; the last part of it is left in said. Returns its exit
// status (128 + the signal that ended it); 127 where pkexec could not start
// it.
int start_as_root(const std::vector<std::string> &args, std::string &said,
                  const std::string &program = file_program,
                  const std::function<void()> &meanwhile = {});
// After start_as_root: the errno with which pkexec could not be executed (0
// when it was), and what was written on standard error at the end, within
// said_at_end_ms before the program ended and with no longer pause in it
// (the reason the program gave as it ended; empty when the end was quiet).
extern int pkexec_exec_error;
extern std::string said_at_end;
extern int said_at_end_ms;  // 2000
