// A stand-in for pppd on a machine without PPP: the simulated ISP of the
// whole-program tests. It reads /etc/ppp/options as pppd does (and opens the
// log file it names), lets its start process end while it goes on in the
// background (unless the device's options file says nodetach), runs the connect line
// (the dial script) with its standard input and output on a pseudo-terminal.
// On the terminal's other side it plays the modem and the ISP's login server:
// it answers any other command line with OK and "ATDT<number>" with CONNECT,
// prompts for the login name and the password as a usual login server does,
// starts PPP (the first bytes of LCP) at once after a right login, and
// creates the link marker /var/run/ppp0.pid (holding its pid) once the
// number, login name and password are right; then, as IPCP would, the interface ppp0 (a
// tun device) with an IPv4 address. That is done only in a network namespace
// of its own (one with no interface but lo): the machine's own network is
// never touched. It removes the marker and ends on SIGTERM (status 5).
// Like pppd it ends with 8 when the dial script failed and with 10 when the
// login went through but no PPP followed.
//
// The account and the ISP's behaviour come from /etc/ppp/isp-account, one
// "key=value" a line (the value runs to the line's end):
//   number, login, password   what the ISP accepts
//   answer_delay_ms           the modem answers this long after the dial
//   drop_after_ms             the ISP hangs up this long after the link is up
//   term_delay_ms             on SIGTERM, the link goes down this long after
//   end_status, end_after_ms  the daemon ends with this status this long after
//                             going to the background, before it dials
//   modem_answer              what the modem answers the dial with instead of
//                             CONNECT (BUSY, NO CARRIER, ...), or "silent"
//   busy_dials                the modem answers BUSY to this many dial
//                             commands first (counted over the daemon's
//                             starts in /run/isp-dials), then as above
//   address_delay_ms          ppp0 gets its address this long after the marker
//   no_ppp_after_ms           the marker comes but no address: the ISP falls
//                             silent and the daemon ends with 10 (or
//                             drop_status: 16 when the ISP hangs up) after this
//   drop_status               the status of a drop_after_ms hang-up (16)
// What it sees goes into /run/isp.log, one "what value" a line, values exactly
// as they arrived: args, argv0, options, connect, logfile, foreground, dial, login, password,
// refused, up MICROSECONDS, sigterm, down MICROSECONDS, script STATUS, end.
// The times are of the monotonic clock, in microseconds.
#include "link_interface.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char *const account_file = "/etc/ppp/isp-account";
const char *const options_file = "/etc/ppp/options";
const char *const log_file = "/run/isp.log";
const char *const marker = "/var/run/ppp0.pid";

std::map<std::string, std::string> account;
volatile sig_atomic_t got_term = 0;
int master = -1;
pid_t script = -1;
int script_status = -1;
bool marker_made = false;
int tun = -1;
// The options file's log, where pppd writes its closing lines.
int log_fd = -1;
std::string pending;  // bytes from the dial script not yet taken as a line

