// The record of what the program wrote: for each system file it replaced,
// the SHA-256 of the bytes it wrote there, whether the machine's own file
// was kept beside it, and for a secrets file the SHA-256 of each account
// line it wrote there, with what that line took the place of. The
// package's purge acts on this record alone. It holds no password, and
// root alone may read it. The lock beside it lets one writer at a time
// change the files and the record.
//
// A line of the record is "SUMS KEPT LINES PATH":
//   SUMS  the SHA-256 of the bytes last written at PATH; while a write is
//         under way (or where one was cut off), that and the sums before
//         it joined by "/": the file holds one of them;
//   KEPT  "kept" once the file the program first replaced there was kept
//         as PATH.dialvane-orig (it stays so, whatever becomes of the
//         copy), else "none";
//   LINES "-", or for a secrets file the account lines the program wrote
//         there joined by ",": each the SHA-256 of the line (line feed
//         included), followed, where the line took the place of lines that
//         stood there before, by ":" and the SHA-256 of those lines, whose
//         text is in the record's folder as replaced-SUM.
// The record of an earlier version has the same fields, with one sum in
// SUMS and at most one line in LINES.
#include "system_files/system_files.h"

#include "report/report.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::string file_written = "/var/lib/dialvane/written";
int system_files_lock_wait_ms = 10000;

namespace {

// The four fields of a line of the record; false for a comment or a line
// of another form.
bool fields_of(const std::string &line, std::string &sums, std::string &kept, std::string &lines,
               std::string &path)
{
    if (line.empty() || line[0] == '#')
        return false;
    std::string::size_type a = line.find(' ');
    std::string::size_type b = a == std::string::npos ? a : line.find(' ', a + 1);
    std::string::size_type c = b == std::string::npos ? b : line.find(' ', b + 1);
    if (c == std::string::npos || c + 1 >= line.size())
        return false;
    sums = line.substr(0, a);
    kept = line.substr(a + 1, b - a - 1);
    lines = line.substr(b + 1, c - b - 1);
    path = line.substr(c + 1);
    return true;
}

// text cut at each sep.
std::vector<std::string> split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string> &parts, char sep)
{
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : std::string(1, sep)) + part;
    return text;
}

