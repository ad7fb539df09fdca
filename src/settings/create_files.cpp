#include "settings/settings_ui.h"

// Filled in with the writer.
void create_files() {}
