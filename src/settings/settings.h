// The settings record, its choice tables and the device scan. Nothing here
// needs X; the system files written from the record are in
// system_files/system_files.h.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The settings record: read and assigned directly by every part of the program.
extern std::string phone_number;
extern std::string login_name;
extern std::string passwd;       // the password in clear
extern std::string astr_passwd;  // one '*' per character of the loaded password
extern std::string pppd_dir;     // holds pppd, chat and ppp-off
extern std::string domain;
extern std::string nameserver;   // one name server being collected or typed
extern std::string speed_text;   // written into the options file
extern std::string device_text;  // written into the options file
// Sent to the modem after its check and before the dial command; may be
// empty. Kept in the dial script.
extern std::string modem_init;
extern int speed_no;             // index into the speed table, 0 to 8
extern int device_no;             // index into device_choices (the table's 0 to 3 after loading)
// The committed name-server list, in order; its size is the count.
extern std::vector<std::string> nameservers;

// Where the serial devices are looked for. Tests point it at a folder of
// their own.
extern std::string dev_dir;           // "/dev"

// Choice tables: option-menu label and the text written to the options file.
constexpr int speed_count = 9;
constexpr int device_count = 4;
extern const char *const speed_labels[speed_count];
extern const char *const speed_values[speed_count];
extern const char *const device_paths[device_count];  // label and value alike

// record.cpp
void set_choice_indices();  // speed_no and device_no from the loaded texts

// devices.cpp
// The entries of the newest Device menu, as written to the options file:
// the device table, the serial devices present when the menu was made, and
// then device_text when it is none of these (a modem unplugged).
extern std::vector<std::string> device_choices;
// The serial devices present now, in menu order: ttyS ports that have a
// UART, then ttyUSB, ttyACM and rfcomm devices, each kind by number; then
// the stable names under serial/by-id, by name.
std::vector<std::string> serial_devices();
// The menu label of a device: its path, and for a stable by-id name also
// the device it stands for, as in "/dev/serial/by-id/usb-X-port0 (ttyUSB0)";
// past 60 characters the middle gives way to "...".
std::string device_label(const std::string &path);
// Makes device_choices afresh and points device_no at device_text's entry.
void set_device_choices();
// A path under dev_dir: what the options file's first line must begin with.
bool is_device_path(const std::string &path);
// The first start's choices, after loading, where the options file gave
// none (it is not the program's): the first serial device present (none:
// the device stays empty) and 115,200 bps, with their indices.
void set_first_start_choices();

// name_server.cpp
// Whether text is a name server's address as the resolver takes one: IPv4,
// or IPv6 with or without a zone ("fe80::1%eth0").
bool is_name_server_address(const std::string &text);
