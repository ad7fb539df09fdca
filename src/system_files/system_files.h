// The system files written from the settings record: their texts, the safe
// replacement of a file, the record of what the program wrote, pppd's word
// rules, and the loader that reads the values back. Nothing here needs X.
#pragma once

#include "settings/settings.h"
#include "system_files/system_files.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The system files. Tests point these at a folder of their own.
extern std::string file_chat;         // "/etc/ppp/chat"
extern std::string file_resolv_conf;  // "/etc/resolv.conf"
extern std::string file_options;      // "/etc/ppp/options"
// This attempt's dial log, root's only: chat's verbose report, then chat's
// status as "chat status N", written by the dial script.
extern std::string file_dial_log;     // "/run/dialvane-dial.log"
// The program of this package that pppd runs as the link's ip-down script
// (the options file names it): the put-back without X, then the machine's
// own ip-down.
extern std::string file_put_back_program;  // "/usr/libexec/dialvane/dialvane-put-back"
// pppd's secrets files for PAP and CHAP, in the options file's folder:
// "/etc/ppp/pap-secrets" and "/etc/ppp/chap-secrets".
std::string pap_secrets_path();
std::string chap_secrets_path();
// replace.cpp: the safe replacement of a system file.
// The most of a system file that is ever read: far more than any real one
// holds, so that a huge file cannot take the program's memory.
constexpr std::string::size_type system_file_read_max = 8 << 20;
// Reads fd from where it stands into text up to its end, or until text
// holds more than max bytes (then max + 1: whole is false, and the rest is
// still to be read from fd). False with errno set on a read error.
bool read_up_to(int fd, std::string::size_type max, std::string &text, bool &whole);
// Replaces path by a file holding exactly text, with exactly the bits mode
// and the old file's owner and group (the dial script: the program's, that
// is root's); where the folder refuses the new file or the rename, the old
// file is written in place. Before the first replacement the machine's own
// file or link is kept as NAME.dialvane-orig: the file found there where
// the record has no line for path (a file the program wrote is its own
// until the purge, whatever was changed in it since); when that copy cannot
// be made (other than in a folder that takes no new file) nothing is
// written. Before the file is replaced, the record notes its new bytes
// beside the old ones, whether the machine's file is kept, and for a
// secrets file account_line (the account's line) and replaced (the lines
// of the old text it takes the place of, empty where it is added); after
// it, the outcome. When the record cannot be written, nothing is: a copy
// made for this write is removed again. Every signal that can be held
// waits until the write is over. The caller holds the lock of
// lock_system_files. On failure reports "path: message" on standard error
// and returns false; the old file stays as it was.
bool replace_file(const std::string &path, const std::string &text, mode_t mode,
                  const std::string &account_line = std::string(),
                  const std::string &replaced = std::string());
// The new text goes to a hidden file of its own beside path, made with no
// rights for others, given the old file's owner and group (with own: the
// program's) and exactly the bits mode, written and synced, then renamed
// over path. False with err set on failure; the temporary file is removed
// and the old file stays whole.
bool replace_atomically(const std::string &path, const std::string &text, mode_t mode, bool own,
                        int &err);

// The old file at path, a regular one, gets text itself, with exactly the
// bits mode (and, with own, the program's owner and group): the room for it
// is reserved first, and should the write still fail the old text is put
// back. For a path that cannot be renamed over (a file mounted there).
// False with err 0 where no regular file can be opened there, with err set
// where the write itself failed.
bool write_in_place(const std::string &path, const std::string &text, mode_t mode, bool own,
                    int &err);

// written.cpp: the record of what the program wrote, root's alone, and the
// lock of its writers.
extern std::string file_written;  // "/var/lib/dialvane/written"
// How long lock_system_files waits for another writer.
extern int system_files_lock_wait_ms;  // 10000
// The SHA-256 of bytes, in lower-case hex (nettle's).
std::string sha256_hex(const std::string &bytes);
// The record's folder, where the lock and the replaced lines are.
std::string written_folder();
// One writer of the system files and the record at a time: takes the lock
// (flock) of the record's folder, made root's alone where there is none,
// waiting at most system_files_lock_wait_ms while another instance holds
// it; fd is then the lock's, for unlock_system_files. False after
// reporting (the folder is refused unless it is root's alone).
bool lock_system_files(int &fd);
void unlock_system_files(int fd);
// Whether the record has a line for path (found); false after reporting
// when the record cannot be read or is refused.
bool recorded_here(const std::string &path, bool &found);
// Before a write of text at path: notes its SHA-256 beside those recorded
// before, whether the machine's file is kept (once kept, always), and for a
// secrets file the SHA-256 of account_line with what it takes the place of
// (replaced, kept beside the record where it is not the program's own
// line). before is the record's line for path as it was. False after
// reporting.
bool record_writing(const std::string &path, const std::string &text, bool kept,
                    const std::string &account_line, const std::string &replaced,
                    std::string &before);
// After the write: done, the record says text alone and drops the account
// lines text no longer holds; not done, the line goes back to before (or
// away, where it was empty). False after reporting.
bool record_written(const std::string &path, const std::string &text, bool done,
                    const std::string &before);
// The record's line for path: the SHA-256 of what the program wrote there
// (while a write is under way, also those before it, joined by "/") and
// whether the machine's file is kept beside it. False where there is none
// (the file is the machine's own), or the record cannot be read.
bool written_entry(const std::string &path, std::string &sums, bool &kept);
// Drops path's line from the record: the file there is the machine's again
// (put back). False after reporting.
bool forget_written(const std::string &path);

