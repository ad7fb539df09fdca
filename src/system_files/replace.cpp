// The safe replacement of a system file: the new text whole or not at all,
// in place where the folder takes no new file, the machine's original kept
// beside it before the first replacement.
#include "system_files/system_files.h"

#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Renames kept to the first free kept.N (N from 1) and names both on
// standard error. False with err set where it cannot.
bool keep_aside(const std::string &kept, int &err)
{
    for (int n = 1; n < 1000; n++) {
        const std::string aside = kept + "." + std::to_string(n);
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0)
            continue;
        if (errno != ENOENT)
            break;
        if (rename(kept.c_str(), aside.c_str()) != 0)
            break;
        report_message(kept, "a file from before an earlier call: kept as " + aside);
        return true;
    }
    err = errno != 0 ? errno : EEXIST;
    return false;
}

// Before its first replacement, the file or link found at path is kept
// beside it as NAME.dialvane-orig, with its bits, owner and group; a link is
// kept as a link. Made once, never overwritten (an older copy where the
// record has no line moves aside as NAME.dialvane-orig.N, for the files put
// back after a call; the others keep their first copy); nothing is kept where no
// file or link stands, nor where the record has a line for path: the file
// there is the program's (changed or not), and the machine's own was kept,
// or was not there, at the first write. A folder that takes no new file
// keeps nothing. made tells whether the copy was made here. False with err
// set, and failed naming the copy, when it cannot be kept otherwise: the
// write must not go on without it.
bool keep_original(const std::string &path, int &err, std::string &failed, bool &made)
{
    made = false;
    struct stat found;
    const bool present = lstat(path.c_str(), &found) == 0;
    const std::string kept = path + ".dialvane-orig";
    failed = kept;
    bool recorded = false;
    if (!recorded_here(path, recorded)) {
        err = 0;  // reported
        return false;
    }
    struct stat old;
    if (lstat(kept.c_str(), &old) == 0) {
        // The copy kept before, a file or a link. Anything else there (a
        // folder, a FIFO) leaves no place for it.
        if (!S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
            err = S_ISDIR(old.st_mode) ? EISDIR : EEXIST;
            return !present;
        }
        // A copy from before an earlier call, left where the machine's
        // file was changed during that call: what stands there now (or
        // nothing) is the machine's, and is kept for this call; the older
        // copy moves aside and stays. Only the files put back after a call
        // are left so; the dial script and the secrets files (which hold
        // the password) keep their first copy and gain no other.
        const bool put_back_after_call = path == file_resolv_conf || path == file_options;
        if (!put_back_after_call)
            return true;
        if (!recorded && !keep_aside(kept, err))
            return false;
    } else if (errno != ENOENT) {
        err = errno;
        return false;
    }
    if (recorded || !present)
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
        std::string text;
        bool whole = false;
        if (!read_up_to(in, system_file_read_max, text, whole)) {
            err = errno;
            close(in);
            return false;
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
    made = ok;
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

} // namespace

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

bool replace_file(const std::string &path, const std::string &text, mode_t mode,
                  const std::string &account_line, const std::string &replaced)
{
    // No signal that would end the program comes between the temporary
    // file's creation and its removal or renaming (it may hold the
    // password), nor into an in-place write: all of them wait. SIGKILL and
    // SIGSTOP cannot be held, and a fault of the program's own still comes
    // at once.
    sigset_t all, before_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_mask);
    // The dial script holds the password and root runs it: whoever owned
    // the old one, the new one is the program's own (root's).
    const bool own = path == file_chat;
    int err = 0;
    std::string failed = path;
    bool made = false;
    bool ok = keep_original(path, err, failed, made);
    const std::string kept_path = path + ".dialvane-orig";
    struct stat kept;
    std::string before;
    // Recorded first: should the program end during the write, the record
    // names both the old bytes and the new. Should the record fail, nothing
    // is written, and a copy made for this write goes again.
    if (ok && !record_writing(path, text, lstat(kept_path.c_str(), &kept) == 0, account_line,
                              replaced, before)) {
        if (made)
            unlink(kept_path.c_str());
        sigprocmask(SIG_SETMASK, &before_mask, nullptr);
        return false;
    }
    const bool recorded = ok;
    if (ok) {
        failed = path;
        if (!replace_atomically(path, text, mode, own, err)) {
            int refused = err;
            ok = folder_refuses(refused) && write_in_place(path, text, mode, own, err);
            if (!ok && err == 0)
                err = refused;
        }
    }
    if (!ok && err != 0)
        report_error(failed, err);
    // The outcome: the new bytes alone, or the record as it was. A copy
    // made for a write that failed stays (the old text may not have come
    // back whole), and so does the record that names it and the new bytes;
    // where the outcome cannot be written, the record still names both
    // the old bytes and the new, which stays true.
    if (recorded && (ok || !made))
        record_written(path, text, ok, before);
    sigprocmask(SIG_SETMASK, &before_mask, nullptr);
    return ok;
}
