// Reads the settings back from the three system files at start-up. Each
// value stands where the writer puts it. A resolver file in any other
// layout is the machine's own (NetworkManager's, the systemd-resolved stub,
// resolvconf's): its domain and name servers are those of another uplink,
// which the dial-up link does not reach, and give nothing.
#include "system_files/system_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::vector<std::string> machine_pppd = {"/usr/sbin/pppd", "/sbin/pppd", "/usr/local/sbin/pppd"};

namespace {

// The content of path, up to system_file_read_max bytes (the values stand
// near its start; a huge file must not take the memory); false when it
// cannot be opened or is not a regular file (a FIFO would block the start,
// a device could give bytes without end): such a path counts as a missing
// file, and a device is not even opened. A read error ends the content like
// the end of the file.
bool read_whole(const std::string &path, std::string &content)
{
    content.clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The path may have changed since: what was opened is checked again, and
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    bool whole = false;
    read_up_to(fd, system_file_read_max, content, whole);
    close(fd);
    return true;
}

// The text after the first blank of line, or false when it has none.
bool after_first_blank(const std::string &line, std::string &value)
{
    std::string::size_type blank = line.find(' ');
    if (blank == std::string::npos)
        return false;
    value = line.substr(blank + 1);
    return true;
}

// A value collected after its "=": the "=" itself is not kept.
void drop_first(std::string &value)
{
    if (!value.empty())
        value.erase(0, 1);
}

// Whether text is in the layout the writer gives the resolver file:
// "domain D", "search D", then name-server lines only.
bool in_written_layout(const std::string &text)
{
    if (text.empty() || text.back() != '\n')
        return false;
    std::vector<std::string> line(1);
    for (char c : text.substr(0, text.size() - 1)) {
        if (c == '\n')
            line.emplace_back();
        else
            line.back() += c;
    }
    if (line.size() < 2 || line[0].rfind("domain ", 0) != 0 ||
        line[1] != "search " + line[0].substr(7))
        return false;
    for (size_t k = 2; k < line.size(); k++)
        if (line[k].rfind("nameserver ", 0) != 0)
            return false;
    return true;
}

} // namespace

std::string shell_unquote(const std::string &value)
{
    if (value.empty() || value[0] != '\'')
        return value;
    std::string plain;
    std::string::size_type i = 1;
    while (i < value.size()) {
        char c = value[i];
        if (c != '\'') {
            plain += c;
            i++;
        } else if (value.compare(i, 4, "'\\''") == 0) {
            plain += '\'';
            i += 4;
        } else {
            break;
        }
    }
    return plain;
}

