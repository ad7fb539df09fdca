// The three system files: their layouts, built from the settings record, and
// their replacement on disk.
#include "settings/settings.h"

#include "app/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

bool read_up_to(int fd, std::string::size_type max, std::string &text, bool &whole)
{
    text.clear();
    whole = false;
    char buf[65536];
    // One byte past max tells a file of exactly max bytes from a longer one.
    while (text.size() <= max) {
        const size_t want = std::min(sizeof buf, max + 1 - text.size());
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            whole = true;
            return true;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return true;
}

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
// leaves it the most room within the line length that chat reads. chat
// writes its verbose report (what it sent, what came back, why it stopped)
// to the dial log instead of the system log, the password masked by "\q";
// after it the script notes chat's status there and ends with it.
const char *const chat_tmpl[] = {
    "#! /bin/sh\n",
    "PHONE=",
    "USER=",
    "PASSWORD=",
    "/chat \\\n",
    "-v -s -S -f /proc/self/fd/3 3<<END_OF_CHAT_SCRIPT 2>>@LOG@\n",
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
    CHAT_LITERAL("\\q", "PASSWORD"),
    "\"serid:-BREAK\"\n",
    CHAT_LITERAL("", "USER"),
    "\"assword?-BREAK\"\n",
    CHAT_LITERAL("\\q", "PASSWORD"),
    "\"\" ppp\n",
    "END_OF_CHAT_SCRIPT\n",
    "status=$?\n",
    "echo \"chat status $status\" >>@LOG@\n",
    "exit $status\n",
};

#undef CHAT_LITERAL

// Entry i of chat_tmpl with the dial log's path, in shell quotes, for "@LOG@".
std::string chat_line(size_t i)
{
    std::string line = chat_tmpl[i];
    std::string::size_type at = line.find("@LOG@");
    if (at != std::string::npos)
        line.replace(at, 5, shell_quote(file_dial_log));
    return line;
}

const char *const resolv_conf_tmpl[3] = {"domain", "search", "nameserver"};

const char *const options_tmpl[5] = {
    " crtscts modem\n", "noipdefault\n", "defaultroute\n", "kdebug 2\n",
    "connect /etc/ppp/chat\n",
};
// The options file's last two lines: the name pppd gives for PAP and CHAP,
// and the name under which it looks up the password in the secrets files.
// With a name of its own for the ISP, the account's line (server "*") is
// the one that matches: a line for the same login that names some other
// server (Debian's pap-secrets has such lines) can no longer win over it.
const char *const options_user = "user ";
const char *const options_remote = "remotename dialvane\n";
// Last, pppd's own messages go to the dial log too, after chat's report:
// whether the ISP refused PAP or CHAP is said only there.
const char *const options_logfile = "logfile ";
// The account's entry in a secrets file: login name, any server, password.
const char *const secrets_server = "*";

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

bool write_all(int fd, const char *p, size_t left)
{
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
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const std::string &text)
{
    return write_all(fd, text.data(), text.size());
}

// The folder takes no new file, or the path cannot be renamed over (a file
// mounted on it): the file itself may still be written in place.
bool folder_refuses(int err)
{
    return err == EROFS || err == EACCES || err == EPERM || err == EBUSY || err == EXDEV;
}

// The folder takes no new file: then no copy of the original can be kept
// beside it, and the write goes on without one.
bool folder_takes_no_file(int err)
{
    return err == EROFS || err == EACCES || err == EPERM;
}

// Copies what remains of in to out in pieces. False with errno set on a
// failed read or write.
bool copy_stream(int in, int out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(out, buf, static_cast<size_t>(n)))
            return false;
    }
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Reads one word of a secrets or options file from text at at, as pppd
// reads it: blanks and comments ("#" to the line's end) are passed over; a
// word is quoted with double or single quotes or ends at a blank or "#"; a
// backslash escapes the next character (C's letter escapes, "\s" for a
// blank, up to three octal digits, "\x" and up to two hex digits; a
// backslash before a line feed joins the lines). newline tells whether a
// line feed stood before the word, begin where the word starts. False at the
// end of the text.
bool read_word(const std::string &text, std::string::size_type &at, std::string &word,
               bool &newline, std::string::size_type &begin)
{
    const std::string::size_type n = text.size();
    bool comment = false, escape = false;
    newline = false;
    word.clear();
    for (;; at++) {
        if (at >= n)
            return false;
        char c = text[at];
        if (c == '\n') {
            if (!escape)
                newline = true;
            comment = escape = false;
            continue;
        }
        if (comment)
            continue;
        if (escape)
            break;
        if (c == '\\')
            escape = true;
        else if (c == '#')
            comment = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            break;
    }
    begin = escape ? at - 1 : at;
    char quoted = 0;
    if (!escape && (text[at] == '"' || text[at] == '\'')) {
        quoted = text[at];
        at++;
    }
    auto digit_of = [](char c, int base) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
        return d < base ? d : -1;
    };
    while (at < n) {
        char c = text[at];
        if (escape) {
            escape = false;
            at++;
            if (c == '\n')
                continue;
            int value = static_cast<unsigned char>(c);
            const char *letters = "abfnrstv", *values = "\a\b\f\n\r \t\v";
            if (const char *l = c ? std::strchr(letters, c) : nullptr) {
                value = values[l - letters];
            } else if (digit_of(c, 8) >= 0) {
                value = digit_of(c, 8);
                for (int k = 0; k < 2 && at < n && digit_of(text[at], 8) >= 0; k++)
                    value = value * 8 + digit_of(text[at++], 8);
            } else if (c == 'x') {
                value = 0;
                for (int k = 0; k < 2 && at < n && digit_of(text[at], 16) >= 0; k++)
                    value = value * 16 + digit_of(text[at++], 16);
            }
            word += static_cast<char>(value);
            continue;
        }
        if (quoted ? c == quoted : std::isspace(static_cast<unsigned char>(c)) || c == '#') {
            if (quoted)
                at++;
            break;
        }
        at++;
        if (c == '\\')
            escape = true;
        else
            word += c;
    }
    return true;
}

