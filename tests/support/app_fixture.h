// Runs the program's own start-up inside the test process, against a
// private Xvfb, with every system path inside dir.
#pragma once

#include "tempdir.h"

#include <functional>
#include <string>
#include <vector>

// Points file_chat, file_resolv_conf, file_options and file_link_marker into
// dir (files "chat", "resolv.conf", "options", "ppp0.pid") and the icon at
// the repository's own.
void use_paths_in(const TempDir &dir);
// Start-up with extra command-line arguments under a private Xvfb, with the
// paths as they are; returns once the main window is mapped.
void start_app(const std::vector<std::string> &args = {});
// use_paths_in(dir), then start_app(args).
void start_app_for_test(const TempDir &dir, const std::vector<std::string> &args = {});
// Runs init, a toolkit initialisation, so that it reads no
// application-defaults file this machine may have installed: the built-in
// fallback lines apply.
void without_installed_app_defaults(const std::function<void()> &init);
