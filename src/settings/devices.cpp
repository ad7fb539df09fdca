// The serial devices this machine has at the moment, for the Device menu.
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string dev_dir = "/dev";
std::vector<std::string> device_choices;

namespace {

// The kinds of device the menu lists, in its order.
const char *const tty_prefixes[] = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};

const char *const by_id_folder = "/serial/by-id";

// The longest label, and how much of its start a longer one keeps.
constexpr std::string::size_type label_max = 60;
constexpr std::string::size_type label_head = 30;

// The number of a name made of prefix and decimal digits, or -1.
long number_after(const std::string &name, const std::string &prefix)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() - prefix.size() > 9)
        return -1;
    long number = 0;
    for (std::string::size_type i = prefix.size(); i < name.size(); i++) {
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// Following links, as pppd does when it opens the device.
bool is_char_device(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Not every ttyS node has a UART behind it (the kernel makes a fixed number
// of them): the serial driver tells which by the port's type. Opening does
// not wait for a carrier, and the port is not made our controlling terminal.
bool has_uart(const std::string &path)
{
    if (!is_char_device(path))
        return false;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct serial_struct info = {};
    bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return uart;
}

// A name the options file can carry as one word that pppd and the loader
// read back whole: printable ASCII, and none of what pppd's option parser
// treats specially: no blank, no quote, no backslash, no "#" (a comment).
bool is_plain_word(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || c == '"' || c == '\'' || c == '\\' || c == '#')
            return false;
    return true;
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

} // namespace

bool is_device_path(const std::string &path)
{
    const std::string folder = dev_dir + "/";
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

std::vector<std::string> serial_devices()
{
    std::vector<std::string> devices;
    const std::vector<std::string> names = names_in(dev_dir);
    for (const char *prefix : tty_prefixes) {
        std::vector<std::pair<long, std::string>> numbered;
        for (const std::string &name : names) {
            const long number = number_after(name, prefix);
            if (number < 0)
                continue;
            const std::string path = dev_dir + "/" + name;
            if (std::string(prefix) == "ttyS" ? has_uart(path) : is_char_device(path))
                numbered.emplace_back(number, path);
        }
        std::sort(numbered.begin(), numbered.end());
        for (const auto &device : numbered)
            devices.push_back(device.second);
    }

    const std::string by_id = dev_dir + by_id_folder;
    std::vector<std::string> stable = names_in(by_id);
    std::sort(stable.begin(), stable.end());
    for (const std::string &name : stable)
        if (is_plain_word(name) && is_char_device(by_id + "/" + name))
            devices.push_back(by_id + "/" + name);
    return devices;
}

std::string device_label(const std::string &path)
{
    std::string label = path;
    const std::string by_id = dev_dir + by_id_folder + "/";
    if (path.compare(0, by_id.size(), by_id) == 0) {
        if (char *target = realpath(path.c_str(), nullptr)) {
            const std::string name = target;
            std::free(target);
            label += " (" + name.substr(name.rfind('/') + 1) + ")";
        }
    }
    // Stable names run to some hundred characters, and the menu is as wide
    // as its widest entry: a long label keeps its start and its end.
    if (label.size() > label_max)
        label = label.substr(0, label_head) + "..." +
                label.substr(label.size() - (label_max - label_head - 3));
    return label;
}

void set_device_choices()
{
    device_choices.assign(device_paths, device_paths + device_count);
    for (const std::string &device : serial_devices())
        device_choices.push_back(device);
    if (!device_text.empty()) {
        auto found = std::find(device_choices.begin(), device_choices.end(), device_text);
        if (found == device_choices.end())
            found = device_choices.insert(device_choices.end(), device_text);
        device_no = static_cast<int>(found - device_choices.begin());
    } else if (device_no < 0 || device_no >= static_cast<int>(device_choices.size())) {
        device_no = 0;
    }
}

void set_first_start_choices()
{
    if (device_text.empty()) {
        const std::vector<std::string> present = serial_devices();
        if (!present.empty())
            device_text = present.front();
    }
    if (speed_text.empty()) {
        speed_no = speed_count - 1;
        speed_text = speed_values[speed_no];
    }
}
