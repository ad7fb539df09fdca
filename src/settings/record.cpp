/*
 * Holds the settings record as plain globals, empty or 0 at start, and finds the table positions
 * that match its speed and device texts.
 */
#include "settings/settings.h"

std::string phone_number;
std::string login_name;
std::string passwd;
std::string astr_passwd;
std::string pppd_dir;
std::string domain;
std::string nameserver;
std::string speed_text;
std::string device_text;
std::string modem_init;
int speed_no = 0;
int device_no = 0;
std::vector<std::string> nameservers;

// Runs parallel to speed_values: one index must mean the same speed in both.
const char *const speed_labels[speed_count] = {
    "2,400 bps", "4,800 bps", "9,600 bps", "14,400 bps", "19,200 bps",
    "28,800 bps", "38,400 bps", "57,600 bps", "115,200 bps",
};
const char *const speed_values[speed_count] = {
    "2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200",
};
const char *const device_paths[device_count] = {
    "/dev/cua0", "/dev/cua1", "/dev/cua2", "/dev/cua3",
};

void set_choice_indices()
{
    // The match is exact: "19200" gives 4, while "19,200" matches nothing and leaves speed_no as
    // it was.
    for (int i = 0; i < speed_count; i++)
        if (speed_text == speed_values[i])
            speed_no = i;
    // Likewise, a path outside the table, such as "/dev/ttyS0", keeps the earlier device_no.
    for (int i = 0; i < device_count; i++)
        if (device_text == device_paths[i])
            device_no = i;
}