std::string folder_of(const std::string &path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether st is root's and no one else may write to it.
bool roots_alone(const struct stat &st)
{
    return st.st_uid == 0 && (st.st_mode & 022) == 0;
}

// The record's folder, made root's alone where there is none, refused
// unless it is a folder of root's that no one else may write to. False
// after reporting.
bool check_folder(bool make)
{
    const std::string folder = folder_of(file_written);
    if (make && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        report_error(folder, errno);
        return false;
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT && !make)
            return true;
        report_error(folder, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || !roots_alone(st)) {
        report_message(folder, "not a folder of root's alone: refused");
        return false;
    }
    return true;
}

// The record's text; empty where there is none yet. False, after
// reporting, when it cannot be read, or is not a file of root's alone.
bool read_record(std::string &text)
{
    text.clear();
    if (!check_folder(false))
        return false;
    int fd = open(file_written.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        report_error(file_written, errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        if (err)
            report_error(file_written, err);
        else
            report_message(file_written, "not a regular file");
        return false;
    }
    if (!roots_alone(st)) {
        close(fd);
        report_message(file_written, "not root's alone: refused");
        return false;
    }
    bool whole = false;
    bool ok = read_up_to(fd, system_file_read_max, text, whole);
    int err = ok ? EFBIG : errno;
    close(fd);
    if (!ok || !whole) {
        report_error(file_written, err);
        return false;
    }
    return true;
}

const char *const record_head =
    "# The files Dialvane wrote, one a line: SHA-256 of the bytes written (while\n"
    "# a write is under way, also those before it, joined by \"/\"), \"kept\" where\n"
    "# the file first replaced is PATH.dialvane-orig (else \"none\"), the account\n"
    "# lines written in a secrets file (else \"-\"), joined by \",\": SHA-256 of\n"
    "# the line, and \":\" and the SHA-256 of the lines it took the place of,\n"
    "# whose text is beside this record as replaced-SUM; then the path. The\n"
    "# package's purge reads it. A file put back after a call is the machine's\n"
    "# own again: it has no line.\n";

// The record's line for path, empty where it has none. False after
// reporting when the record cannot be read.
bool line_for(const std::string &path, std::string &found, std::string &record)
{
    found.clear();
    if (!read_record(record))
        return false;
    std::string sums, kept, lines, other;
    for (const std::string &line : split(record, '\n'))
        if (fields_of(line, sums, kept, lines, other) && other == path)
            found = line;
    return true;
}

// The record with path's line set to line (or dropped, where line is
// empty), replaced atomically. False after reporting.
bool put_line(const std::string &record, const std::string &path, const std::string &line)
{
    if (!check_folder(true))
        return false;
    // The other lines as they were, in their order; path's in its place.
    std::string text = record_head;
    std::string sums, kept, lines, other;
    bool placed = line.empty();
    for (const std::string &old : split(record, '\n')) {
        if (!fields_of(old, sums, kept, lines, other))
            continue;
        if (other != path)
            text += old + "\n";
        else if (!placed)
            text += line + "\n";
        placed = placed || other == path;
    }
    if (!placed)
        text += line + "\n";
    int err = 0;
    if (!replace_atomically(file_written, text, 0600, true, err)) {
        report_error(file_written, err);
        return false;
    }
    return true;
}

// Each line of text, its line feed included (one is added to a last line
// without one, as sed prints it).
std::vector<std::string> lines_with_feeds(const std::string &text)
{
    std::vector<std::string> lines;
    for (const std::string &line : split(text, '\n'))
        lines.push_back(line + "\n");
    return lines;
}

} // namespace

std::string sha256_hex(const std::string &bytes)
{
    struct sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

std::string written_folder()
{
    return folder_of(file_written);
}

bool lock_system_files(int &fd)
{
    fd = -1;
    if (!check_folder(true))
        return false;
    const std::string folder = written_folder();
    int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (held < 0) {
        report_error(folder, errno);
        return false;
    }
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(system_files_lock_wait_ms);
    while (flock(held, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            int err = errno;
            close(held);
            if (err == EWOULDBLOCK)
                report_message(folder, "another Dialvane is writing the system files");
            else
                report_error(folder, err);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fd = held;
    return true;
}

void unlock_system_files(int fd)
{
    if (fd >= 0)
        close(fd);  // the lock goes with the last descriptor of it
}

bool recorded_here(const std::string &path, bool &found)
{
    std::string line, record;
    if (!line_for(path, line, record))
        return false;
    found = !line.empty();
    return true;
}

bool record_writing(const std::string &path, const std::string &text, bool kept,
                    const std::string &account_line, const std::string &replaced,
                    std::string &before)
{
    // A path with a line feed would not stand on one line of the record.
    if (path.find('\n') != std::string::npos) {
        report_message(path, "a line feed in the path");
        return false;
    }
    std::string record;
    if (!line_for(path, before, record))
        return false;
    std::string old_sums, old_kept, old_lines, other;
    if (!fields_of(before, old_sums, old_kept, old_lines, other))
        old_sums = old_kept = old_lines = "";
    // Once kept, always kept: a copy removed later is still the machine's
    // file that the program replaced.
    kept = kept || old_kept == "kept";
    std::vector<std::string> sums = {sha256_hex(text)};
    for (const std::string &sum : split(old_sums, '/'))
        if (sum != sums[0] && sums.size() < 8)
            sums.push_back(sum);

    std::vector<std::string> entries;
    if (!account_line.empty()) {
        const std::vector<std::string> before_entries =
            old_lines == "-" ? std::vector<std::string>() : split(old_lines, ',');
        std::string entry = sha256_hex(account_line);
        if (!replaced.empty()) {
            // What the line takes the place of: a line of the program's own
            // (then what that one took the place of), or lines of the
            // machine's, kept beside the record for the purge to put back.
            const std::string sum = sha256_hex(replaced);
            bool own = false;
            for (const std::string &e : before_entries)
                if (e.compare(0, sum.size(), sum) == 0) {
                    own = true;
                    if (e.size() > sum.size())
                        entry += e.substr(sum.size());
                }
            if (!own) {
                int err = 0;
                const std::string piece = written_folder() + "/replaced-" + sum;
                if (!check_folder(true))
                    return false;
                if (!replace_atomically(piece, replaced, 0600, true, err)) {
                    report_error(piece, err);
                    return false;
                }
                entry += ":" + sum;
            }
        }
        entries.push_back(entry);
        // The lines written before stay in the record until the write is
        // over: the file may still hold them.
        for (const std::string &e : before_entries)
            if (e.compare(0, 64, entry, 0, 64) != 0)
                entries.push_back(e);
    }
    const std::string line = joined(sums, '/') + (kept ? " kept " : " none ") +
                             (entries.empty() ? std::string("-") : joined(entries, ',')) + " " +
                             path;
    return put_line(record, path, line);
}

bool record_written(const std::string &path, const std::string &text, bool done,
                    const std::string &before)
{
    std::string line, record;
    if (!line_for(path, line, record))
        return false;
    std::string sums, kept, lines, other;
    if (!fields_of(line, sums, kept, lines, other))
        return true;
    if (!done)
        return put_line(record, path, before);
    // The account lines that the new text no longer holds are gone.
    std::vector<std::string> entries;
    if (lines != "-") {
        const std::vector<std::string> in_text = lines_with_feeds(text);
        std::vector<std::string> sums_in_text;
        for (const std::string &l : in_text)
            sums_in_text.push_back(sha256_hex(l));
        for (const std::string &e : split(lines, ','))
            for (const std::string &s : sums_in_text)
                if (e.compare(0, 64, s) == 0) {
                    entries.push_back(e);
                    break;
                }
    }
    return put_line(record, path,
                    sha256_hex(text) + " " + kept + " " +
                        (entries.empty() ? std::string("-") : joined(entries, ',')) + " " + path);
}

bool forget_written(const std::string &path)
{
    std::string line, record;
    if (!line_for(path, line, record))
        return false;
    return line.empty() || put_line(record, path, "");
}

bool written_entry(const std::string &path, std::string &sums, bool &kept)
{
    std::string line, record;
    if (!line_for(path, line, record))
        return false;
    std::string lines, other, kept_word;
    if (!fields_of(line, sums, kept_word, lines, other))
        return false;
    kept = kept_word == "kept";
    return true;
}
