// The record of what the program wrote: for each system file it replaced,
// the SHA-256 of the bytes it wrote there, whether the machine's own file
// was kept beside it, and for a secrets file the SHA-256 of the account's
// line. The package's purge acts on this record alone. It holds no
// password, and root alone may read it.
#include "system_files/system_files.h"

#include "app/report.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::string file_written = "/var/lib/dialvane/written";

namespace {

const uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

uint32_t rotate(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// One 64-byte block into the state h.
void compress(uint32_t h[8], const unsigned char *block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = k + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                      round_constants[i] + w[i];
        uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

// The path that a line of the record ("SUM KEPT LINESUM PATH") is about;
// empty for a comment or a line of another form.
std::string path_of(const std::string &line)
{
    if (line.empty() || line[0] == '#')
        return "";
    std::string::size_type at = 0;
    for (int field = 0; field < 3; field++) {
        at = line.find(' ', at);
        if (at == std::string::npos)
            return "";
        at++;
    }
    return line.substr(at);
}

// The record's lines, without their line feeds.
std::vector<std::string> lines_of(const std::string &record)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < record.size()) {
        std::string::size_type end = record.find('\n', start);
        if (end == std::string::npos)
            end = record.size();
        lines.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The record's text; empty where there is none yet. False, after
// reporting, when it cannot be read.
bool read_record(std::string &text)
{
    text.clear();
    int fd = open(file_written.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        report_error(file_written, errno);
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
    "# The files Dialvane wrote: SHA-256 of the bytes written, \"kept\" where the\n"
    "# file it replaced is PATH.dialvane-orig, SHA-256 of the account's line in\n"
    "# a secrets file (else \"-\"), and the path. The package's purge reads it.\n"
    "# A file put back after a call is the machine's own again: it has no line.\n";

} // namespace

std::string sha256_hex(const std::string &bytes)
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string data = bytes;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    data += '\x80';
    while (data.size() % 64 != 56)
        data += '\0';
    for (int i = 7; i >= 0; i--)
        data += static_cast<char>((bits >> (8 * i)) & 0xff);
    for (std::string::size_type at = 0; at < data.size(); at += 64)
        compress(h, reinterpret_cast<const unsigned char *>(data.data() + at));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += digits[(word >> shift) & 0xf];
    return hex;
}

bool written_here(const std::string &path, const std::string &text)
{
    std::string record;
    if (!read_record(record))
        return false;
    const std::string sum = sha256_hex(text) + " ";
    for (const std::string &line : lines_of(record))
        if (path_of(line) == path && line.compare(0, sum.size(), sum) == 0)
            return true;
    return false;
}

bool record_written(const std::string &path, const std::string &text, bool kept,
                    const std::string &account_line)
{
    // A path with a line feed would not stand on one line of the record.
    if (path.find('\n') != std::string::npos) {
        report_message(path, "a line feed in the path");
        return false;
    }
    std::string record;
    if (!read_record(record))
        return false;
    // The record's folder, root's alone, where there is none yet.
    std::string::size_type slash = file_written.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = file_written.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            report_error(folder, errno);
            return false;
        }
    }
    std::string text_now = record_head;
    for (const std::string &line : lines_of(record)) {
        const std::string other = path_of(line);
        if (!other.empty() && other != path)
            text_now += line + "\n";
    }
    text_now += sha256_hex(text) + (kept ? " kept " : " none ") +
                (account_line.empty() ? std::string("-") : sha256_hex(account_line)) + " " + path +
                "\n";

    // Written whole beside it, then renamed over it; root's alone.
    int err = 0;
    if (!replace_atomically(file_written, text_now, 0600, true, err)) {
        report_error(file_written, err);
        return false;
    }
    return true;
}

bool written_entry(const std::string &path, std::string &sum, bool &kept)
{
    std::string record;
    if (!read_record(record))
        return false;
    for (const std::string &line : lines_of(record)) {
        if (path_of(line) != path)
            continue;
        std::string::size_type blank = line.find(' ');
        sum = line.substr(0, blank);
        kept = line.compare(blank + 1, 5, "kept ") == 0;
        return true;
    }
    return false;
}

bool forget_written(const std::string &path)
{
    std::string record;
    if (!read_record(record))
        return false;
    std::string text_now = record_head;
    bool found = false;
    for (const std::string &line : lines_of(record)) {
        const std::string other = path_of(line);
        if (other == path)
            found = true;
        else if (!other.empty())
            text_now += line + "\n";
    }
    if (!found)
        return true;
    int err = 0;
    if (!replace_atomically(file_written, text_now, 0600, true, err)) {
        report_error(file_written, err);
        return false;
    }
    return true;
}