// Finds the first entry of the secrets file text whose client is login and
// whose server is any ("*"): [from, to) are its whole lines, from the start
// of the line of its first word to the line feed after its last.
bool find_entry(const std::string &text, const std::string &login, std::string::size_type &from,
                std::string::size_type &to)
{
    std::string::size_type at = 0, begin = 0, entry_begin = 0, last_end = 0;
    std::vector<std::string> entry;
    std::string word;
    bool newline = false, more = true;
    while (more) {
        more = read_word(text, at, word, newline, begin);
        if (!entry.empty() && (!more || newline)) {
            if (entry.size() >= 2 && entry[0] == login && entry[1] == secrets_server) {
                std::string::size_type line = text.rfind('\n', entry_begin);
                from = line == std::string::npos ? 0 : line + 1;
                to = text.find('\n', last_end);
                to = to == std::string::npos ? text.size() : to + 1;
                return true;
            }
            entry.clear();
        }
        if (!more)
            break;
        if (entry.empty())
            entry_begin = begin;
        entry.push_back(word);
        last_end = at;
    }
    return false;
}

std::string account_line(const std::string &login, const std::string &password)
{
    return pppd_word(login) + "\t" + secrets_server + "\t" + pppd_word(password) + "\n";
}

// A secrets file that holds only account lines in the form this program
// writes: one it wrote where the machine had none.
bool own_secrets(const std::string &text)
{
    if (text.empty() || text.back() != '\n')
        return false;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start) + 1;
        const std::string line = text.substr(start, end - start);
        std::string::size_type at = 0, begin = 0;
        bool newline = false;
        std::vector<std::string> words;
        std::string word;
        while (read_word(line, at, word, newline, begin))
            words.push_back(word);
        if (words.size() != 3 || words[1] != secrets_server ||
            line != account_line(words[0], words[2]))
            return false;
        start = end;
    }
    return true;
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
            tail += chat_line(i);
        return text.rfind(std::string(chat_tmpl[0]) + chat_tmpl[1], 0) == 0 &&
               ends_with(text, tail) && lines == std::size(chat_tmpl);
    }
    if (path == file_options) {
        std::string tail;
        for (const char *line : options_tmpl)
            tail += line;
        // Written before the lines for PAP, CHAP and pppd's log existed, or
        // with them: those that end the file, last first, are taken off.
        std::string head = text;
        for (const char *extra : {options_logfile, options_remote, options_user}) {
            std::string::size_type line = head.size() < 2 ? std::string::npos
                                                            : head.rfind('\n', head.size() - 2);
            if (line != std::string::npos &&
                head.compare(line + 1, std::strlen(extra), extra) == 0) {
                head.erase(line + 1);
                lines--;
            }
        }
        return ends_with(head, tail) && lines == std::size(options_tmpl);
    }
    if (path == pap_secrets_path() || path == chap_secrets_path())
        return own_secrets(text);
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
// False with err set, and failed naming the copy, when it cannot be kept
// otherwise: the write must not go on without it.
bool keep_original(const std::string &path, int &err, std::string &failed)
{
    struct stat found;
    if (lstat(path.c_str(), &found) != 0)
        return true;
    const std::string kept = path + ".dialvane-orig";
    failed = kept;
    struct stat old;
    if (lstat(kept.c_str(), &old) == 0) {
        // The copy kept before, a file or a link. Anything else there (a
        // folder, a FIFO) leaves no place for it.
        if (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode))
            return true;
        err = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        err = errno;
        return false;
    }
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
            return folder_takes_no_file(err);
        }
        ok = lchown(kept.c_str(), found.st_uid, found.st_gid) == 0;
        if (!ok)
            err = errno;
    } else if (S_ISREG(found.st_mode)) {
        int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (in < 0) {
            err = errno;
            return false;
        }
        // The program's own files are small: only a file within the bound
        // is looked at whole; a larger one is the machine's.
        std::string text;
        bool whole = false;
        if (!read_up_to(in, system_file_read_max, text, whole)) {
            err = errno;
            close(in);
            return false;
        }
        if (whole && own_file(path, text)) {
            close(in);
            return true;
        }
        int out = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) {
            err = errno;
            close(in);
            return folder_takes_no_file(err);
        }
        ok = write_all(out, text) && (whole || copy_stream(in, out)) &&
             fchown(out, found.st_uid, found.st_gid) == 0 &&
             fchmod(out, found.st_mode & 07777) == 0 && fsync(out) == 0;
        if (!ok)
            err = errno;
        close(in);
        if (close(out) != 0 && ok) {
            ok = false;
            err = errno;
        }
    } else {
        return true;  // a FIFO, a device or a socket: nothing to copy
    }
    if (!ok)
        unlink(kept.c_str());
    return ok;
}

