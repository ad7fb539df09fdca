// After a call the machine's resolver and options files are its own again:
// what the program wrote there gives way to what the machine had before.
#include "system_files/system_files.h"

#include "report/report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a regular file (not a link) stands at path holding exactly the
// bytes whose SHA-256 is one of sums (joined by "/": a write killed half-way
// leaves the file with either text).
bool holds(const std::string &path, const std::string &sums)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    std::string text;
    bool whole = false;
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    read_up_to(fd, system_file_read_max, text, whole) && whole;
    close(fd);
    return ok && ("/" + sums + "/").find("/" + sha256_hex(text) + "/") != std::string::npos;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The kept file or link back at path. A path that cannot be renamed over (a
// file mounted there) gets the kept file's bytes in place. False after
// reporting.
bool move_back(const std::string &kept, const std::string &path)
{
    if (rename(kept.c_str(), path.c_str()) == 0)
        return true;
    const int refused = errno;
    struct stat st;
    if ((refused == EBUSY || refused == EXDEV) && lstat(kept.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode)) {
        int in = open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        std::string text;
        bool whole = false;
        int err = 0;
        const bool read = in >= 0 && read_up_to(in, system_file_read_max, text, whole) && whole;
        if (!read)
            err = errno;
        if (in >= 0)
            close(in);
        if (read && write_in_place(path, text, st.st_mode & 07777, false, err)) {
            unlink(kept.c_str());
            return true;
        }
        report_error(path, err != 0 ? err : refused);
        return false;
    }
    report_error(path, refused);
    return false;
}

void put_back(const std::string &path)
{
    std::string sum;
    bool kept = false;
    if (!written_entry(path, sum, kept))
        return;  // the machine's own file
    const std::string copy = path + ".dialvane-orig";
    const bool copy_there = kept && exists(copy);
    if (holds(path, sum)) {
        if (kept && !copy_there) {
            // Nothing to put back: the file stays, and is the machine's
            // from now on (kept before the next call like any other).
            report_message(path, "the machine's own file, " + copy +
                                     ", is gone: left as Dialvane wrote it");
            forget_written(path);
            return;
        }
        if (copy_there) {
            if (!move_back(copy, path))
                return;
        } else if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            // The machine had no file there.
            report_error(path, errno);
            return;
        }
    } else if (!exists(path)) {
        if (copy_there && !move_back(copy, path))
            return;
    } else {
        // Another program (NetworkManager, an editor) wrote it during the
        // call: its text is the machine's now, and the copy kept before the
        // call is older than it.
        report_message(path, "changed during the call; left as it is");
        if (copy_there)
            unlink(copy.c_str());
    }
    forget_written(path);
}

} // namespace

void put_back_system_files()
{
    // The Connect's write and the put-back never run at once: another
    // instance's write waits, and so does this.
    // Nothing recorded, nothing to put back: a start on a machine where
    // nothing was written makes no folder for the lock.
    struct stat record;
    if (lstat(file_written.c_str(), &record) != 0 && errno == ENOENT)
        return;
    int lock = -1;
    if (!lock_system_files(lock))
        return;
    // No signal that ends the program comes between a file's move and the
    // record's line: they wait, as during the Connect's write.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    put_back(file_resolv_conf);
    put_back(file_options);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    unlock_system_files(lock);
}
