// After a call the machine's resolver and options files are its own again:
// what the program wrote there gives way to what the machine had before.
#include "system_files/system_files.h"

#include "report/report.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// False after reporting a failure.
bool put_back(const std::string &path)
{
    std::string sum;
    bool kept = false;
    if (!written_entry(path, sum, kept))
        return true;  // the machine's own file
    const std::string copy = path + ".dialvane-orig";
    const bool copy_there = kept && exists(copy);
    if (holds(path, sum)) {
        if (kept && !copy_there) {
            // Nothing to put back: the file stays, and is the machine's
            // from now on (kept before the next call like any other).
            report_message(path, "the machine's own file, " + copy +
                                     ", is gone: left as Dialvane wrote it");
            return forget_written(path);
        }
        if (copy_there) {
            if (!move_back(copy, path))
                return false;
        } else if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            // The machine had no file there.
            report_error(path, errno);
            return false;
        }
    } else if (!exists(path)) {
        if (copy_there && !move_back(copy, path))
            return false;
    } else if (copy_there) {
        // Another program (NetworkManager, an editor) wrote it during the
        // call: its text is the machine's now. The file from before the
        // call stays beside it, for whoever made the change to compare.
        report_message(path, "was changed during the call: left as it is; the file before the "
                             "call is in " + copy);
    } else {
        report_message(path, "was changed during the call: left as it is");
    }
    return forget_written(path);
}

// Whether name is "." followed by base, a dot and six characters of
// mkstemp's: a temporary file of the writer's for base.
bool temporary_of(const std::string &name, const std::string &base)
{
    const std::string head = "." + base + ".";
    if (name.size() != head.size() + 6 || name.compare(0, head.size(), head) != 0)
        return false;
    for (std::string::size_type i = head.size(); i < name.size(); i++)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// A write cut off (the program killed, the machine's power gone) leaves its
// hidden temporary file beside the system file, which may hold the
// password: each regular file of that name goes, and is named. Only the
// writers' lock holder may: no write is under way then.
void remove_temporaries(const std::vector<std::string> &paths)
{
    for (const std::string &path : paths) {
        const std::string::size_type slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        DIR *dir = opendir(folder.c_str());
        if (!dir)
            continue;
        std::vector<std::string> found;
        while (struct dirent *entry = readdir(dir))
            if (temporary_of(entry->d_name, base))
                found.push_back(entry->d_name);
        closedir(dir);
        for (const std::string &name : found) {
            const std::string temp = folder + name;
            struct stat st;
            if (lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (unlink(temp.c_str()) == 0)
                report_message(temp, "left by a write that was cut off: removed");
            else
                report_error(temp, errno);
        }
    }
}

} // namespace

bool put_back_system_files()
{
    // The Connect's write and the put-back never run at once: another
    // instance's write waits, and so does this.
    // Nothing recorded, nothing to put back: a start on a machine where
    // nothing was written makes no folder for the lock.
    struct stat record;
    if (lstat(file_written.c_str(), &record) != 0 && errno == ENOENT)
        return true;
    int lock = -1;
    if (!lock_system_files(lock))
        return false;
    // No signal that ends the program comes between a file's move and the
    // record's line: they wait, as during the Connect's write.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    remove_temporaries({file_chat, file_resolv_conf, file_options, pap_secrets_path(),
                        chap_secrets_path()});
    const bool resolver = put_back(file_resolv_conf);
    const bool options = put_back(file_options);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    unlock_system_files(lock);
    return resolver && options;
}