// The new text goes to a file of its own in the same folder, which is then
// renamed over the old one: the old file stays whole until the new one is
// complete. The temporary file is created with no rights for others, gets
// the old file's owner and group (or, with own, stays the program's) and
// its exact bits before anything is written, and is removed again on any
// failure.
bool replace_atomically(const std::string &path, const std::string &text, mode_t mode, bool own,
                        int &err)
{
    std::string temp = temp_template(path);
    int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat old;
    bool ok = (own || stat(path.c_str(), &old) != 0 || fchown(fd, old.st_uid, old.st_gid) == 0) &&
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

// Writes text over the start of the open file fd and cuts the file to its
// length.
bool overwrite(int fd, const std::string &text)
{
    const char *p = text.data();
    std::string::size_type left = text.size();
    off_t at = 0;
    while (left > 0) {
        ssize_t n = pwrite(fd, p, left, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        at += n;
        left -= static_cast<std::string::size_type>(n);
    }
    return ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

// The old file, a regular one, gets the new text itself. The room for it is
// made sure of first, and the old text is written over rather than cut off
// first: the blocks it holds stay its own. Should the write still fail (a
// file system that cannot reserve room), the old text is put back. Owner
// and group stay, unless own makes them the program's; the bits become
// mode. False with err 0 where no regular file can be opened there (the
// refusal that led here is then what counts), with err set where the write
// itself failed.
bool write_in_place(const std::string &path, const std::string &text, mode_t mode, bool own,
                    int &err)
{
    err = 0;
    // Not blocking: a FIFO nobody reads must not hang the program.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    std::string old_text;
    bool have_old = false;
    if (!read_up_to(fd, system_file_read_max, old_text, have_old))
        have_old = false;
    bool ok = true;
    if (!text.empty() &&
        fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP) {
        ok = false;
        err = errno;
    }
    if (ok && !((!own || fchown(fd, geteuid(), getegid()) == 0) && fchmod(fd, mode) == 0 &&
                overwrite(fd, text) && fsync(fd) == 0)) {
        ok = false;
        err = errno;
        if (have_old && overwrite(fd, old_text))
            fsync(fd);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok;
}

// The text of the secrets file at path, empty where there is none. False,
// after reporting, when a file stands there that cannot be read: its other
// lines must not be lost.
bool read_secrets(const std::string &path, std::string &text)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        report_error(path, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        close(fd);
        report_message(path, "not a regular file");
        return false;
    }
    // Its other lines are kept: one too large to hold is left alone.
    bool whole = false;
    if (!read_up_to(fd, system_file_read_max, text, whole)) {
        report_error(path, errno);
        close(fd);
        return false;
    }
    if (!whole) {
        close(fd);
        report_error(path, EFBIG);
        return false;
    }
    close(fd);
    return true;
}

// The account's line in the secrets file at path; the file is readable by
// root alone.
bool write_secrets(const std::string &path)
{
    std::string old;
    return read_secrets(path, old) && replace_file(path, secrets_file_text(old), 0600);
}

std::string beside_options(const char *name)
{
    std::string::size_type slash = file_options.rfind('/');
    return (slash == std::string::npos ? std::string() : file_options.substr(0, slash + 1)) + name;
}

} // namespace

std::string pap_secrets_path()
{
    return beside_options("pap-secrets");
}

std::string chap_secrets_path()
{
    return beside_options("chap-secrets");
}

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
        text += chat_line(i);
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
    text += options_user + pppd_word(one_line(login_name)) + "\n";
    text += options_remote;
    text += options_logfile + pppd_word(one_line(file_dial_log)) + "\n";
    return text;
}

std::string pppd_word(const std::string &value)
{
    std::string word = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"')
            word += '\\';
        word += c;
    }
    word += '"';
    return word;
}

