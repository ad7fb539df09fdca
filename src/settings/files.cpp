// The three system files: their layouts, built from the settings record, and
// their replacement on disk.
#include "settings/settings.h"

#include "app/report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The filter through which the dial script hands a value to chat as a send
// string inside double quotes of chat's script, which chat passes on
// unchanged: backslashes, carets and double quotes are escaped, and a leading
// "@" and the first letters of the whole words EOT and BREAK, which chat
// would otherwise take as commands, become octal escapes.
#define CHAT_LITERAL(prefix, var)                                            \
    "\"" prefix "$(printf '%s' \"$" var "\" | LC_ALL=C sed "                 \
    "'s/[\\\\^\"]/\\\\&/g;s/^@/\\\\100/;"                                    \
    "s/^EOT$/\\\\105OT/;s/^BREAK$/\\\\102REAK/')\"\n"

// One entry for each line of the dial script. Lines 2 to 4 are only the
// start of their line and line 5 only its end; the values go in between.
// Line 6 ends chat's command line: chat reads its expect-send script from a
// here-document on descriptor 3, so no value is ever among the arguments of
// a process. In chat's script each value stands alone on its line, which
// leaves it the most room within the line length that chat reads.
const char *const chat_tmpl[] = {
    "#! /bin/sh\n",
    "PHONE=",
    "USER=",
    "PASSWORD=",
    "/chat \\\n",
    "-f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT\n",
    "TIMEOUT 60\n",
    "ABORT\t\"BUSY\"\n",
    "ABORT\t\"NO ANSWER\"\n",
    "ABORT\t\"NO CARRIER\"\n",
    "\"\"\n",
    CHAT_LITERAL("ATDT", "PHONE"),
    "CONNECT \"\"\n",
    "\"\"\t\"\"\n",
    "TIMEOUT 3\n",
    "\"ogin:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"serid:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"ogin:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"assword:-BREAK\"\n",
    CHAT_LITERAL("", "PASSWORD"),
    "\"serid:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"assword?-BREAK\"\n",
    CHAT_LITERAL("", "PASSWORD"),
    "\"\" ppp\n",
    "END_OF_CHAT_SCRIPT\n",
};

#undef CHAT_LITERAL

const char *const resolv_conf_tmpl[3] = {"domain", "search", "nameserver"};

const char *const options_tmpl[5] = {
    " crtscts modem\n", "noipdefault\n", "defaultroute\n", "kdebug 2\n",
    "connect /etc/ppp/chat\n",
};

// The value without line feeds and carriage returns: whatever a value holds,
// it adds no line to a file, nor to chat's script.
std::string one_line(const std::string &value)
{
    std::string line;
    for (char c : value)
        if (c != '\n' && c != '\r')
            line += c;
    return line;
}

// A name for the new text beside path: same folder, hidden, unique suffix.
std::string temp_template(const std::string &path)
{
    std::string::size_type name = path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".XXXXXX";
}

bool write_all(int fd, const std::string &text)
{
    const char *p = text.data();
    std::string::size_type left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::string::size_type>(n);
    }
    return true;
}

} // namespace

std::string shell_quote(const std::string &value)
{
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string chat_file_text()
{
    std::string text;
    for (size_t i = 0; i < std::size(chat_tmpl); i++) {
        if (i == 4)
            text += shell_quote(one_line(pppd_dir));
        text += chat_tmpl[i];
        if (i == 1)
            text += shell_quote(one_line(phone_number)) + "\n";
        else if (i == 2)
            text += shell_quote(one_line(login_name)) + "\n";
        else if (i == 3)
            text += shell_quote(one_line(passwd)) + "\n";
    }
    return text;
}

std::string resolv_conf_file_text()
{
    std::string text;
    text += std::string(resolv_conf_tmpl[0]) + " " + one_line(domain) + "\n";
    text += std::string(resolv_conf_tmpl[1]) + " " + one_line(domain) + "\n";
    for (const std::string &server : nameservers)
        text += std::string(resolv_conf_tmpl[2]) + " " + one_line(server) + "\n";
    return text;
}

std::string options_file_text()
{
    std::string text;
    for (int i = 0; i < 5; i++) {
        if (i == 0)
            text += one_line(device_text) + " " + one_line(speed_text);
        text += options_tmpl[i];
    }
    return text;
}

bool replace_file(const std::string &path, const std::string &text, mode_t mode)
{
    // The new text goes to a file of its own in the same folder, which is
    // then renamed over the old one: the old file stays whole until the new
    // one is complete. The temporary file is created with no rights for
    // others and gets its exact bits before anything is written.
    std::string temp = temp_template(path);
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        report_error(path, errno);
        return false;
    }
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, text) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        report_error(path, err);
    }
    return ok;
}

bool write_system_files()
{
    if (replace_file(file_chat, chat_file_text(), 0700) &&
        replace_file(file_resolv_conf, resolv_conf_file_text(), 0644) &&
        replace_file(file_options, options_file_text(), 0644))
        return true;
    std::fputs("open failed.", stdout);
    std::fflush(stdout);
    return false;
}
