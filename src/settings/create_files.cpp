// Connect's first half: the main window's fields into the record, then the
// three system files from the record.
#include "settings/settings_ui.h"

#include "app/app.h"
#include "app/xm_helpers.h"
#include "settings/settings.h"
#include "system_files/system_files.h"

#include <cstdlib>

void take_fields()
{
    phone_number = field_text(phone_number_w);
    login_name = field_text(login_name_w);
}

void create_files()
{
    take_fields();
    // A write cut short (the own copies on a full /var, a secrets file
    // refused) leaves no call: what was written goes back before the end.
    if (!write_system_files()) {
        put_back_system_files();
        std::exit(1);
    }
}