void load_resolv_conf(const std::string &path)
{
    domain.clear();
    nameserver.clear();
    nameservers.clear();
    std::string content;
    if (!read_whole(path, content))
        return;
    if (!in_written_layout(content))
        return;

    // The writer's layout: line 1 holds the domain and line 2 the search
    // list, which is passed over; every later line holds one name server.
    // Each value is what follows the first blank of its line, blanks within
    // it included.
    std::string::size_type start = 0;
    for (int line_no = 0; start < content.size(); line_no++) {
        std::string::size_type end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? std::string::npos
                                                                          : end - start);
        std::string value;
        if (line_no == 0) {
            if (after_first_blank(line, value))
                domain = value;
        } else if (line_no >= 2 && after_first_blank(line, value)) {
            nameserver = value;
            nameservers.push_back(value);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

void load_chat(const std::string &path)
{
    phone_number.clear();
    login_name.clear();
    passwd.clear();
    astr_passwd.clear();
    pppd_dir.clear();
    modem_init.clear();
    std::string content;
    if (!read_whole(path, content)) {
        // No dial script yet (the first start): the pppd Directory starts
        // as the folder of the daemon this machine has.
        for (const std::string &daemon : machine_pppd) {
            struct stat st;
            std::string::size_type slash = daemon.rfind('/');
            if (slash != std::string::npos && stat(daemon.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                pppd_dir = daemon.substr(0, slash);
                break;
            }
        }
        return;
    }

    // L counts the line feeds read so far, c included. Lines 2 to 4 give the
    // text after their first "=" up to the line feed (collected with the
    // "="); line 5 gives the text before the "/chat " that precedes its last
    // backslash. A value whose line ends with the file stands as collected.
    int L = 0;
    bool phone = false, login = false, password = false;
    std::string dir_line;
    for (char c : content) {
        if (c == '\n')
            L++;
        if (L == 1 && c == '=')
            phone = true;
        if (phone && c != '\n')
            phone_number += c;
        if (L == 2 && c == '\n') {
            drop_first(phone_number);
            phone = false;
        }
        if (L == 2 && c == '=')
            login = true;
        if (login && c != '\n')
            login_name += c;
        if (L == 3 && c == '\n') {
            drop_first(login_name);
            login = false;
        }
        if (L == 3 && c == '=')
            password = true;
        if (password && c != '\n')
            passwd += c;
        if (L == 4 && c == '\n') {
            drop_first(passwd);
            password = false;
        }
        if (L == 4 && c != '\n')
            dir_line += c;
        if (L > 4)
            break;
    }
    if (phone)
        drop_first(phone_number);
    if (login)
        drop_first(login_name);
    if (password)
        drop_first(passwd);

    // The directory ends six characters ("/chat ") before the last backslash;
    // a line without one is taken whole, one whose last backslash comes
    // within its first six characters gives nothing.
    std::string::size_type backslash = dir_line.rfind('\\');
    if (backslash == std::string::npos)
        pppd_dir = dir_line;
    else
        pppd_dir = dir_line.substr(0, backslash >= 6 ? backslash - 6 : 0);

    phone_number = shell_unquote(phone_number);
    login_name = shell_unquote(login_name);
    passwd = shell_unquote(passwd);
    pppd_dir = shell_unquote(pppd_dir);
    astr_passwd.assign(passwd.size(), '*');

    // The modem's initialisation string: the first line after line 5 that
    // begins "INIT=", to its end.
    const std::string init_word = "\nINIT=";
    std::string::size_type after_five = 0;
    for (int lines = 0; lines < 5 && after_five != std::string::npos; lines++)
        after_five = content.find('\n', after_five + (lines ? 1 : 0));
    if (after_five != std::string::npos) {
        std::string::size_type at = content.find(init_word, after_five);
        if (at != std::string::npos) {
            at += init_word.size();
            modem_init = shell_unquote(content.substr(at, content.find('\n', at) - at));
        }
    }
}

void load_options(const std::string &path)
{
    device_text.clear();
    speed_text.clear();
    std::string content;
    if (!read_whole(path, content))
        return;

    // The first line as the writer makes it: "DEVICE SPEED crtscts modem",
    // single blanks, the device a path under dev_dir, the speed possibly
    // empty. Any other first line (the ppp package's own commented file, a
    // layout written by hand) gives no device and no speed.
    std::string line = content.substr(0, content.find('\n'));
    std::vector<std::string> words;
    std::string::size_type start = 0;
    // A device that pppd would not read whole as it is stands quoted.
    std::string quoted_device;
    if (!line.empty() && line[0] == '"') {
        std::string::size_type at = 0, begin = 0;
        bool newline = false;
        if (!read_word(line, at, quoted_device, newline, begin) || at >= line.size() ||
            line[at] != ' ')
            return;
        line.replace(0, at, "-");
    }
    // A fifth word already makes the line foreign: no need to split on.
    while (words.size() < 5) {
        std::string::size_type blank = line.find(' ', start);
        words.push_back(line.substr(start, blank == std::string::npos ? std::string::npos
                                                                      : blank - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    if (!quoted_device.empty())
        words[0] = quoted_device;
    if (words.size() != 4 || words[2] != "crtscts" || words[3] != "modem" ||
        !is_device_path(words[0]))
        return;
    device_text = words[0];
    speed_text = words[1];
}

void get_values()
{
    // The resolver and options files are the machine's again after a call:
    // the program's own copies hold the values it wrote.
    load_resolv_conf(values_path(file_resolv_conf));
    load_chat(file_chat);
    load_options(values_path(file_options));
    set_choice_indices();
}
