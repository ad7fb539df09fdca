// pppd's word syntax, as its options and secrets files are read: one word
// read as pppd reads it, one value written so that pppd reads it whole, and
// the account's entry found in a secrets file.
#include "system_files/system_files.h"

#include <cstring>
#include <vector>

// A word is read as pppd reads it. Before a word, blanks are passed over, a
// "#" begins a comment to the line's end, and a backslash before a line feed
// joins the lines. In a word, a double or single quote anywhere opens a
// quoted part that the same quote closes (the quotes themselves are not
// part of the word); outside a quoted part a blank or a "#" ends the word.
// A backslash, quoted or not, escapes the next
// character: C's letter escapes, "\s" for a blank, up to three octal
// digits, "\x" and up to two hex digits, a line feed that is passed over,
// and any other character for itself. The word ends at its first NUL, as
// pppd keeps it in a C string.
// newline tells whether a line feed stood before the word, begin where the
// word starts. False at the end of the text.
bool read_word(const std::string &text, std::string::size_type &at, std::string &word,
               bool &newline, std::string::size_type &begin)
{
    const std::string::size_type n = text.size();
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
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
        else if (!blank(c))
            break;
    }
    begin = escape ? at - 1 : at;
    auto digit_of = [](char c, int base) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
        return d < base ? d : -1;
    };
    char quoted = 0;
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
        if (c == '\\') {
            escape = true;
            at++;
            continue;
        }
        if (quoted ? c == quoted : c == '"' || c == '\'') {
            quoted = quoted ? 0 : c;
            at++;
            continue;
        }
        if (!quoted && (blank(c) || c == '#'))
            break;
        word += c;
        at++;
    }
    word = word.substr(0, word.find('\0'));
    return true;
}

bool find_entry(const std::string &text, const std::string &login, const std::string &server,
                std::string::size_type &from, std::string::size_type &to)
{
    std::string::size_type at = 0, begin = 0, entry_begin = 0, last_end = 0;
    std::vector<std::string> entry;
    std::string word;
    bool newline = false, more = true;
    while (more) {
        more = read_word(text, at, word, newline, begin);
        if (!entry.empty() && (!more || newline)) {
            if (entry.size() >= 3 && entry[0] == login && entry[1] == server) {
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


bool pppd_wildcard(const std::string &name)
{
    return name == "*";
}

bool pppd_file_secret(const std::string &secret)
{
    return secret.compare(0, 2, "@/") == 0;
}