long long now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void note(const std::string &what, const std::string &value = "")
{
    std::string line = what + " " + value + "\n";
    int fd = open(log_file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

std::string read_text(const char *path)
{
    std::string text;
    FILE *f = std::fopen(path, "r");
    if (!f)
        return text;
    int c;
    while ((c = std::getc(f)) != EOF)
        text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

void read_account()
{
    std::string text = read_text(account_file);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            account[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
}

long setting_ms(const char *key)
{
    auto it = account.find(key);
    return it == account.end() ? 0 : std::atol(it->second.c_str());
}

void send_text(const std::string &text)
{
    ssize_t ignored = write(master, text.data(), text.size());
    (void)ignored;
}

void reap_script()
{
    int status = 0;
    if (script > 0 && waitpid(script, &status, WNOHANG) == script) {
        note("script", WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status)));
        script_status = status;
        script = -1;
    }
}

[[noreturn]] void link_down_and_end(int status)
{
    if (tun >= 0) {
        // As pppd, at the end of a link that came up: its totals.
        const char totals[] = "Connect time 0.1 minutes.\nSent 1234 bytes, received 5678901 bytes.\n";
        if (log_fd >= 0 && write(log_fd, totals, sizeof totals - 1) < 0)
            note("totals", "not written");
        close(tun);  // ppp0 goes with it
    }
    if (marker_made) {
        unlink(marker);
        note("down", std::to_string(now_us()));
    }
    note("end", std::to_string(status) + " " + std::to_string(now_us()));
    _exit(status);
}

// ppp0 with its IPv4 address, up, as IPCP leaves it; it goes when this
// process ends.
void make_interface()
{
    std::string why;
    tun = make_link_interface(why);
    note("interface", tun >= 0 ? std::to_string(now_us()) : "failed: " + why);
}

// On SIGTERM: the link goes down (after term_delay_ms) and the daemon ends.
void check_term()
{
    if (!got_term)
        return;
    note("sigterm");
    long delay = setting_ms("term_delay_ms");
    if (delay > 0)
        usleep(static_cast<useconds_t>(delay) * 1000);
    link_down_and_end(5);
}

// Waits ms, minding SIGTERM and reaping the script.
void pause_ms(long ms)
{
    long long until = now_us() + ms * 1000;
    while (now_us() < until) {
        check_term();
        reap_script();
        usleep(5000);
    }
}

enum class Got { line, gone };

// The next non-empty line the dial script sends (ended by a carriage return
// or a line feed). gone when the script has closed the terminal.
Got next_line(std::string &line)
{
    for (;;) {
        size_t end = pending.find_first_of("\r\n");
        while (end == 0) {
            pending.erase(0, 1);
            end = pending.find_first_of("\r\n");
        }
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return Got::line;
        }
        check_term();
        reap_script();
        struct pollfd p{master, POLLIN, 0};
        int n = poll(&p, 1, 50);
        if (n < 0 && errno != EINTR)
            return Got::gone;
        if (n <= 0)
            continue;
        char buf[512];
        ssize_t r = read(master, buf, sizeof buf);
        if (r > 0) {
            pending.append(buf, static_cast<size_t>(r));
        } else if (r < 0 && errno == EIO) {
            // No one has the terminal open (yet, or any more).
            if (script <= 0)
                return Got::gone;
            usleep(10000);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            return Got::gone;
        }
    }
}

// Lets the script run out, then ends as pppd does: 8 when the dial script
// failed, 10 when it succeeded but no PPP came.
[[noreturn]] void give_up()
{
    std::string line;
    while (next_line(line) == Got::line)
        ;
    const long long until = now_us() + 2000000;
    while (script > 0 && now_us() < until)
        pause_ms(10);
    bool failed = !(WIFEXITED(script_status) && WEXITSTATUS(script_status) == 0);
    link_down_and_end(failed ? 8 : 10);
}

// Plays the modem and the login server.
[[noreturn]] void serve()
{
    std::string line;
    for (;;) {
        if (next_line(line) == Got::gone)
            give_up();
        if (line.compare(0, 4, "ATDT") == 0)
            break;
        send_text("\r\nOK\r\n");
    }
    std::string number = line.substr(4);
    note("dial", number);
    pause_ms(setting_ms("answer_delay_ms"));
    // The dials so far, this one included: the line is busy for the first
    // busy_dials of them.
    const char *const dials_file = "/run/isp-dials";
    const long dials = std::atol(read_text(dials_file).c_str()) + 1;
    if (FILE *f = std::fopen(dials_file, "w")) {
        std::fprintf(f, "%ld\n", dials);
        std::fclose(f);
    }
    const std::string answer = dials <= setting_ms("busy_dials") ? "BUSY" : account["modem_answer"];
    if (answer == "silent")
        give_up();
    if (!answer.empty()) {
        send_text("\r\n" + answer + "\r\n");
        give_up();
    }
    if (number != account["number"]) {
        send_text("\r\nNO CARRIER\r\n");
        give_up();
    }
    send_text("\r\nCONNECT 38400\r\n");

    // A usual login server: "login: " and "Password: " once each (the
    // password asked for whatever the login name), then PPP at once; a
    // wrong account gets "Login incorrect" and the login prompt again.
    std::string login;
    send_text("\r\nlogin: ");
    if (next_line(login) == Got::gone)
        give_up();
    note("login", login);
    send_text("\r\nPassword: ");
    if (next_line(line) == Got::gone)
        give_up();
    note("password", line);
    if (login != account["login"] || line != account["password"]) {
        note("refused");
        send_text("\r\nLogin incorrect\r\n\r\nlogin: ");
        give_up();
    }
    // PPP starts: the first bytes of an LCP Configure-Request, as the
    // ISP's pppd sends them, which end the dial script with success.
    send_text("~\xff}#\xc0!}!}!} }8");

    std::string pid = std::to_string(getpid()) + "\n";
    int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "pppd (simulated): %s: %s\n", marker, std::strerror(errno));
        give_up();
    }
    ssize_t ignored = write(fd, pid.data(), pid.size());
    (void)ignored;
    close(fd);
    marker_made = true;
    note("up", std::to_string(now_us()));

    // The marker means the interface exists; the address follows IPCP.
    if (long silent = setting_ms("no_ppp_after_ms"); silent > 0) {
        pause_ms(silent);
        link_down_and_end(account.count("drop_status") ? std::atoi(account["drop_status"].c_str())
                                                        : 10);
    }
    pause_ms(setting_ms("address_delay_ms"));
    make_interface();

    long drop = setting_ms("drop_after_ms");
    long long until = now_us() + drop * 1000;
    for (;;) {
        check_term();
        reap_script();
        if (drop > 0 && now_us() >= until)
            link_down_and_end(account.count("drop_status") ? std::atoi(account["drop_status"].c_str())
                                                            : 16);
        // Whatever the terminal still brings is passed over.
        char buf[512];
        while (read(master, buf, sizeof buf) > 0)
            ;
        usleep(5000);
    }
}

