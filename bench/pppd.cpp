// The benchmark's stand-in for pppd. Started with the options file as pppd
// is, it goes to the background (its start process ends at once) and then
// does nothing until the benchmark signals it:
//   SIGUSR1  the link comes up: ppp0 (a tun device) gets its IPv4 address
//            and is set up, as IPCP leaves it, then the link marker
//            /var/run/ppp0.pid (holding its pid) is made;
//   SIGUSR2  the line hangs up: ppp0 goes, the marker is removed, and it
//            ends with 16 (the modem hung up), as pppd does;
//   SIGTERM  Disconnect or Cancel: the same, ending with 5;
//   SIGHUP   the number was busy: the dial script's "dial result busy" goes
//            into the dial log, and it ends with 8 (the connect script
//            failed), as pppd does after chat's BUSY.
// Each moment is appended to /run/bench-ppp.log as "WHAT NANOSECONDS" (the
// monotonic clock): "ready" once it waits for signals, "up" once the
// marker is there (the link is up from then on), "down" right before ppp0
// and the marker go, "failed WHY" if the link could not be made.
// ppp0 is made only in a network namespace of its own (one with no
// interface but lo): never on the machine's own network.
#include "link_interface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char *const marker = "/var/run/ppp0.pid";
const char *const log_file = "/run/bench-ppp.log";
const char *const dial_log = "/run/dialvane-dial.log";

long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void note(const std::string &what, long long when)
{
    const std::string line = what + " " + std::to_string(when) + "\n";
    int fd = open(log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

} // namespace

int main()
{
    // Whatever the starter ignored or blocked, these signals are waited for.
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGHUP}) {
        signal(s, SIG_DFL);
        sigaddset(&wanted, s);
    }
    sigprocmask(SIG_BLOCK, &wanted, nullptr);

    pid_t daemon = fork();
    if (daemon < 0)
        return 1;
    if (daemon > 0)
        return 0;
    setsid();
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        if (devnull > 2)
            close(devnull);
    }

    int tun = -1;
    note("ready", now_ns());
    for (;;) {
        int sig = 0;
        if (sigwait(&wanted, &sig) != 0)
            continue;
        if (sig == SIGUSR1 && tun < 0) {
            std::string why;
            tun = make_link_interface(why);
            if (tun < 0) {
                note("failed " + why, now_ns());
                continue;
            }
            const std::string pid = std::to_string(getpid()) + "\n";
            int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                note(std::string("failed marker: ") + std::strerror(errno), now_ns());
                continue;
            }
            ssize_t ignored = write(fd, pid.data(), pid.size());
            (void)ignored;
            close(fd);
            note("up", now_ns());
        } else if (sig == SIGHUP && tun < 0) {
            int fd = open(dial_log, O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                const char line[] = "dial result busy\n";
                ssize_t ignored = write(fd, line, sizeof line - 1);
                (void)ignored;
                close(fd);
            }
            note("busy", now_ns());
            return 8;
        } else if (sig == SIGUSR2 || sig == SIGTERM) {
            note("down", now_ns());
            if (tun >= 0)
                close(tun);
            unlink(marker);
            return sig == SIGUSR2 ? 16 : 5;
        }
    }
}
