// The three system files: their layouts, built from the settings record, and
// their replacement on disk.
#include "settings/settings.h"

#include "app/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The folder takes no new file, or the path cannot be renamed over (a file
// mounted on it): the file itself may still be written in place.
bool folder_refuses(int err)
{
    return err == EROFS || err == EACCES || err == EPERM || err == EBUSY || err == EXDEV;
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether text, found at path, is in the layout this program writes there,
// whatever the values: a file it wrote itself where the machine had none.
bool own_file(const std::string &path, const std::string &text)
{
    size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (path == file_chat) {
        // The end of line 5 and the lines after it hold no value.
        std::string tail;
        for (size_t i = 4; i < std::size(chat_tmpl); i++)
            tail += chat_tmpl[i];
        return text.rfind(std::string(chat_tmpl[0]) + chat_tmpl[1], 0) == 0 &&
               ends_with(text, tail) && lines == std::size(chat_tmpl);
    }
    if (path == file_options) {
        std::string tail;
        for (const char *line : options_tmpl)
            tail += line;
        return ends_with(text, tail) && lines == std::size(options_tmpl);
    }
    if (path == file_resolv_conf && lines >= 2 && text.back() == '\n') {
        // "domain D", "search D", then name-server lines only.
        std::vector<std::string> line(1);
        for (char c : text.substr(0, text.size() - 1)) {
            if (c == '\n')
                line.emplace_back();
            else
                line.back() += c;
        }
        const std::string domain_word = std::string(resolv_conf_tmpl[0]) + " ";
        const std::string server_word = std::string(resolv_conf_tmpl[2]) + " ";
        if (line[0].rfind(domain_word, 0) != 0 ||
            line[1] != std::string(resolv_conf_tmpl[1]) + " " + line[0].substr(domain_word.size()))
            return false;
        for (size_t k = 2; k < line.size(); k++)
            if (line[k].rfind(server_word, 0) != 0)
                return false;
        return true;
    }
    return false;
}

// Before its first replacement, the file or link found at path is kept
// beside it as NAME.dialvane-orig, with its bits, owner and group; a link is
// kept as a link. Made once, never overwritten; nothing is kept where no
// file or link stands. A folder that takes no new file keeps nothing.
// False with err set when the copy fails otherwise.
bool keep_original(const std::string &path, int &err)
{
    struct stat found;
    if (lstat(path.c_str(), &found) != 0)
        return true;
    const std::string kept = path + ".dialvane-orig";
    struct stat old;
    if (lstat(kept.c_str(), &old) == 0 || errno != ENOENT)
        return true;
    bool ok = true;
    if (S_ISLNK(found.st_mode)) {
        std::string target(static_cast<size_t>(found.st_size) + 1, '\0');
        ssize_t n = readlink(path.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) {
            err = n < 0 ? errno : EAGAIN;  // the link changed under us
            return false;
        }
        target.resize(static_cast<size_t>(n));
        if (symlink(target.c_str(), kept.c_str()) != 0) {
            err = errno;
            return errno == EEXIST || folder_refuses(errno);
        }
        ok = lchown(kept.c_str(), found.st_uid, found.st_gid) == 0;
    } else if (S_ISREG(found.st_mode)) {
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (in < 0) {
            err = errno;
            return false;
        }
        std::string text;
        char buf[65536];
        ssize_t n;
        while ((n = read(in, buf, sizeof buf)) != 0) {
            if (n < 0 && errno != EINTR) {
                err = errno;
                close(in);
                return false;
            }
            if (n > 0)
                text.append(buf, static_cast<size_t>(n));
        }
        close(in);
        if (own_file(path, text))
            return true;
        int out = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            err = errno;
            return errno == EEXIST || folder_refuses(errno);
        }
        ok = write_all(out, text) && fchown(out, found.st_uid, found.st_gid) == 0 &&
             fchmod(out, found.st_mode & 07777) == 0 && fsync(out) == 0;
        if (close(out) != 0)
            ok = false;
    } else {
        return true;  // a FIFO, a device or a socket: nothing to copy
    }
    if (!ok) {
        err = errno;
        unlink(kept.c_str());
    }
    return ok;
}

// The new text goes to a file of its own in the same folder, which is then
// renamed over the old one: the old file stays whole until the new one is
// complete. The temporary file is created with no rights for others, gets
// the old file's owner and group and its exact bits before anything is
// written, and is removed again on any failure.
bool replace_atomically(const std::string &path, const std::string &text, mode_t mode, int &err)
{
    std::string temp = temp_template(path);
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat old;
    bool ok = (stat(path.c_str(), &old) != 0 || fchown(fd, old.st_uid, old.st_gid) == 0) &&
              fchmod(fd, mode) == 0 && write_all(fd, text) && fsync(fd) == 0;
    err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// The old file, a regular one, gets the new text itself: truncated,
// written, synced. Owner and group stay; the bits become mode. False with
// err 0 where no regular file can be opened there (the refusal that led here
// is then what counts), with err set where the write itself failed.
bool write_in_place(const std::string &path, const std::string &text, mode_t mode, int &err)
{
    err = 0;
    // Not blocking: a FIFO nobody reads must not hang the program.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && !(ftruncate(fd, 0) == 0 && fchmod(fd, mode) == 0 && write_all(fd, text) &&
                fsync(fd) == 0)) {
        ok = false;
        err = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok;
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
    // A signal that ends the program waits until the file is complete and no
    // temporary file is left.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, &before);
    int err = 0;
    bool ok = keep_original(path, err);
    if (ok && !replace_atomically(path, text, mode, err)) {
        int refused = err;
        ok = folder_refuses(refused) && write_in_place(path, text, mode, err);
        if (!ok && err == 0)
            err = refused;
    }
    if (!ok)
        report_error(path, err);
    sigprocmask(SIG_SETMASK, &before, nullptr);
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
