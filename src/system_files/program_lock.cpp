// One Dialvane at a time: a lock on a file in /run, held from start-up to
// the program's end and let go by the kernel however it ends. A POSIX
// record lock: the processes the program starts (pppd, the dial script)
// never hold it, whatever they inherit, and another process can ask who
// holds it without taking it.
#include "system_files/system_files.h"

#include "report/report.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

std::string file_program_lock = "/run/dialvane.lock";

namespace {

// The program's descriptor of the lock file, open for its whole life:
// closing any descriptor of the file would let the lock go.
int program_lock_fd = -1;

struct flock whole_file(short type)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

// Who holds a lock on the open file fd that conflicts with one of type: its
// pid, or 0 where none does (or the holder is not in this process's view).
bool holder_of(int fd, short type, pid_t &holder)
{
    struct flock lock = whole_file(type);
    holder = 0;
    if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return false;
    holder = lock.l_pid;
    return true;
}

} // namespace

int take_program_lock(pid_t &holder)
{
    holder = 0;
    if (program_lock_fd >= 0)
        return 1;
    int fd = open(file_program_lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                  0644);
    if (fd < 0) {
        report_error(file_program_lock, errno);
        return -1;
    }
    for (;;) {
        struct flock lock = whole_file(F_WRLCK);
        if (fcntl(fd, F_SETLK, &lock) == 0)
            break;
        if (errno != EACCES && errno != EAGAIN) {
            report_error(file_program_lock, errno);
            close(fd);
            return -1;
        }
        // Held: by whom. A holder that has just ended leaves it free, and
        // it is taken again.
        if (holder_of(fd, F_WRLCK, holder)) {
            close(fd);
            return 0;
        }
    }
    // The holder's id in the file too, for an administrator's look.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds all the same.
    }
    program_lock_fd = fd;
    return 1;
}

bool program_lock_held(pid_t &holder)
{
    holder = 0;
    int fd = open(file_program_lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY |
                                                 O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = holder_of(fd, F_RDLCK, holder);
    close(fd);
    return held;
}