std::string secrets_file_text(const std::string &old)
{
    const std::string login = one_line(login_name);
    const std::string line = account_line(login, one_line(passwd));
    std::string::size_type from = 0, to = 0;
    if (find_entry(old, login, from, to))
        return old.substr(0, from) + line + old.substr(to);
    if (!old.empty() && old.back() != '\n')
        return old + "\n" + line;
    return old + line;
}

bool replace_file(const std::string &path, const std::string &text, mode_t mode)
{
    // No signal that would end the program comes between the temporary
    // file's creation and its removal or renaming (it may hold the
    // password), nor into an in-place write: all of them wait. SIGKILL and
    // SIGSTOP cannot be held, and a fault of the program's own still comes
    // at once.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    // The dial script holds the password and root runs it: whoever owned
    // the old one, the new one is the program's own (root's).
    const bool own = path == file_chat;
    int err = 0;
    std::string failed = path;
    bool ok = keep_original(path, err, failed);
    if (ok) {
        failed = path;
        if (!replace_atomically(path, text, mode, own, err)) {
            int refused = err;
            ok = folder_refuses(refused) && write_in_place(path, text, mode, own, err);
            if (!ok && err == 0)
                err = refused;
        }
    }
    if (!ok)
        report_error(failed, err);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return ok;
}

bool write_system_files()
{
    if (replace_file(file_chat, chat_file_text(), 0700) &&
        replace_file(file_resolv_conf, resolv_conf_file_text(), 0644) &&
        replace_file(file_options, options_file_text(), 0644) &&
        write_secrets(pap_secrets_path()) && write_secrets(chap_secrets_path()))
        return true;
    std::fputs("open failed.", stdout);
    std::fflush(stdout);
    return false;
}