// pppd_syntax.cpp: pppd's words, as its options and secrets files hold them.
// Reads one word of a secrets or options file from text at at, as pppd
// reads it. newline tells whether a line feed stood before the word, begin
// where the word starts. False at the end of the text.
bool read_word(const std::string &text, std::string::size_type &at, std::string &word,
               bool &newline, std::string::size_type &begin);
// value as one word of pppd's options and secrets files: in double quotes,
// with backslashes and double quotes escaped.
std::string pppd_word(const std::string &value);
// Finds the first entry of the secrets file text whose client is login and
// whose server is server, as pppd reads them, and which has a secret: [from,
// to) are its whole lines, from the start of the line of its first word to
// the line feed after its last (or the end of the text).
bool find_entry(const std::string &text, const std::string &login, const std::string &server,
                std::string::size_type &from, std::string::size_type &to);
// Whether pppd takes name, as a client or server of a secrets file, for
// any name at all.
bool pppd_wildcard(const std::string &name);
// Whether pppd takes secret, in a secrets file, for the name of a file whose
// text is the secret: there is no quoting that keeps it from doing so.
bool pppd_file_secret(const std::string &secret);

// layouts.cpp: the texts of the system files and their writing.
std::string shell_quote(const std::string &value);
// The time by which the dial script gives up, on the boot clock in
// hundredths of a second (as /proc/uptime counts); 0 for none: the script
// then allows itself as long from its own start.
extern long long dial_deadline;
// The call's 60 s less the time pppd takes to end after its connect script,
// so that the script's own reason reaches the program before its time-out.
constexpr int dial_deadline_seconds = 55;
// dial_deadline set to dial_deadline_seconds from now (at Connect).
void start_dial_deadline();
std::string chat_file_text();
// The resolver file with the record's domain and servers (the record's
// name-server list when servers is not given).
std::string resolv_conf_file_text();
std::string resolv_conf_file_text(const std::vector<std::string> &servers);
// With an empty name-server list the options file asks the ISP for its name
// servers (pppd writes them to peer_dns_path()) and keeps Debian's own
// usepeerdns hooks out of this link: the program alone writes the resolver
// file, once the link is up.
std::string options_file_text();
// "/etc/ppp/resolv.conf", beside the options file.
std::string peer_dns_path();
// "/etc/ppp/ip-down", beside the options file: the machine's own script for
// the end of a link, which runs every package's ip-down.d hook.
std::string machine_ip_down_path();
// The name servers pppd wrote to peer_dns_path() at or after since (a
// file from an earlier link does not count): in file order, empty where
// there are none.
std::vector<std::string> peer_name_servers(time_t since);
// Once the link is up and the name-server list is empty: the resolver file
// with the domain and the servers the ISP gave. False where it gave none
// (the resolver file stays the machine's) or the write failed (reported).
bool write_peer_resolv_conf(time_t since);
// The secrets file old with this account's entry (the login name, server
// "*") replaced by the login name and password of the record; every other
// line stays byte for byte. Without such an entry the account's line is
// added at the end.
std::string secrets_file_text(const std::string &old);
// The same, with replaced set to the lines of old that the account's line
// takes the place of (empty where it is added at the end).
std::string secrets_file_text(const std::string &old, std::string &replaced);
// Writes the dial script, the resolver file (where the name-server list is
// not empty), the options file and the account's line of both secrets files
// from the record, and the program's own copies of the resolver and options
// texts, holding the lock of lock_system_files. On a failure prints "open
// failed." and returns false.
bool write_system_files();

// copies.cpp: the program's own copy of the values it wrote into the
// resolver and options files, in the same layouts, beside the record:
// "/var/lib/dialvane/resolv.conf.last" and ".../options.last", root's
// alone. The loader reads them where the system files are the machine's
// again. The purge removes them with the record's folder.
std::string own_copy_path(const std::string &system_file);
// Writes text as the own copy of system_file. False after reporting.
bool write_own_copy(const std::string &system_file, const std::string &text);
// The file the loader reads for system_file's values: the own copy where
// there is one, else the system file itself.
std::string values_path(const std::string &system_file);

// program_lock.cpp: one Dialvane at a time.
extern std::string file_program_lock;  // "/run/dialvane.lock"
// Takes the program's lock for the rest of its life: 1 when taken (or held
// already), 0 when another process holds it (holder: its id, 0 where it is
// not in this process's view), -1 after reporting where the lock file
// cannot be opened.
int take_program_lock(pid_t &holder);
// Whether another process holds the program's lock now (holder: its id),
// without taking it. Never for the holder itself: the look would let its
// own lock go.
bool program_lock_held(pid_t &holder);

// putback.cpp: the machine's resolver and options files back as they were
// before the call.
// For the resolver file and the options file: where the record says the
// program wrote one and it still holds those bytes, puts back what the
// machine had before the call (the kept file or link, renamed back over it;
// where the machine had none, the file is removed) and drops the record's
// line; a file removed since gets the kept one back. A file changed since
// the program wrote it is left as it is, its kept copy stays beside it as
// NAME.dialvane-orig, both named on standard error, and its line is
// dropped; a kept copy that is gone leaves the program's file, named, and
// its line. First, the temporary files of a write that was cut off go
// (named). Under the writers' lock; a second run finds nothing left to do.
// Reports each failure and returns false then; never stops the program.
bool put_back_system_files();

// loader.cpp
std::string shell_unquote(const std::string &value);
void load_resolv_conf(const std::string &path);
void load_chat(const std::string &path);
void load_options(const std::string &path);
void get_values();
// Where the machine's pppd is looked for, in order, when there is no dial
// script to read the pppd Directory from: the first that exists gives it
// its folder. Tests point it elsewhere.
extern std::vector<std::string> machine_pppd;  // "/usr/sbin/pppd", ...
