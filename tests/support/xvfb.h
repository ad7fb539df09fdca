// A private X server for the tests: Xvfb started with -displayfd by the test
// itself. Whatever DISPLAY the test was started with is never used.
#pragma once

#include <string>
#include <sys/types.h>

// Starts Xvfb (once per process), points DISPLAY at it and returns ":N".
// It is stopped when the process ends.
std::string start_private_xvfb();
// Starts a further Xvfb, not made the default, for a test that ends it
// itself (kill pid, then reap it). Returns ":N".
std::string start_extra_xvfb(pid_t &pid);
