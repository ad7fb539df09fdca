// The entries a Connect needs: which of them the record lacks.
#include "link/link.h"

#include "settings/settings.h"
#include "system_files/system_files.h"

std::vector<std::string> missing_entries()
{
    // In the order the user meets them: the main window's fields, then the
    // configuration dialog's.
    const struct {
        const char *name;
        bool missing;
    } entries[] = {
        {"phone_number", phone_number.empty()},
        {"login_name", login_name.empty()},
        {"password", passwd.empty()},
        {"device", device_text.empty()},
        {"pppd_dir", pppd_dir.empty()},
    };
    std::vector<std::string> missing;
    for (const auto &entry : entries)
        if (entry.missing)
            missing.push_back(entry.name);
    return missing;
}

bool in_config_dialog(const std::string &entry)
{
    return entry != "phone_number" && entry != "login_name" && entry != "password";
}