void on_term(int)
{
    got_term = 1;
}

} // namespace

int main(int argc, char **argv)
{
    note("args", std::to_string(argc));
    note("argv0", argc > 0 && argv[0] ? argv[0] : "");
    read_account();

    std::string options = read_text(options_file);
    std::string first = options.substr(0, options.find('\n'));
    note("options", first);
    std::string connect;
    size_t at = 0;
    while (at < options.size()) {
        size_t end = options.find('\n', at);
        if (end == std::string::npos)
            end = options.size();
        std::string line = options.substr(at, end - at);
        if (line.compare(0, 8, "connect ") == 0)
            connect = line.substr(8);
        at = end + 1;
    }
    note("connect", connect);
    // pppd opens its log file while it reads its options, with mode 0644
    // less the umask of whoever started it, and refuses to go on (an option
    // error) when it cannot.
    std::string logfile;
    for (size_t line = 0; line < options.size();) {
        size_t end = options.find('\n', line);
        if (end == std::string::npos)
            end = options.size();
        if (options.compare(line, 8, "logfile ") == 0) {
            logfile.clear();
            bool escape = false;
            for (size_t i = line + 8; i < end; i++) {
                char c = options[i];
                if (escape)
                    logfile += c;
                else if (c != '"' && c != '\\')
                    logfile += c;
                escape = !escape && c == '\\';
            }
        }
        line = end + 1;
    }
    if (!logfile.empty()) {
        int fd = open(logfile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST)
            fd = open(logfile.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0) {
            std::fprintf(stderr, "pppd (simulated): Can't open log file %s: %s\n", logfile.c_str(),
                         std::strerror(errno));
            return 2;
        }
        note("logfile", logfile);
        log_fd = fd;
    }
    if (connect.empty()) {
        std::fprintf(stderr, "pppd (simulated): no connect line in %s\n", options_file);
        return 1;
    }

    // Like pppd, it stays in the foreground when the device's own options
    // file (/etc/ppp/options.ttyS0 for /dev/ttyS0) says nodetach or updetach
    // (the latter only until the link is up for pppd; here to the end).
    bool foreground = false;
    const std::string device = first.substr(0, first.find(' '));
    if (device.compare(0, 5, "/dev/") == 0) {
        std::string name = device.substr(5);
        for (char &c : name)
            if (c == '/')
                c = '.';
        const std::string tty_options = read_text(("/etc/ppp/options." + name).c_str());
        foreground = tty_options.find("nodetach") != std::string::npos ||
                     tty_options.find("updetach") != std::string::npos;
    }
    if (foreground) {
        note("foreground", device);
    } else {
        // The start process ends; the daemon goes on in the background.
        pid_t daemon = fork();
        if (daemon < 0)
            return 1;
        if (daemon > 0)
            return 0;
    }
    setsid();
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    close(devnull);

    struct sigaction sa{};
    sa.sa_handler = on_term;
    sigaction(SIGTERM, &sa, nullptr);

    if (account.count("end_status")) {
        pause_ms(setting_ms("end_after_ms"));
        note("end", account["end_status"] + " " + std::to_string(now_us()));
        _exit(std::atoi(account["end_status"].c_str()));
    }

    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "pppd (simulated): no pseudo-terminal\n");
        _exit(1);
    }
    std::string slave_name = ptsname(master);
    fcntl(master, F_SETFL, O_NONBLOCK);

    script = fork();
    if (script < 0)
        _exit(1);
    if (script == 0) {
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0)
            _exit(127);
        // A serial line does not go away when the daemon does: the script
        // keeps the line's other end open, and the terminal is not its
        // controlling one (O_NOCTTY), so the dialer gets no hang-up (SIGHUP
        // when the daemon or the script's shell ends, EIO on reading) from
        // the simulation itself. Only a signal stops it. (chat's signal
        // handlers log, and are not reentrant: two signals close together can
        // leave it stuck inside them.)
        if (dup2(master, 9) < 0)
            _exit(127);
        // A serial line: raw, no echo.
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        dup2(slave, 0);
        dup2(slave, 1);
        // As pppd does, keep the script's complaints off the terminal.
        int err = open("/run/isp-script.err", O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) {
            dup2(err, 2);
            close(err);
        }
        if (slave > 1)
            close(slave);
        signal(SIGTERM, SIG_DFL);
        execl("/bin/sh", "sh", "-c", connect.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    serve();
}
