// Writing the dial script, the resolver file and the options file: their
// bytes, their permission bits, what happens when a write fails, and what
// /bin/sh, chat and the C library's resolver make of them.
#include <gtest/gtest.h>  // before any X header: X defines None and Bool

#include "app/app.h"
#include "app_fixture.h"
#include "link/link.h"
#include "sandbox.h"
#include "settings/settings.h"
#include "system_files/system_files.h"
#include "settings/settings_ui.h"
#include "tempdir.h"

#include <Xm/TextF.h>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/magic.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <resolv.h>
#include <sys/inotify.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

struct Values {
    std::string phone, login, password, dir, domain;
    std::vector<std::string> servers;
    std::string device, speed;
};

void set_record(const Values &v)
{
    phone_number = v.phone;
    login_name = v.login;
    passwd = v.password;
    pppd_dir = v.dir;
    modem_init.clear();
    domain = v.domain;
    nameservers = v.servers;
    device_text = v.device;
    speed_text = v.speed;
}

const Values nasty = {
    "0'1$2`3\\4 5*6",
    "joe 'the' user",
    "a\\b^c\\\\d$e`f'g *h",
    "/usr/sbin",
    "example.org",
    {"192.0.2.1"},
    "/dev/cua1",
    "38400",
};

// The options file's last lines: pppd's messages into the dial log, and
// the put-back as the link's ip-down script.
std::string options_log()
{
    return "logfile \"" + file_dial_log + "\"\nip-down-script \"" + file_put_back_program +
           "\"\n";
}

const std::string options_tail =
    " crtscts modem\nnoipdefault\ndefaultroute\nreplacedefaultroute\nkdebug 2\nconnect /etc/ppp/chat\nlock\n";

struct Layout {
    const char *what;
    Values values;
    std::string chat_head;  // lines 1 to 5
    std::string resolv_conf;
    std::string options;
};

const std::string long_text = "123456789012345678901234567890123456789";  // 39

const Layout layouts[] = {
    {"empty values",
     {"", "", "", "", "", {}, "", ""},
     "#! /bin/sh\nPHONE=''\nUSER=''\nPASSWORD=''\n''/chat \\\n",
     "domain \nsearch \n",
     // No name server listed: the ISP's, and no hook of Debian's writes them.
     "  crtscts modem\nnoipdefault\ndefaultroute\nreplacedefaultroute\nkdebug 2\n"
     "connect /etc/ppp/chat\nusepeerdns\nunset USEPEERDNS\nlock\nuser \"\"\nremotename dialvane\n"},
    {"shell characters, three name servers",
     {"0'1$2`3\\4 5*6", "a \"b\" \\c", "*", "/usr/sbin/", "example.org",
      {"192.0.2.1", "192.0.2.10", "198.51.100.7"}, "/dev/cua1", "38400"},
     "#! /bin/sh\nPHONE='0'\\''1$2`3\\4 5*6'\nUSER='a \"b\" \\c'\nPASSWORD='*'\n"
     "'/usr/sbin/'/chat \\\n",
     "domain example.org\nsearch example.org\nnameserver 192.0.2.1\n"
     "nameserver 192.0.2.10\nnameserver 198.51.100.7\n",
     "/dev/cua1 38400 crtscts modem\nnoipdefault\ndefaultroute\nreplacedefaultroute\nkdebug 2\n"
     "connect /etc/ppp/chat\nlock\nuser \"a \\\"b\\\" \\\\c\"\nremotename dialvane\n"},
    {"line breaks dropped: no value adds a line",
     {"55\n5", "jo\r\ne", "pw\nTIMEOUT 1", "/usr/\nsbin", "evil.example\nnameserver 203.0.113.66",
      {"192.0.2.1\r\nnameserver 203.0.113.66"}, "/dev/cua1\n", "\r38400"},
     "#! /bin/sh\nPHONE='555'\nUSER='joe'\nPASSWORD='pwTIMEOUT 1'\n'/usr/sbin'/chat \\\n",
     "domain evil.examplenameserver 203.0.113.66\nsearch evil.examplenameserver 203.0.113.66\n"
     "nameserver 192.0.2.1nameserver 203.0.113.66\n",
     "/dev/cua1 38400" + options_tail + "user \"joe\"\nremotename dialvane\n"},
    {"long values, quote in the directory",
     {long_text, long_text + "x", long_text + "y", "/opt/it's/" + long_text,
      long_text + ".example", {long_text}, "/dev/" + long_text, long_text},
     "#! /bin/sh\nPHONE='" + long_text + "'\nUSER='" + long_text + "x'\nPASSWORD='" +
         long_text + "y'\n'/opt/it'\\''s/" + long_text + "'/chat \\\n",
     "domain " + long_text + ".example\nsearch " + long_text + ".example\nnameserver " +
         long_text + "\n",
     "/dev/" + long_text + " " + long_text + options_tail + "user \"" + long_text +
         "x\"\nremotename dialvane\n"},
};

std::string mode_of(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", st.st_mode & 07777);
    return buf;
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(Writer, LayoutsByteForByte)
{
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.what);
        TempDir dir;
        use_paths_in(dir);
        set_record(l.values);
        // After line 5 the dial script holds no phone number, login name or
        // password; the daemon folder names chat once more.
        const std::string chat = chat_file_text();
        EXPECT_EQ(chat.substr(0, l.chat_head.size()), l.chat_head);
        phone_number = "1";
        login_name = "other";
        passwd = "other";
        const std::string other = chat_file_text();
        EXPECT_EQ(chat.substr(l.chat_head.size()), other.substr(other.find("/chat \\\n") + 8));
        set_record(l.values);
        const std::string dir_line = l.chat_head.substr(l.chat_head.rfind('\n', l.chat_head.size() - 2) + 1);
        EXPECT_NE(chat.find("\nCHAT=" + dir_line.substr(0, dir_line.size() - 8) + "/chat\n"),
                  std::string::npos);
        EXPECT_EQ(resolv_conf_file_text(), l.resolv_conf);
        EXPECT_EQ(options_file_text(), l.options + options_log());
        // On disk the same bytes, written anew: nothing of the old content stays.
        write_file(file_chat, std::string(10000, 'x'));
        ASSERT_TRUE(write_system_files());
        EXPECT_EQ(read_file(file_chat), chat);
        // With no name server listed the resolver file waits for the ISP's.
        const bool servers = !l.values.servers.empty();
        EXPECT_EQ(read_file(file_resolv_conf), servers ? l.resolv_conf : "");
        EXPECT_EQ(read_file(file_options), l.options + options_log());
        // The program's own copies hold the same texts, root's alone.
        EXPECT_EQ(read_file(own_copy_path(file_resolv_conf)), l.resolv_conf);
        EXPECT_EQ(read_file(own_copy_path(file_options)), l.options + options_log());
        EXPECT_EQ(mode_of(own_copy_path(file_options)), "0600");
        std::vector<std::string> names{"chap-secrets", "chat", "chat.dialvane-orig", "options",
                                       "options.last", "pap-secrets"};
        if (servers)
            names.push_back("resolv.conf");
        names.insert(names.end(), {"resolv.conf.last", "written"});
        EXPECT_EQ(names_in(dir.path), names);
    }
}

TEST(Writer, NoSizeLimits)
{
    Values v = nasty;
    v.password = std::string(100000, 'p');
    v.servers.clear();
    for (int i = 0; i < 500; i++)
        v.servers.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    set_record(v);
    std::string text = resolv_conf_file_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 502);
    EXPECT_NE(text.find("\nnameserver 10.0.0.0\nnameserver 10.0.0.1\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 23), "\nnameserver 10.0.1.243\n");
    EXPECT_NE(chat_file_text().find("PASSWORD='" + v.password + "'\n"), std::string::npos);
}

// Whatever the file-creation mask and the old files' bits, the dial script
// is 0700 and the others 0644.
TEST(Writer, ExactPermissionBits)
{
    TempDir dir;
    use_paths_in(dir);
    set_record(nasty);
    for (mode_t mask : {022, 077, 000}) {
        SCOPED_TRACE(mask);
        for (const std::string &f : {file_chat, file_resolv_conf, file_options})
            write_file(f, "old", 0666);
        mode_t old_mask = umask(mask);
        bool ok = write_system_files();
        umask(old_mask);
        ASSERT_TRUE(ok);
        EXPECT_EQ(mode_of(file_chat), "0700");
        EXPECT_EQ(mode_of(file_resolv_conf), "0644");
        EXPECT_EQ(mode_of(file_options), "0644");
        std::remove(file_chat.c_str());
        std::remove(file_resolv_conf.c_str());
        std::remove(file_options.c_str());
    }
}

namespace {

// What pppd prints for a string option's value: a backslash before a
// backslash or a double quote, "\t" for a tab and "\xNN" for other control
// characters; a long value is followed by a line break.
std::string unprinted(const std::string &printed)
{
    std::string value;
    for (std::string::size_type i = 0; i < printed.size(); i++) {
        if (printed[i] != '\\' || i + 1 >= printed.size()) {
            value += printed[i];
        } else if (printed[i + 1] == 't') {
            value += '\t';
            i++;
        } else if (printed[i + 1] == 'x' && i + 3 < printed.size()) {
            value += static_cast<char>(std::stoi(printed.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            value += printed[++i];
        }
    }
    return value;
}

} // namespace

// A word of pppd's secrets and options files is read as pppd itself reads
// it: each text below is given to the real pppd (Debian's /usr/sbin/pppd,
// which shares its word reader between the two kinds of file) as the value
// of its "user" option in an options file, with a stand-in /dev/ppp in the
// sandbox so that it gets as far as printing its options ("dryrun").
TEST(PppdWords, ReadAsPppdReadsThem)
{
    const struct {
        const char *what;
        std::string text, word;
    } cases[] = {
        {"empty quotes after a word", "bob\"\"", "bob"},
        {"a quote inside a word", "\"bo\"b", "bob"},
        {"a quoted part and then more", "\"bob\"*", "bob*"},
        {"single quotes around double quotes and blanks", "'a \"b\" c'", "a \"b\" c"},
        {"escaped quote in double quotes", "\"a\\\"b\"", "a\"b"},
        {"escape in single quotes", "'a\\sb'", "a b"},
        {"escapes: hex, octal, blank, tab", "a\\x41\\101\\sz\\t", "aAA z\t"},
        {"three octal digits at most", "a\\1234", "aS4"},
        {"one hex digit", "a\\x4g", "a\x04g"},
        {"escaped backslash", "\\\\x", "\\x"},
        {"escaped letter", "\\q", "q"},
        {"escaped NUL ends the word", "bob\\0x", "bob"},
        {"a NUL byte ends the word", std::string("bob\0x", 5), "bob"},
        {"a comment sign ends the word", "ab#cd", "ab"},
        {"a comment sign in quotes", "\"a#b\"", "a#b"},
        {"an escaped comment sign", "a\\#b", "a#b"},
        {"a backslash before a line feed joins the lines", "a\\\nb", "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string::size_type at = 0, begin = 0;
        std::string word;
        bool newline = true;
        ASSERT_TRUE(read_word(c.text + "\n", at, word, newline, begin));
        EXPECT_EQ(word, c.word);
        EXPECT_FALSE(newline);
        EXPECT_EQ(begin, 0u);
    }

    const std::string why = sandbox_unavailable();
    if (!why.empty())
        GTEST_SKIP() << "pppd's own reading not checked: " << why;
    TempDir dir;
    std::string script = "rm -f /dev/ppp && : >/dev/ppp && : >/etc/ppp/options && for f in";
    for (size_t i = 0; i < std::size(cases); i++) {
        write_file(dir / std::to_string(i), "user " + cases[i].text + "\n", 0644);
        script += " " + std::to_string(i);
    }
    script += "; do echo \"=== $f\"; /usr/sbin/pppd file '" + dir.path +
              "'/$f pty 'sleep 1' dryrun 2>&1; done";
    Sandbox box;
    Finished ran = finish(box.start({"/bin/sh", "-c", script}), 60000);
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].what);
        std::string::size_type at = ran.out.find("=== " + std::to_string(i) + "\n");
        ASSERT_NE(at, std::string::npos) << ran.out;
        at = ran.out.find("\nuser ", at);
        std::string::size_type end = ran.out.find("\t\t# (from " + dir.path, at);
        ASSERT_NE(end, std::string::npos) << ran.out;
        std::string printed = ran.out.substr(at + 6, end - at - 6);
        if (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        EXPECT_EQ(unprinted(printed), cases[i].word) << "pppd printed: " << printed;
    }
}

// pppd's secrets files get the account's line, in pppd's quoting, in place
// of the first entry for the same login name and any server ("*"), however
// that entry was quoted; every other byte stays. The file becomes 0600 and
// keeps its owner and group; the machine's file is kept once.
TEST(Writer, SecretsAccountLine)
{
    const std::string debian_like = "# Secrets for authentication\n"
                                    "*\thostname\t\"\"\t*\n"
                                    "guest\thostname\t\"*\"\t-\n"
                                    "\n"
                                    "dialer * old\n"
                                    "dialer isp \"other\" # a server of its own\n"
                                    "\"dialer\"  *  \"old2\"\n"
                                    "# OUTBOUND, no line end";
    const std::string odd = "joe \"the\" user\\";
    struct Case {
        const char *what;
        std::string login, password;
        std::optional<std::string> old;  // none: no file there
        std::string expected;
    } cases[] = {
        {"no file", "dialer", "it's open", std::nullopt, "\"dialer\"\t*\t\"it's open\"\n"},
        {"first entry of the account replaced; line end added at the end", "dialer", "it's open",
         debian_like,
         "# Secrets for authentication\n*\thostname\t\"\"\t*\nguest\thostname\t\"*\"\t-\n\n"
         "\"dialer\"\t*\t\"it's open\"\n"
         "dialer isp \"other\" # a server of its own\n\"dialer\"  *  \"old2\"\n"
         "# OUTBOUND, no line end"},
        {"single quotes, escapes, addresses and a comment", odd, "p\\\"w 'x' #y",
         "a * b\n'joe \"the\" user\\\\' * secret 10.0.0.2 # old\nz * c\n",
         "a * b\n\"joe \\\"the\\\" user\\\\\"\t*\t\"p\\\\\\\"w 'x' #y\"\nz * c\n"},
        {"escaped blanks and quotes in an unquoted word", odd, "pw",
         "joe\\ \\\"the\\\"\\ user\\\\\t*\tx\n",
         "\"joe \\\"the\\\" user\\\\\"\t*\t\"pw\"\n"},
        // pppd's hard cases: quotes inside a word open a quoted part, a NUL
        // ends the word, an entry needs its secret on its line.
        {"empty quotes after the login name", "bob", "new", "bob\"\" * \"old\" *\nz * c\n",
         "\"bob\"\t*\t\"new\"\nz * c\n"},
        {"a quote inside the login name", "bob", "new", "\"bo\"b * old\n", "\"bob\"\t*\t\"new\"\n"},
        {"an escaped NUL ends the login name", "bob", "new", "bob\\0x * old\n",
         "\"bob\"\t*\t\"new\"\n"},
        {"a quoted part and a star: client bob*, server other", "bob", "new",
         "\"bob\"* other \"theirs\"\n", "\"bob\"* other \"theirs\"\n\"bob\"\t*\t\"new\"\n"},
        {"an entry without its secret is none", "bob", "new", "bob * # none\nbob * old\n",
         "bob * # none\n\"bob\"\t*\t\"new\"\n"},
        {"no line feed at the end: added once", "bob", "new", "x * y", "x * y\n\"bob\"\t*\t\"new\"\n"},
        {"another server, another login, a line joined by a backslash: added after a line end",
         odd, "pw",
         "\"joe \\\"the\\\" user\\\\\" isp x\njoe * x\nx \\\n\"joe \\\"the\\\" user\\\\\" * y",
         "\"joe \\\"the\\\" user\\\\\" isp x\njoe * x\nx \\\n\"joe \\\"the\\\" user\\\\\" * y\n"
         "\"joe \\\"the\\\" user\\\\\"\t*\t\"pw\"\n"},
    };
    auto owner = [](const std::string &path) {
        struct stat st{};
        lstat(path.c_str(), &st);
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        use_paths_in(dir);
        set_record(nasty);
        login_name = c.login;
        passwd = c.password;
        for (const std::string &path : {pap_secrets_path(), chap_secrets_path()}) {
            if (!c.old)
                continue;
            write_file(path, *c.old, 0644);
            ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
        }
        ASSERT_TRUE(write_system_files());
        for (const std::string &path : {pap_secrets_path(), chap_secrets_path()}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(read_file(path), c.expected);
            EXPECT_EQ(mode_of(path) + " " + owner(path), c.old ? "0600 1234:5678" : "0600 0:0");
            const std::string kept = path + ".dialvane-orig";
            EXPECT_EQ(file_exists(kept) ? read_file(kept) + " " + mode_of(kept) : "none",
                      c.old ? *c.old + " 0644" : "none");
        }
        // The next Connect replaces the program's own line; the kept file stays.
        passwd = "next";
        ASSERT_TRUE(write_system_files());
        std::string::size_type line = c.expected.find("\t*\t\"");
        EXPECT_EQ(read_file(pap_secrets_path()),
                  c.expected.substr(0, line) + "\t*\t\"next\"\n" +
                      c.expected.substr(c.expected.find('\n', line) + 1));
        EXPECT_EQ(file_exists(pap_secrets_path() + ".dialvane-orig"), c.old.has_value());
    }
}

namespace {

// The wait status of our child pid; after 20 s its process group is killed.
int wait_for_status(pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

} // namespace

// Before the first replacement the machine's own file, or link, is kept as
// NAME.dialvane-orig with its bits, owner and group; later writes leave the
// kept copies alone. A replaced file keeps its owner and group, but the dial
// script (root runs it, the password is in it) is always root's.
TEST(Writer, KeepsWhatTheMachineHad)
{
    TempDir dir;
    use_paths_in(dir);
    write_file(file_chat, "the machine's chat\n", 0640);
    ASSERT_EQ(chown(file_chat.c_str(), 1234, 5678), 0);
    write_file(file_options, "the machine's options\n", 0644);
    ASSERT_EQ(chown(file_options.c_str(), 1234, 5678), 0);
    ASSERT_EQ(symlink("../run/resolv.conf", file_resolv_conf.c_str()), 0);
    ASSERT_EQ(lchown(file_resolv_conf.c_str(), 4321, 8765), 0);
    auto owner = [](const std::string &path) {
        struct stat st{};
        lstat(path.c_str(), &st);
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    };
    const std::string kept_chat = file_chat + ".dialvane-orig",
                      kept_resolv = file_resolv_conf + ".dialvane-orig";
    for (const char *number : {"5551234", "5559876"}) {
        SCOPED_TRACE(number);
        set_record(nasty);
        phone_number = number;
        ASSERT_TRUE(write_system_files());
        EXPECT_EQ(read_file(file_chat), chat_file_text());
        EXPECT_EQ(mode_of(file_chat) + " " + owner(file_chat), "0700 0:0");
        EXPECT_EQ(mode_of(file_options) + " " + owner(file_options), "0644 1234:5678");
        EXPECT_EQ(read_file(kept_chat), "the machine's chat\n");
        EXPECT_EQ(mode_of(kept_chat) + " " + owner(kept_chat), "0640 1234:5678");
        char target[64] = "";
        EXPECT_GT(readlink(kept_resolv.c_str(), target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "../run/resolv.conf");
        EXPECT_EQ(owner(kept_resolv), "4321:8765");
        EXPECT_EQ(read_file(file_resolv_conf), resolv_conf_file_text());
        EXPECT_EQ(names_in(dir.path),
                  (std::vector<std::string>{"chap-secrets", "chat", "chat.dialvane-orig", "options",
                                            "options.dialvane-orig", "options.last", "pap-secrets",
                                            "resolv.conf", "resolv.conf.dialvane-orig",
                                            "resolv.conf.last", "written"}));
    }

    // Where the machine had no file, the program's own earlier file is not
    // taken for the machine's.
    TempDir none;
    use_paths_in(none);
    for (const Layout &l : {layouts[1], layouts[0], layouts[1]}) {
        set_record(l.values);
        ASSERT_TRUE(write_system_files());
    }
    EXPECT_EQ(names_in(none.path),
              (std::vector<std::string>{"chap-secrets", "chat", "options", "options.last",
                                        "pap-secrets", "resolv.conf", "resolv.conf.last",
                                        "written"}));
    // The record: per file the SHA-256 of its bytes (as sha256sum says),
    // whether the machine's file was kept, and for a secrets file the
    // SHA-256 of each account line it holds (the line of each login here,
    // added at the end); root's alone, and no password in it.
    std::string record = read_file(file_written);
    EXPECT_EQ(mode_of(file_written), "0600");
    EXPECT_EQ(record.find(passwd), std::string::npos) << record;
    // The first 64 characters that command prints.
    auto sum_of = [](const std::string &command) {
        FILE *p = popen(command.c_str(), "r");
        char buf[4096] = "";
        if (p && !std::fgets(buf, sizeof buf, p))
            buf[0] = '\0';
        if (p)
            pclose(p);
        return std::string(buf).substr(0, 64);
    };
    const std::string line_sums =
        sum_of("printf '%s' " + shell_quote(secrets_file_text("")) + " | sha256sum") + "," +
        sum_of("sed -n 2p " + shell_quote(pap_secrets_path()) + " | sha256sum");
    for (const std::string &f :
         {file_chat, file_resolv_conf, file_options, pap_secrets_path(), chap_secrets_path()}) {
        SCOPED_TRACE(f);
        const bool secrets = f == pap_secrets_path() || f == chap_secrets_path();
        EXPECT_NE(record.find("\n" + sum_of("sha256sum " + shell_quote(f)) + " none " +
                              (secrets ? line_sums : "-") + " " + f + "\n"),
                  std::string::npos)
            << record;
    }
    EXPECT_EQ(record.find(" kept "), std::string::npos) << record;

    // A file the program wrote stays its own, whatever was changed in it:
    // it is never taken for the machine's, and the record says "none" on.
    write_file(file_resolv_conf, "domain example.net\nsearch example.net\nnameserver 192.0.2.9\n", 0644);
    ASSERT_TRUE(write_system_files());
    EXPECT_FALSE(file_exists(file_resolv_conf + ".dialvane-orig"));
    EXPECT_NE(read_file(file_written).find(" none - " + file_resolv_conf + "\n"), std::string::npos);
    // Once kept, always kept: the copy removed by hand, the record still
    // says the machine had a file there.
    use_paths_in(dir);
    ASSERT_EQ(unlink((file_chat + ".dialvane-orig").c_str()), 0);
    ASSERT_TRUE(write_system_files());
    EXPECT_FALSE(file_exists(file_chat + ".dialvane-orig"));
    EXPECT_NE(read_file(file_written).find(" kept - " + file_chat + "\n"), std::string::npos);
    // Its line dropped (the file put back), the file there is the
    // machine's again, and kept at the next write.
    ASSERT_TRUE(forget_written(file_resolv_conf));
    EXPECT_EQ(read_file(file_written).find(file_resolv_conf + "\n"), std::string::npos);
    write_file(file_resolv_conf, "nameserver 192.0.2.9\n", 0644);
    ASSERT_EQ(unlink((file_resolv_conf + ".dialvane-orig").c_str()), 0);
    ASSERT_TRUE(write_system_files());
    EXPECT_EQ(read_file(file_resolv_conf + ".dialvane-orig"), "nameserver 192.0.2.9\n");
}

// One writer at a time: while another instance holds the lock, a Connect's
// write waits for it, and gives up, naming why, after the bounded wait;
// nothing is written meanwhile.
TEST(Writer, OneWriterAtATime)
{
    TempDir dir;
    use_paths_in(dir);
    set_record(nasty);
    int held = -1;
    ASSERT_TRUE(lock_system_files(held));
    for (int wait_ms : {60000, 300}) {
        SCOPED_TRACE(wait_ms);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Another instance: the lock's descriptor is not its own.
            close(held);
            dup2(err[1], 2);
            system_files_lock_wait_ms = wait_ms;
            _exit(write_system_files() ? 0 : 1);
        }
        close(err[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms == 300 ? 0 : 500));
        EXPECT_FALSE(file_exists(file_chat));
        EXPECT_FALSE(file_exists(file_written));
        if (wait_ms != 300)
            unlock_system_files(held);
        int status = wait_for_status(pid);
        char buf[256] = "";
        ssize_t n = read(err[0], buf, sizeof buf - 1);
        close(err[0]);
        const std::string said(buf, n > 0 ? static_cast<size_t>(n) : 0);
        if (wait_ms != 300) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;
            EXPECT_EQ(read_file(file_chat), chat_file_text());
            // Held again for the bounded wait.
            ASSERT_EQ(unlink(file_chat.c_str()), 0);
            ASSERT_EQ(unlink(file_written.c_str()), 0);
            ASSERT_TRUE(lock_system_files(held));
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(said, dir.path + ": another Dialvane is writing the system files\n");
            EXPECT_FALSE(file_exists(file_chat));
        }
    }
    unlock_system_files(held);
}

// A signal that ends the program, whichever, during the write ends it only
// once the file is complete: no temporary file (it would hold the password)
// is left.
TEST(Writer, EndingSignalLeavesNoTemporaryFile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS,
                    SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        use_paths_in(dir);
        set_record(nasty);
        passwd = std::string(4 << 20, 'p');  // a write long enough to be hit
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            signal(sig, SIG_DFL);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            write_system_files();
            for (;;)
                pause();
        }
        // The signal goes as soon as the dial script's new file exists.
        alignas(inotify_event) char buf[4096];
        bool hit = false;
        while (!hit) {
            ssize_t n = read(watch, buf, sizeof buf);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                auto *e = reinterpret_cast<inotify_event *>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                hit = hit || (e->len > 0 && std::string(e->name).rfind(".chat.", 0) == 0);
            }
        }
        kill(pid, sig);
        close(watch);
        int status = wait_for_status(pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        for (const std::string &name : names_in(dir.path))
            EXPECT_NE(name[0], '.') << name << " was left behind";
        EXPECT_EQ(read_file(file_chat).size(), chat_file_text().size());
    }
}

// The new dial script holds the password from its first byte: no moment of
// its life gives others any right to it, whatever the creation mask.
TEST(Writer, DialScriptNeverOpenToOthers)
{
    TempDir dir;
    use_paths_in(dir);
    set_record(nasty);
    passwd = std::string(8 << 20, 'p');  // a write long enough to be watched
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path.c_str(), IN_CREATE), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> seen;  // the modes of the dial script's new file, as stat saw them
    std::thread watcher([&] {
        alignas(inotify_event) char buf[4096];
        while (!done) {
            pollfd p = {watch, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            ssize_t n = read(watch, buf, sizeof buf);
            for (ssize_t at = 0; n > 0 && at < n;) {
                auto *e = reinterpret_cast<inotify_event *>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0 || std::string(e->name).rfind(".chat", 0) != 0)
                    continue;
                for (;;) {
                    std::string mode = mode_of(dir / e->name);
                    if (mode == "missing")
                        break;
                    if (seen.empty() || seen.back() != mode)
                        seen.push_back(mode);
                }
            }
        }
    });
    mode_t old_mask = umask(0);
    bool ok = write_system_files();
    umask(old_mask);
    done = true;
    watcher.join();
    close(watch);
    ASSERT_TRUE(ok);
    ASSERT_FALSE(seen.empty()) << "the new file was never seen";
    for (const std::string &mode : seen)
        EXPECT_TRUE(mode == "0600" || mode == "0700") << mode;
    EXPECT_EQ(mode_of(file_chat), "0700");
}

namespace {

// Runs body in a forked child with a mount namespace of its own, so that it
// can mount small or read-only file systems that vanish with it. What the
// child prints is collected; before it ends, the child copies the folders
// named in keep (file contents and modes, "<dir>" for folders) into
// after/<index>, which outlives its mounts.
struct ChildRun {
    int status = -1;
    std::string out, err;
};

ChildRun run_in_namespace(const std::function<void()> &prepare, const std::function<int()> &body,
                          const std::vector<std::string> &keep, const std::string &after)
{
    int out[2], err[2];
    if (pipe(out) || pipe(err))
        throw std::runtime_error("pipe");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(out[0]);
        close(err[0]);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(120);
        prepare();
        dup2(out[1], 1);
        dup2(err[1], 2);
        int status = body();
        std::fflush(stdout);
        for (size_t i = 0; i < keep.size(); i++) {
            std::string copy = after + "/" + std::to_string(i);
            mkdir(copy.c_str(), 0755);
            for (const std::string &name : names_in(keep[i])) {
                std::string from = keep[i] + "/" + name;
                struct stat st;
                lstat(from.c_str(), &st);
                if (S_ISDIR(st.st_mode))
                    write_file(copy + "/" + name, "<dir>" + read_file(from + "/inside"), 0600);
                else
                    write_file(copy + "/" + name, read_file(from), st.st_mode & 07777);
            }
        }
        _exit(status);
    }
    close(out[1]);
    close(err[1]);
    ChildRun run;
    std::string *dest[2] = {&run.out, &run.err};
    int fds[2] = {out[0], err[0]};
    for (int i = 0; i < 2; i++) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[i], buf, sizeof buf)) > 0)
            dest[i]->append(buf, static_cast<size_t>(n));
        close(fds[i]);
    }
    waitpid(pid, &run.status, 0);
    return run;
}

void must(bool ok, const char *what)
{
    if (!ok) {
        std::perror(what);
        _exit(121);
    }
}

void mount_tmpfs(const std::string &at, const std::string &options)
{
    must(mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0, "mount tmpfs");
}

void make_read_only(const std::string &at)
{
    must(mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
         "remount read-only");
}

// Fills the file system of folder until no byte more fits.
void fill(const std::string &folder)
{
    int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    must(fd >= 0, "filler");
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
}

struct FailureCase {
    const char *what;
    std::string chat_at, resolv_at, options_at;  // relative to the test folder
    std::function<void(const TempDir &)> prepare;  // mounts, runs in the child
    // What stands after the write: "new", "old", or "<dir>...".
    const char *chat_after, *resolv_after, *options_after;
    std::string failed;                      // the path in the error line; "" for success
    std::string message;                     // strerror of the failure
    std::vector<std::string> kept;           // the files kept as NAME.dialvane-orig
    // The secrets files beside the options file, in ppp/.
    const char *pap_after = "old", *chap_after = "old";
    int servers = 0;                         // name servers added to the record
    std::vector<std::string> laid_out = {};  // further names the case puts there
};

} // namespace

// A failed write prints "open failed." and one "path: message" line, leaves
// the file it failed on as it was and writes no further one; files already
// replaced stay replaced, and no temporary file is left behind. Where the
// folder refuses the new file or the rename, the file is written in place.
TEST(Writer, FailuresLeaveOldFiles)
{
    auto tmpfs_on = [](const std::string &sub, const std::string &options, bool read_only,
                       bool full) {
        return [=](const TempDir &d) {
            std::string at = d / sub;
            std::string keep = d / ("seed_" + sub);
            mount_tmpfs(at, options);
            for (const std::string &name : names_in(keep))
                write_file(at + "/" + name, read_file(keep + "/" + name), 0644);
            if (full)
                fill(at);
            if (read_only)
                make_read_only(at);
        };
    };
    // The resolver file as container engines provide it: a file of the
    // storage folder mounted over the path, which cannot be renamed over.
    auto mounted_over = [](const TempDir &d) {
        must(mount((d / "store/resolv.conf").c_str(), (d / "etc/resolv.conf").c_str(), nullptr,
                   MS_BIND, nullptr) == 0,
             "bind mount");
    };
    auto full_store_mounted_over = [=](const TempDir &d) {
        tmpfs_on("store", "size=64k", false, false)(d);
        write_file(d / "store/resolv.conf", "old text\n\xff\netc/resolv.conf", 0644);
        fill(d / "store");
        mounted_over(d);
    };
    auto folder_for_kept_options = [](const TempDir &d) {
        must(mkdir((d / "ppp/options.dialvane-orig").c_str(), 0755) == 0, "mkdir");
        write_file(d / "ppp/options.dialvane-orig/inside", "inside");
    };
    // A read-only folder whose resolver file is a link into writable storage.
    auto linked_from_read_only = [=](const TempDir &d) {
        tmpfs_on("etc", "size=1m", false, false)(d);
        must(unlink((d / "etc/resolv.conf").c_str()) == 0 &&
                 symlink((d / "store/resolv.conf").c_str(), (d / "etc/resolv.conf").c_str()) == 0,
             "link");
        make_read_only(d / "etc");
    };
    const FailureCase cases[] = {
        {"dial-script folder missing", "gone/chat", "etc/resolv.conf", "ppp/options",
         [](const TempDir &) {}, "missing", "old", "old", "gone/chat",
         "No such file or directory", {}},
        {"resolver folder read-only", "ppp/chat", "etc/resolv.conf", "ppp/options",
         tmpfs_on("etc", "size=1m", true, false), "new", "old", "old", "etc/resolv.conf",
         "Read-only file system", {"ppp/chat"}},
        {"options file replaced by a folder", "ppp/chat", "etc/resolv.conf", "ppp/options_dir",
         [](const TempDir &) {}, "new", "new", "<dir>inside", "ppp/options_dir",
         "Is a directory", {"ppp/chat", "etc/resolv.conf"}},
        {"disk full", "ppp/chat", "etc/resolv.conf", "ppp/options",
         tmpfs_on("ppp", "size=64k", false, true), "old", "old", "old", "ppp/chat.dialvane-orig",
         "No space left on device", {}},
        {"disk full after the dial script", "etc/chat", "ppp/resolv.conf", "ppp/options",
         tmpfs_on("ppp", "size=64k", false, true), "new", "old", "old",
         "ppp/resolv.conf.dialvane-orig", "No space left on device", {"etc/chat"}},
        {"resolver file mounted over the path: written in place", "ppp/chat",
         "etc/resolv.conf", "ppp/options", mounted_over, "new", "new", "new", "", "",
         {"ppp/chat", "etc/resolv.conf", "ppp/options", "ppp/pap-secrets", "ppp/chap-secrets"},
         "new", "new"},
        {"read-only folder, link to writable storage: written in place", "ppp/chat",
         "etc/resolv.conf", "ppp/options", linked_from_read_only, "new", "new", "new", "", "",
         {"ppp/chat", "ppp/options", "ppp/pap-secrets", "ppp/chap-secrets"}, "new", "new"},
        {"PAP secrets file replaced by a folder: its lines cannot be read", "ppp/chat",
         "etc/resolv.conf", "ppp/options",
         [](const TempDir &d) {
             must(unlink((d / "ppp/pap-secrets").c_str()) == 0 &&
                      mkdir((d / "ppp/pap-secrets").c_str(), 0700) == 0,
                  "folder");
             write_file(d / "ppp/pap-secrets/inside", "inside");
         },
         "new", "new", "new", "ppp/pap-secrets", "Is a directory",
         {"ppp/chat", "etc/resolv.conf", "ppp/options"}, "<dir>inside", "old"},
        // Written in place, a text longer than the old one on a full disk:
        // the old one stays whole.
        {"resolver file mounted over the path, on a full disk", "ppp/chat", "etc/resolv.conf",
         "ppp/options", full_store_mounted_over, "new", "old", "old", "etc/resolv.conf",
         "No space left on device", {"ppp/chat", "etc/resolv.conf"}, "old", "old", 400},
        // The record is written before the file it describes: where it
        // cannot be, no system file is touched, and no copy is left.
        {"a folder at the record's path", "ppp/chat", "etc/resolv.conf", "ppp/options",
         [](const TempDir &d) {
             must(mkdir((d / "rec/written").c_str(), 0700) == 0, "mkdir");
         },
         "old", "old", "old", "rec/written", "Is a directory", {}},
        {"the record's disk full", "ppp/chat", "etc/resolv.conf", "ppp/options",
         [](const TempDir &d) {
             mount_tmpfs(d / "rec", "size=64k,mode=0700");
             fill(d / "rec");
         },
         "old", "old", "old", "rec/written", "No space left on device", {}},
        {"a record that is not root's", "ppp/chat", "etc/resolv.conf", "ppp/options",
         [](const TempDir &d) {
             write_file(d / "rec/written", "", 0600);
             must(chown((d / "rec/written").c_str(), 1000, 0) == 0, "chown");
         },
         "old", "old", "old", "rec/written", "not root's alone: refused", {}},
        {"a folder where the options file's copy goes", "ppp/chat", "etc/resolv.conf",
         "ppp/options", folder_for_kept_options, "new", "new", "old",
         "ppp/options.dialvane-orig", "Is a directory", {"ppp/chat", "etc/resolv.conf"}, "old",
         "old", 0, {"ppp/options.dialvane-orig"}},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        // The old files, kept aside too for the folders that get a mount.
        for (const char *sub : {"etc", "ppp", "seed_etc", "seed_ppp", "store", "after"})
            mkdir((d / sub).c_str(), 0755);
        mkdir((d / "rec").c_str(), 0700);
        const std::string old_text = "old text\n\xff\n";
        write_file(d / "store/resolv.conf", old_text + "etc/resolv.conf", 0644);
        for (const std::string &rel : {c.chat_at, c.resolv_at, c.options_at,
                                       std::string("ppp/pap-secrets"),
                                       std::string("ppp/chap-secrets")}) {
            if (rel.rfind("gone/", 0) == 0)
                continue;
            if (rel == "ppp/options_dir") {
                mkdir((d / rel).c_str(), 0755);
                write_file(d / rel + "/inside", "inside");
                continue;
            }
            write_file(d / rel, old_text + rel, 0644);
            write_file(d / ("seed_" + rel), old_text + rel, 0644);
        }
        file_chat = d / c.chat_at;
        file_written = d / "rec/written";
        file_resolv_conf = d / c.resolv_at;
        file_options = d / c.options_at;
        set_record(nasty);
        for (int i = 0; i < c.servers; i++)
            nameservers.push_back("192.0.2." + std::to_string(i));
        std::string new_chat = chat_file_text(), new_resolv = resolv_conf_file_text(),
                    new_options = options_file_text(),
                    new_pap = secrets_file_text(old_text + "ppp/pap-secrets"),
                    new_chap = secrets_file_text(old_text + "ppp/chap-secrets");
        ChildRun run = run_in_namespace(
            [&] { c.prepare(d); }, [] { return write_system_files() ? 0 : 1; },
            {d / "etc", d / "ppp"}, d / "after");
        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        if (c.failed.empty()) {
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
            // The storage behind the path holds the new text.
            EXPECT_EQ(read_file(d / "store/resolv.conf"), new_resolv);

        } else {
            EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
            EXPECT_EQ(run.out, "open failed.");
            EXPECT_EQ(run.err, d / c.failed + ": " + c.message + "\n");
        }

        auto after = [&](const std::string &rel) {
            std::string folder = rel.substr(0, rel.find('/'));
            std::string copy = d / ("after/" + std::string(folder == "etc" ? "0" : "1")) + "/" +
                               rel.substr(rel.find('/') + 1);
            return file_exists(copy) ? read_file(copy) : std::string("missing");
        };
        auto expect_state = [&](const std::string &rel, const std::string &state,
                                const std::string &new_text) {
            SCOPED_TRACE(rel);
            if (state == "new") {
                EXPECT_EQ(after(rel), new_text);
            } else if (state == "old") {
                EXPECT_EQ(after(rel), old_text + rel);
            } else if (rel.rfind("gone/", 0) != 0) {
                EXPECT_EQ(after(rel), state);
            }
        };
        expect_state(c.chat_at, c.chat_after, new_chat);
        expect_state(c.resolv_at, c.resolv_after, new_resolv);
        expect_state(c.options_at, c.options_after, new_options);
        expect_state("ppp/pap-secrets", c.pap_after, new_pap);
        expect_state("ppp/chap-secrets", c.chap_after, new_chap);
        // The machine's files, kept once as they were.
        for (const std::string &rel : c.kept)
            EXPECT_EQ(after(rel + ".dialvane-orig"), old_text + rel);
        // No temporary file anywhere, no kept copy but those: only the files
        // the case laid out.
        for (const char *copy : {"after/0", "after/1"})
            for (const std::string &name : names_in(d / copy)) {
                std::string rel = std::string(copy[6] == '0' ? "etc/" : "ppp/") + name;
                bool kept = std::count(c.kept.begin(), c.kept.end(),
                                       rel.substr(0, rel.size() - 14)) == 1 &&
                            name.size() > 14 && name.substr(name.size() - 14) == ".dialvane-orig";
                bool laid_out = std::count(c.laid_out.begin(), c.laid_out.end(), rel) == 1;
                EXPECT_TRUE(name == "chat" || name == "resolv.conf" || name == "options" ||
                            name == "options_dir" || name == "filler" || name == "pap-secrets" ||
                            name == "chap-secrets" || kept || laid_out)
                    << copy << "/" << name;
            }
    }
}

// Connect's first half takes the two fields into the record and writes the
// files; when a file cannot be written the program ends with status 1, and
// first gives the machine its resolver and options files back: a system
// file refused, or the program's own copy of the values after the system
// files were written (a full /var).
TEST(CreateFiles, FieldsIntoFilesAndStatusOneOnFailure)
{
    const struct {
        const char *what;
        std::function<void(const TempDir &)> refuse;
    } failures[] = {
        {"the dial script refused",
         [](const TempDir &dir) { file_chat = dir / "no-such-folder/chat"; }},
        {"the own copy refused after the write",
         [](const TempDir &) {
             must(mkdir(own_copy_path(file_options).c_str(), 0700) == 0, "mkdir");
             must(unlink(own_copy_path(file_options).c_str()) != 0, "a folder");
         }},
    };
    TempDir app_dir;
    start_app_for_test(app_dir);
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.what);
        TempDir dir;
        use_paths_in(dir);
        set_record(nasty);
        const std::string machine_resolv = "# the machine's\nnameserver 192.0.2.99\n";
        const std::string machine_options = "# the machine's\nlock\n";
        write_file(file_resolv_conf, machine_resolv, 0644);
        write_file(file_options, machine_options, 0644);
        XmTextFieldSetString(phone_number_w, const_cast<char *>("555 0'1"));
        XmTextFieldSetString(login_name_w, const_cast<char *>("user\\name"));
        create_files();
        EXPECT_EQ(phone_number, "555 0'1");
        EXPECT_EQ(login_name, "user\\name");
        std::string chat = read_file(file_chat);
        EXPECT_EQ(chat.substr(0, chat.find("PASSWORD=")),
                  "#! /bin/sh\nPHONE='555 0'\\''1'\nUSER='user\\name'\n");
        EXPECT_NE(read_file(file_options), machine_options);

        unlink(own_copy_path(file_options).c_str());
        failure.refuse(dir);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            create_files();
            _exit(0);
        }
        close(out[1]);
        std::string printed;
        char buf[256];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            printed.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(printed, "open failed.");
        EXPECT_EQ(read_file(file_resolv_conf), machine_resolv);
        EXPECT_EQ(read_file(file_options), machine_options);
        EXPECT_FALSE(file_exists(file_options + ".dialvane-orig"));
    }
}

// /bin/sh gives the variables of lines 2 to 4 exactly the typed bytes.
TEST(DialScript, ShellTakesValuesLiterally)
{
    TempDir dir;
    use_paths_in(dir);
    const Values sets[] = {
        nasty,
        {"$(echo no)", "`echo no`", "$HOME ~ * ? [a] \"q\" \\n \xff\t!", "/bin", "", {}, "", ""},
        {"", "'", "''\\''", "/", "", {}, "", ""},
    };
    for (const Values &v : sets) {
        set_record(v);
        std::string text = chat_file_text();
        std::string first4;
        for (int lines = 0, i = 0; lines < 4; i++) {
            first4 += text[i];
            if (text[i] == '\n')
                lines++;
        }
        write_file(file_chat, first4 + "printf '%s\\0' \"$PHONE\" \"$USER\" \"$PASSWORD\"\n", 0700);
        FILE *p = popen(("/bin/sh " + file_chat).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string got;
        int c;
        while ((c = std::fgetc(p)) != EOF)
            got += static_cast<char>(c);
        EXPECT_EQ(pclose(p), 0);
        EXPECT_EQ(got, v.phone + '\0' + v.login + '\0' + v.password + '\0');
    }
}

// chat is started with no value among its arguments and reads its script
// from the here-document; a value of a kilobyte stands whole on one line of
// it, within the line length that chat reads (1023 bytes).
TEST(DialScript, ChatReadsLongValuesWholeFromItsScript)
{
    TempDir dir;
    use_paths_in(dir);
    mkdir((dir / "bin").c_str(), 0755);
    // A chat that shows its arguments and its script, and ends with the
    // next status of a list: the modem answers, CONNECT. The line (here
    // /dev/null) then ends at once: a hang-up after CONNECT.
    write_file(dir / "bin/statuses", "0 0\n");
    write_file(dir / "bin/chat",
               "#!/bin/sh\nprintf '%s\\n' \"$@\"\ncat \"$5\"\n"
               "set -- $(cat \"${0%/chat}/statuses\")\nst=$1; shift\n"
               "echo \"$@\" >\"${0%/chat}/statuses\"\nexit $st\n",
               0755);
    set_record(nasty);
    pppd_dir = dir / "bin";
    phone_number = std::string(1000, '5') + "\"\\";
    ASSERT_TRUE(write_system_files());
    FILE *p = popen(("/bin/sh " + file_chat + " </dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines(1);
    int c;
    while ((c = std::fgetc(p)) != EOF) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(c);
    }
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 8) << status;
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"-v", "-s", "-S", "-f", "/proc/self/fd/3"}));
    const std::string dial_line = "\"ATDT" + std::string(1000, '5') + "\\\"\\\\\"";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dial_line), 1);
    EXPECT_LT(dial_line.size(), 1024u);
}

// The whole dial script, lines 1 to 5 with values that need quoting and the
// rest as the program writes it, is shell that /bin/sh reads and that
// shellcheck finds nothing to say about (but that the values' "$" and
// backquotes, in single quotes, stay as they are: they are meant to).
TEST(DialScript, ShellAndShellcheckFindNoFault)
{
    TempDir dir;
    use_paths_in(dir);
    set_record(nasty);
    modem_init = "AT&F \"x\" $y `z`";
    ASSERT_TRUE(write_system_files());
    for (const std::string check : {"sh -n ", "shellcheck --shell=sh --severity=style --exclude=SC2016 "}) {
        FILE *p = popen((check + file_chat + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        int c;
        while ((c = std::fgetc(p)) != EOF)
            said += static_cast<char>(c);
        const int status = pclose(p);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << check << status << "\n" << said;
        EXPECT_EQ(said, "") << check;
    }
}

namespace {

// Reads from the modem side of the pseudo-terminal up to the next carriage
// return, for at most ms. False on time-out or end.
bool read_sent(int master, std::string &sent, int ms)
{
    sent.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0)
            return false;
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char c;
        ssize_t n = read(master, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\r')
            return true;
        sent += c;
    }
}

void say(int master, const std::string &text)
{
    ssize_t n = write(master, text.data(), text.size());
    (void)n;
}

std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}


// The processes, other than this one, whose argument list holds secret.
std::vector<std::string> cmdlines_holding(const std::string &secret)
{
    std::vector<std::string> found;
    for (const std::string &name : names_in("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            name == std::to_string(getpid()))
            continue;
        std::string cmdline = read_file("/proc/" + name + "/cmdline");
        if (cmdline.find(secret) != std::string::npos)
            found.push_back(name + " " + cmdline);
    }
    return found;
}

std::string without_line_breaks(std::string s)
{
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }),
            s.end());
    return s;
}

} // namespace

// The whole dial script runs the real chat on a pseudo-terminal; the test
// plays the modem and a usual login server and records what arrives. While
// it runs, no process shows the password among its arguments.
TEST(DialScript, ChatSendsValuesExactly)
{
    TempDir dir;
    use_paths_in(dir);
    // Every byte but NUL, line feed and carriage return, in four parts: the
    // phone number goes through chat, which sends about a hundred bytes a
    // second.
    std::string bytes[4];
    for (int c = 1; c < 256; c++)
        if (c != '\n' && c != '\r')
            bytes[c / 64] += static_cast<char>(c);
    const Values sets[] = {
        nasty,
        {"@5", "EOT", "BREAK", "/usr/sbin", "", {}, "", ""},
        {"", "@/etc/hostname", "x\xff\\c^M\\", "/usr/sbin/", "", {}, "", ""},
        {"*70,0w555", "-u", "''", "/usr/sbin", "", {}, "", ""},
        {"1", "\"\"", "\\N\\K\\d\\q\\T\\101 ABORT", "/usr/sbin", "", {}, "", ""},
        // What chat's script file would take for its own: quotes of both
        // kinds, an escaped quote, a comment sign, blanks and tabs.
        {"#1\"2", "\" 'x' \"", "\"pass\\\"word' \t#x\\042\"", "/usr/sbin", "", {}, "", ""},
        // Line breaks go: they would add lines to the script.
        {"555\n1234", "jo\re", "pass\nTIMEOUT 1\r\nword", "/usr/sbin", "", {}, "", ""},
        // Every byte, and the most escaped long value.
        {std::string(255, '"'), bytes[0], bytes[1], "/usr/sbin", "", {}, "", ""},
        {"1", bytes[2], bytes[3], "/usr/sbin", "", {}, "", ""},
    };
    for (const Values &v : sets) {
        SCOPED_TRACE(v.password.substr(0, 40));
        set_record(v);
        // The initialisation string, escaped as the other values.
        const std::string init = &v == &sets[4] ? "AT&F \"x\" ^M\\N\n" + bytes[1].substr(0, 20) : "";
        modem_init = init;
        ASSERT_TRUE(write_system_files());
        const std::string secret = without_line_breaks(v.password);
        std::vector<std::string> shown;

        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        std::string slave_name = ptsname(master);
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setpgid(0, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(err[1], 2);
            close(master);
            execl("/bin/sh", "sh", file_chat.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(slave);
        close(err[1]);

        std::vector<std::string> arrived;
        std::string sent;
        // chat sends about a hundred bytes a second, fewer on a loaded machine.
        const int read_ms = 5000 + 40 * static_cast<int>(v.phone.size() + v.password.size());
        // The modem check, the initialisation string, the dial.
        while (read_sent(master, sent, read_ms)) {
            arrived.push_back(sent);
            if (sent.rfind("ATDT", 0) == 0)
                break;
            say(master, "\r\nOK\r\n");
        }
        say(master, "\r\nCONNECT 33600\r\n");
        // A usual login server, then a shell prompt.
        for (const char *prompt : {"login:", "Password:", "$"}) {
            say(master, std::string("\r\n") + prompt + " ");
            if (!read_sent(master, sent, read_ms))
                break;
            arrived.push_back(sent);
            if (secret.size() >= 8) {
                std::vector<std::string> now = cmdlines_holding(secret);
                shown.insert(shown.end(), now.begin(), now.end());
            }
        }
        say(master, "~\xff}#\xc0!}!}!} }8");

        int status = wait_for_status(pid);
        std::string chat_err = drain(err[0]);
        close(master);
        const std::string phone = without_line_breaks(v.phone),
                          login = without_line_breaks(v.login);
        std::vector<std::string> expected = {"AT", "ATDT" + phone, login, secret, "ppp"};
        if (!init.empty())
            expected.insert(expected.begin() + 1, without_line_breaks(init));
        EXPECT_EQ(arrived, expected);
        EXPECT_TRUE(shown.empty()) << shown[0];
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << chat_err;
    }
}

namespace {

// The far end of the line in a row of the dial script's table: for each
// step, what it waits to hear (up to a carriage return) and its reply. In
// a reply "\x02" is a pause (pause_ms, the row's own: a far end that writes
// its text in parts) and "\x04" the line's end there (the far end closes
// it: a hang-up). After the last step it sends chatter every 200 ms, if
// any: a line that never falls quiet.
struct FarEnd {
    std::vector<std::pair<std::string, std::string>> steps;
    int pause_ms = 100;
    std::string chatter = "";
};

// text with its control bytes and bytes beyond ASCII as "\\xNN".
std::string printable(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

struct Dialled {
    int status = 0;
    std::string heard;       // all the script sent
    std::string errors;      // its standard error
    double after_connect = -1;  // seconds from CONNECT to its end
};

// The dial script with the real chat on a pseudo-terminal whose other side
// the test plays.
Dialled dial_with(const FarEnd &far)
{
    Dialled d;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    int err[2];
    if (pipe(err) != 0)
        return d;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(err[1], 2);
        close(master);
        execl("/bin/sh", "sh", file_chat.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(slave);
    close(err[1]);
    std::string sent;
    std::chrono::steady_clock::time_point connected{};
    bool open_line = true;
    for (const auto &step : far.steps) {
        if (!read_sent(master, sent, 5000))
            break;
        d.heard += sent + "\r";
        if (sent != step.first) {
            d.heard += "<expected " + step.first + ">";
            break;
        }
        const std::string &reply = step.second;
        if (reply.find("CONNECT") != std::string::npos)
            connected = std::chrono::steady_clock::now();
        std::string::size_type from = 0, at;
        while (open_line && (at = reply.find_first_of("\x02\x04", from)) != std::string::npos) {
            say(master, reply.substr(from, at - from));
            if (reply[at] == '\x02') {
                usleep(static_cast<useconds_t>(far.pause_ms) * 1000);
            } else {
                close(master);
                open_line = false;
            }
            from = at + 1;
        }
        if (!open_line)
            break;
        say(master, reply.substr(from));
    }
    // What else it sends until it ends.
    int status = 0;
    if (open_line) {
        fcntl(master, F_SETFL, O_NONBLOCK);
        auto chatter_at = std::chrono::steady_clock::now();
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (!far.chatter.empty() && std::chrono::steady_clock::now() >= chatter_at) {
                say(master, far.chatter);
                chatter_at += std::chrono::milliseconds(200);
            }
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                d.heard.append(buf, static_cast<size_t>(n));
            else
                usleep(10000);
        }
        close(master);
    } else {
        waitpid(pid, &status, 0);
    }
    if (connected != std::chrono::steady_clock::time_point{})
        d.after_connect =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
    d.errors = drain(err[0]);
    d.status = status;
    return d;
}

} // namespace

// What the line says decides what the dial script does, each row checked
// byte for byte in what the far end heard: PPP at once ends it with
// success; the login name goes out only at a login prompt and the password
// only at a password prompt, once, whatever a banner, a notice or an echo
// says; a prompt after the password is a refusal; a shell prompt gets
// "ppp"; a silent line is left to pppd; every modem answer ends it at once
// with its own result, noted in the dial log for the reason, which never
// holds the password.
TEST(DialScript, AnswersWhatTheLineSays)
{
    TempDir dir;
    use_paths_in(dir);
    set_record({"5551234", "joe", "Zq-secret", "/usr/sbin", "", {}, "", ""});
    const std::string lcp = "~\xff}#\xc0!}!}!} }8";
    const std::string connect = "\r\nCONNECT 33600\r\n";
    const std::pair<std::string, std::string> ok = {"AT", "\r\nOK\r\n"};
    // What the far end hears up to the dial, and then a usual login.
    const std::string dialled = "AT\rATDT5551234\r", logged_in = dialled + "joe\rZq-secret\r";
    // A usual server's login, up to the password prompt's answer.
    auto login = [&](const std::string &first, const std::string &second,
                     const std::string &after) {
        return std::vector<std::pair<std::string, std::string>>{
            ok, {"ATDT5551234", connect + first}, {"joe", "\r\n" + second}, {"Zq-secret", after}};
    };
    struct Row {
        const char *what;
        std::string init;
        std::vector<std::pair<std::string, std::string>> modem;
        int status;
        std::string result;
        std::string heard;
        std::string log_has;
        // The far end's pause in its parts, its chatter, the account's
        // password, and the call's end given to the script (seconds from
        // the row's start; 0 for none).
        int pause_ms = 100;
        std::string chatter = "";
        std::string password = "Zq-secret";
        int deadline_s = 0;
    };
    std::vector<Row> rows = {
        {"PPP at once", "", {ok, {"ATDT5551234", connect + lcp}}, 0, "ppp", dialled, ""},
        {"usual prompts, then PPP", "", login("Username: ", "Password: ", "\r\n" + lcp), 0, "ppp",
         logged_in, ""},
        {"a banner that names both fields",
         "",
         login("Welcome to ExampleNet. Use your username and password.\r\nUsername: ",
               "Password: ", "\r\n" + lcp),
         0, "ppp", logged_in, ""},
        {"a banner written in parts, a part ending in \"password:\"",
         "",
         login("Please enter your user name and password:\x02\r\nUser name: ", "Password: ",
               "\r\n" + lcp),
         0, "ppp", logged_in, ""},
        {"an expiry warning after the login, then a shell prompt",
         "",
         {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\r\nPassword: "},
          {"Zq-secret", "\r\nWarning: your password will expire in 5 days\r\n$ "},
          {"ppp", "\r\n" + lcp}},
         0, "ppp", logged_in + "ppp\r", ""},
        {"a server that echoes what it reads",
         "",
         {ok, {"ATDT5551234", connect + "login: "}, {"joe", "joe\r\nPassword: "},
          {"Zq-secret", "Zq-secret\r\n" + lcp}},
         0, "ppp", logged_in, "received \"********\"\n"},
        {"a welcome that says \"incorrect password\", then PPP",
         "",
         login("login: ", "Password: ",
               "\r\nWelcome! If your mail program reports an incorrect password, call "
               "555-0100.\r\n" +
                   lcp),
         0, "ppp", logged_in, ""},
        {"Last login, then a shell prompt",
         "",
         {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\r\nPassword: "},
          {"Zq-secret", "\r\nLast login: Tue Dec 15 10:02:11 2026 from 192.0.2.9\r\n$ "},
          {"ppp", "\r\n" + lcp}},
         0, "ppp", logged_in + "ppp\r", ""},
        {"a passive peer: silent until PPP", "", {ok, {"ATDT5551234", connect}, {"", ""}}, 0,
         "silent", dialled + "\r", "sent a carriage return\n"},
        {"a server that prompts, and prompts again, on each empty line",
         "",
         {ok, {"ATDT5551234", connect}, {"", "\r\nlogin: "}, {"joe", "\r\nPassword: "},
          {"Zq-secret", "\r\n" + lcp}},
         0, "ppp", dialled + "\r" + logged_in.substr(dialled.size()), ""},
        {"a shell prompt before any login: no \"ppp\"", "",
         {ok, {"ATDT5551234", connect + "ExampleNet> "}, {"", lcp}}, 0, "ppp", dialled + "\r",
         ""},
        {"a refusal with no words: the prompt again", "",
         login("login: ", "Password: ", "\r\nlogin: "), 9, "login_refused", logged_in, ""},
        {"the password asked for again", "",
         login("login: ", "Password: ", "\r\nPassword incorrect\r\nPassword: "), 9,
         "login_refused", logged_in, ""},
        {"the login refused, then NO CARRIER", "",
         login("login: ", "Password: ", "\r\nAccess denied\r\nNO CARRIER\r\n"), 9,
         "login_refused", logged_in, ""},
        {"no dial tone", "", {ok, {"ATDT5551234", "\r\nNO DIALTONE\r\n"}}, 8, "no_dialtone",
         dialled, ""},
        {"no dial tone, two words", "", {ok, {"ATDT5551234", "\r\nNO DIAL TONE\r\n"}}, 8,
         "no_dialtone", dialled, ""},
        {"initialisation refused", "ATX3", {ok, {"ATX3", "\r\nERROR\r\n"}}, 4, "modem_error",
         "AT\rATX3\r", ""},
        {"dial refused", "", {ok, {"ATDT5551234", "\r\nERROR\r\n"}}, 4, "modem_error", dialled,
         ""},
        {"busy", "ATM0", {ok, {"ATM0", "\r\nOK\r\n"}, {"ATDT5551234", "\r\nBUSY\r\n"}}, 5, "busy",
         "AT\rATM0\rATDT5551234\r", ""},
        {"no answer", "", {ok, {"ATDT5551234", "\r\nNO ANSWER\r\n"}}, 6, "no_answer", dialled, ""},
        {"no carrier", "", {ok, {"ATDT5551234", "\r\nNO CARRIER\r\n"}}, 7, "no_carrier", dialled,
         ""},
        {"voice", "", {ok, {"ATDT5551234", "\r\nVOICE\r\n"}}, 10, "voice", dialled, ""},
        {"blacklisted", "", {ok, {"ATDT5551234", "\r\nBLACKLISTED\r\n"}}, 11, "blacklisted",
         dialled, ""},
        {"delayed", "", {ok, {"ATDT5551234", "\r\nDELAYED\r\n"}}, 11, "blacklisted", dialled, ""},
        {"the far end hangs up after CONNECT", "",
         {ok, {"ATDT5551234", "\r\nCONNECT 33600\r\nNO CARRIER\r\n"}}, 8, "hangup_after_connect",
         dialled, ""},
    };
    // Each wording of a refusal, followed by the prompts again.
    for (const char *refusal : {"Login incorrect", "% Authentication failed", "% Login invalid",
                                "Access denied"})
        rows.push_back({refusal, "",
                        login("Username: ", "Password: ", std::string("\r\n") + refusal +
                                                              "\r\n\r\nUsername: "),
                        9, "login_refused", logged_in, ""});
    // Prompts in any letter case and spelling.
    for (auto [name, word] : {std::pair{"User Name: ", "PASSWORD: "}, {"USERNAME:", "Passcode:"},
                              {"LOGIN: ", "password:"}, {"User ID: ", "Password:"}})
        rows.push_back({name, "", login(name, word, "\r\n" + lcp), 0, "ppp", logged_in, ""});

    // The line read as a person reads it. A prompt followed by a line end,
    // in colour, or with a bell is a prompt.
    rows.push_back({"prompts followed by CR, and by LF CR", "",
                    login("login:\r", "Password:\n\r", "\r\n" + lcp), 0, "ppp", logged_in, ""});
    rows.push_back({"prompts followed by CR LF", "",
                    login("Username:\r\n", "Password:\r\n", "\r\n" + lcp), 0, "ppp", logged_in,
                    ""});
    rows.push_back({"prompts in colour", "",
                    login("\x1b[1;32mlogin:\x1b[0m ", "\x1b[1mPassword:\x1b[0m\x1b[K ",
                          "\r\n" + lcp),
                    0, "ppp", logged_in, ""});
    rows.push_back({"prompts with a bell", "", login("login: \a", "Password:\a", "\r\n" + lcp), 0,
                    "ppp", logged_in, ""});
    // A prompt in two parts half a second apart is read whole: no wake-up
    // carriage return (an empty name for such a server) comes first.
    rows.push_back({"prompts in two parts, 0.5 s apart", "",
                    login("Use\x02rname: ", "Pass\x02word: ", "\r\n" + lcp), 0, "ppp", logged_in, "",
                    500});
    // A banner line that names the password and ends in ":" or "?", then a
    // pause before the prompt: no prompt, nothing sent.
    for (const char *banner : {"Please enter your user name and password:\x02\r\n",
                               "Please enter your user name and password:\r\n\x02",
                               "Forgot your password?\x02\r\n", "Forgot your password?\r\n\x02"})
        rows.push_back({banner, "",
                        login(std::string(banner) + "Username: ", "Password: ", "\r\n" + lcp), 0,
                        "ppp", logged_in, "", 1000});
    // After the login, a notice or question that names the password or the
    // login is no refusal: a question gets a bare Enter, the shell prompt
    // "ppp".
    auto after_login = [&](const std::string &said) {
        return std::vector<std::pair<std::string, std::string>>{
            ok,         {"ATDT5551234", connect + "login: "}, {"joe", "\r\nPassword: "},
            {"Zq-secret", "\r\n" + said}, {"", "\r\n$ "},  {"ppp", "\r\n" + lcp}};
    };
    for (const char *said : {"Your password will expire in 3 days. Change it? ",
                             "Change password now [y/N]: ",
                             "Your login is valid until 2027-01-31. Press RETURN >",
                             "Your password expires soon.\r\nChange it now?", "1) PPP\r\n2) Shell\r\nChoice?",
                             "Protocol> "})
        rows.push_back({said, "", after_login(said), 0, "ppp", logged_in + "\rppp\r", ""});
    // A prompt that ends in ">" and comes again after the Enter is one for
    // commands.
    rows.push_back({"a command prompt, twice", "",
                    {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\r\nPassword: "},
                     {"Zq-secret", "\r\nRouter> "}, {"", "\r\nRouter> "}, {"ppp", "\r\n" + lcp}},
                    0, "ppp", logged_in + "\rppp\r", ""});
    // The line's end (end of file on the terminal) is a hang-up, at once.
    rows.push_back({"the line ends after the login name", "",
                    {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\x04"}}, 8,
                    "hangup_after_connect", dialled + "joe\r", ""});
    rows.push_back({"the line ends before any prompt", "",
                    {ok, {"ATDT5551234", connect}, {"", "\x04"}}, 8, "hangup_after_connect",
                    dialled + "\r", ""});
    // PPP in every framing at its start ends the script at once, nothing
    // sent into it.
    const std::string raw_lcp = std::string("~\xff\x03\xc0!\x01\x01\x00\x14\x02\x06\x00\x00\x00\x00", 15);
    for (auto [what, frame] :
         {std::pair{"PPP without escapes", raw_lcp},
          {"PPP without escapes, 7 bits", std::string("~\x7f\x03@!\x01\x01\x00\x14", 9)},
          {"PPP escaped, 7 bits", std::string("~\x7f}#@!}!}!} }8")},
          {"PPP with every byte escaped", std::string("~}\xdf}#}\xe0}\x01}!}!} }8")}})
        rows.push_back({what, "", {ok, {"ATDT5551234", connect + frame}}, 0, "ppp", dialled, ""});
    rows.push_back({"PPP right behind CONNECT", "", {ok, {"ATDT5551234", "\r\nCONNECT 33600" + lcp}},
                    0, "ppp", dialled, ""});
    rows.push_back({"PPP without escapes right behind CONNECT", "",
                    {ok, {"ATDT5551234", "\r\nCONNECT" + raw_lcp}}, 0, "ppp", dialled, ""});
    rows.push_back({"PPP without escapes after the login", "",
                    login("login: ", "Password: ", "\r\n" + raw_lcp), 0, "ppp", logged_in, ""});
    // The password's echo masked however it comes; a very short password
    // only there.
    rows.push_back({"the password echoed in two parts, 0.5 s apart", "",
                    login("login: ", "Password: ", "Zq-se\x02" "cret\r\n\x02" + lcp), 0, "ppp",
                    logged_in, "received \"********\"\n", 500});
    rows.push_back({"the password's echo cut by the line's end", "",
                    login("login: ", "Password: ", "Zq-se\x02\x04"), 8, "hangup_after_connect",
                    logged_in, "received \"********\"\n", 500});
    rows.push_back({"a one-character password", "",
                    {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\r\nPassword: "},
                     {"a", "a\r\nPassword accepted. Have a nice day.\r\n\x02" + lcp}},
                    0, "ppp", dialled + "joe\ra\r",
                    "received \"********\"\nreceived \"Password accepted. Have a nice day.\"\n", 500,
                    "", "a"});
    // One time limit for the call: the script's own, on the clock, whether
    // the line never falls quiet or the modem never connects.
    rows.push_back({"a line that never falls quiet", "", {ok, {"ATDT5551234", connect}}, 3,
                    "no_prompt_nor_ppp", dialled, "", 100, "Welcome to ExampleNet\r\n", "Zq-secret",
                    6});
    rows.push_back({"a modem that never connects", "", {ok, {"ATDT5551234", ""}}, 3, "modem_silent",
                    dialled, "", 100, "", "Zq-secret", 6});
    // The name asked for after the password gets the name.
    rows.push_back({"\"Password:\" first, then \"Username:\"", "",
                    {ok, {"ATDT5551234", connect + "Password: "}, {"Zq-secret", "\r\nUsername: "},
                     {"joe", "\r\n" + lcp}},
                    0, "ppp", dialled + "Zq-secret\rjoe\r", ""});
    // The login name never a third time before the password; "Login
    // incorrect" after the password, then NO CARRIER, is a refusal.
    rows.push_back({"a login prompt a third time", "",
                    {ok, {"ATDT5551234", connect + "login: "}, {"joe", "\r\nlogin: "},
                     {"joe", "\r\nlogin: "}},
                    9, "login_refused", dialled + "joe\rjoe\r", ""});
    rows.push_back({"Login incorrect, then NO CARRIER", "",
                    login("login: ", "Password: ", "\r\nLogin incorrect\r\nNO CARRIER\r\n"), 9,
                    "login_refused", logged_in, ""});

    for (const Row &c : rows) {
        SCOPED_TRACE(c.what);
        modem_init = c.init;
        passwd = c.password;
        const auto begin = std::chrono::steady_clock::now();
        dial_deadline = 0;
        if (c.deadline_s > 0) {
            start_dial_deadline();
            dial_deadline += (c.deadline_s - dial_deadline_seconds) * 100;
        }
        ASSERT_TRUE(write_system_files());
        dial_deadline = 0;
        unlink(file_dial_log.c_str());
        const Dialled d = dial_with({c.modem, c.pause_ms, c.chatter});
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::printf("[ dial     ] %s: %.2f s from CONNECT, %.2f s in all; heard \"%s\"\n",
                    printable(c.what).c_str(),
                    d.after_connect, took, printable(d.heard).c_str());
        // Well within the call's 60 s, however loaded the machine, and
        // within a given end.
        EXPECT_LT(took, c.deadline_s > 0 ? c.deadline_s + 14.0 : 45.0);
        EXPECT_TRUE(WIFEXITED(d.status) && WEXITSTATUS(d.status) == c.status) << d.status;
        const std::string log = read_file(file_dial_log);
        EXPECT_EQ(log.substr(log.rfind("\ndial result ") + 1), "dial result " + c.result + "\n")
            << log;
        EXPECT_EQ(d.heard, c.heard);
        EXPECT_EQ(d.errors, "");
        // No part of the password in clear.
        EXPECT_EQ(log.find("Zq-s"), std::string::npos) << log;
        EXPECT_EQ(log.find("cret"), std::string::npos) << log;
        if (!c.log_has.empty()) {
            EXPECT_NE(log.find(c.log_has), std::string::npos) << log;
        }
    }
}

namespace {

ino_t mount_namespace_of(pid_t pid)
{
    struct stat st;
    if (stat(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), &st) != 0)
        return 0;
    return st.st_ino;
}

} // namespace

// In a child with its own mount namespace and a throw-away overlay on /etc,
// the resolver file is written at its real path and the C library's
// resolver reads it back.
TEST(ResolverFile, CLibraryResolverReadsIt)
{
    TempDir dir;
    mkdir((dir / "upper").c_str(), 0755);
    mkdir((dir / "work").c_str(), 0755);
    file_chat = dir / "chat";
    file_options = dir / "options";
    file_written = dir / "written";
    set_record(nasty);
    domain = "dialvane.example";
    nameservers = {"192.0.2.53", "198.51.100.1", "203.0.113.77"};
    ino_t outer = mount_namespace_of(getpid());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(out[0]);
        auto refuse = [&](const char *why) {
            ssize_t n = write(out[1], why, std::strlen(why));
            (void)n;
            _exit(2);
        };
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse("no private mount namespace");
        std::string options =
            "lowerdir=/etc,upperdir=" + dir / "upper" + ",workdir=" + dir / "work";
        if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
            refuse("no overlay on /etc");
        // Only write /etc/resolv.conf once it is certain that the write
        // lands in the throw-away folder.
        struct statfs fs;
        if (mount_namespace_of(getpid()) == outer || outer == 0 ||
            statfs("/etc", &fs) != 0 || fs.f_type != OVERLAYFS_SUPER_MAGIC)
            refuse("not inside the overlay");
        write_file("/etc/.files-test-probe", "probe");
        bool landed = file_exists(dir / "upper/.files-test-probe");
        std::remove("/etc/.files-test-probe");
        if (!landed)
            refuse("writes under /etc do not land in the throw-away folder");

        file_resolv_conf = "/etc/resolv.conf";
        if (!write_system_files())
            refuse("write failed");
        struct __res_state state;
        std::memset(&state, 0, sizeof state);
        if (res_ninit(&state) != 0)
            refuse("res_ninit failed");
        std::string report = std::string(state.defdname) + "|" +
                             (state.dnsrch[0] ? state.dnsrch[0] : "(none)") + "|" +
                             (state.dnsrch[1] ? state.dnsrch[1] : "(none)");
        for (int i = 0; i < state.nscount; i++) {
            char addr[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &state.nsaddr_list[i].sin_addr, addr, sizeof addr);
            report += "|" + std::string(addr) + ":" +
                      std::to_string(ntohs(state.nsaddr_list[i].sin_port));
        }
        ssize_t n = write(out[1], report.data(), report.size());
        (void)n;
        _exit(0);
    }
    close(out[1]);
    std::string report = drain(out[0]);
    int status = wait_for_status(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    EXPECT_EQ(report, "dialvane.example|dialvane.example|(none)|192.0.2.53:53|198.51.100.1:53|"
                      "203.0.113.77:53");
    EXPECT_EQ(read_file(dir / "upper/resolv.conf"), resolv_conf_file_text());
    EXPECT_EQ(mode_of(dir / "upper/resolv.conf"), "0644");
}

namespace {

// A machine's /etc under a folder of the test's own, with the writer's paths
// pointing into it: what the package's postrm sees with DPKG_ROOT set.
struct Machine {
    TempDir root;
    Machine()
    {
        mkdir((root / "etc").c_str(), 0755);
        mkdir((root / "etc/ppp").c_str(), 0755);
        file_chat = root / "etc/ppp/chat";
        file_resolv_conf = root / "etc/resolv.conf";
        file_options = root / "etc/ppp/options";
        for (const char *folder : {"var", "var/lib", "var/lib/dpkg"})
            mkdir((root / folder).c_str(), 0755);
        file_written = root / "var/lib/dialvane/written";
        // ppp is installed, as the package depends on it.
        write_file(root / "var/lib/dpkg/status",
                   "Package: ppp\nStatus: install ok installed\nMaintainer: m\nVersion: 2.4.9\n"
                   "Architecture: amd64\nDescription: d\n\n", 0644);
    }
    // Every entry of etc/ and etc/ppp/: kind, bits, owner, and content or
    // link target.
    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> seen;
        for (const char *folder : {"etc", "etc/ppp", "var/lib"})
            for (const std::string &name : names_in(root / folder)) {
                std::string path = root / folder + "/" + name;
                struct stat st{};
                lstat(path.c_str(), &st);
                std::string what = mode_of(path) + " " + std::to_string(st.st_uid) + ":" +
                                   std::to_string(st.st_gid) + " ";
                if (S_ISLNK(st.st_mode)) {
                    char target[256] = "";
                    readlink(path.c_str(), target, sizeof target - 1);
                    what += "-> " + std::string(target);
                } else if (S_ISREG(st.st_mode)) {
                    what += read_file(path);
                } else {
                    what += "(folder)";
                }
                seen[std::string(folder) + "/" + name] = what;
            }
        return seen;
    }
    // Runs the postrm with action; its standard error (status in *status).
    // The record names the paths as the program saw them, as it would
    // inside this root: the root's own path is taken off them first.
    std::string postrm(const char *action, int *status, const std::string &without = "",
                       const std::string &first = "") const
    {
        std::string record = file_exists(file_written) ? read_file(file_written) : "";
        for (std::string::size_type at; (at = record.find(" " + root.path + "/")) != std::string::npos;)
            record.erase(at + 1, root.path.size());
        if (file_exists(file_written))
            write_file(file_written, record, 0600);
        // Only Essential tools, and no awk: the postrm gets a PATH of its
        // own with nothing else in it.
        const std::string tools = root / "tools";
        mkdir(tools.c_str(), 0755);
        for (const char *tool : {"sh", "sed", "sha256sum", "stat", "cat", "mv", "rm", "rmdir",
                                 "dpkg-query"}) {
            const std::string at = std::string(tool) == "dpkg-query" ? "/usr/bin/" : "/bin/";
            unlink((tools + "/" + tool).c_str());
            if (tool != without)
                symlink((at + tool).c_str(), (tools + "/" + tool).c_str());
        }
        std::string command = "DPKG_ROOT='" + root.path + "' PATH='" + tools + "' /bin/sh " DIALVANE_SOURCE_DIR
                              "/debian/postrm " + action + " 2>&1";
        // A step of the machine's own first (a mount), in a mount namespace
        // of the purge's own.
        if (!first.empty())
            command = "unshare -m --propagation private /bin/sh -c " +
                      shell_quote(first + " && " + command);
        std::string out;
        FILE *p = popen(command.c_str(), "r");
        char buf[4096];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        *status = p ? pclose(p) : -1;
        return out;
    }
};

// The files a machine may have had: options and secrets files of the ppp
// package (one with an entry of its own for the login name that comes
// first), a resolver file managed by another program (a link), the user's
// own dial script.
void seed_machine_files()
{
    write_file(pap_secrets_path(), "# Secrets for authentication using PAP\n"
                                   "# client\tserver\tsecret\t\t\tIP addresses\n"
                                   "guest\thostname\t\"*\"\t-\n", 0600);
    write_file(chap_secrets_path(), "# Secrets for authentication using CHAP\n"
                                    "\"joe 'the' user\" * \"old\"\n"
                                    "other\tisp\t\"pw\"\n", 0600);
    write_file(file_options, "# /etc/ppp/options\nasyncmap 0\nauth\nlock\n", 0644);
    ASSERT_EQ(symlink("../run/systemd/resolve/stub-resolv.conf", file_resolv_conf.c_str()), 0);
    ASSERT_EQ(lchown(file_resolv_conf.c_str(), 4321, 8765), 0);
    write_file(file_chat, "#! /bin/sh\nexec chat -f /etc/chatscripts/provider\n", 0640);
    ASSERT_EQ(chown(file_chat.c_str(), 1234, 5678), 0);
}

} // namespace

namespace {

void connect_with(const Values &v)
{
    set_record(v);
    ASSERT_TRUE(write_system_files());
}

// The folder of path.
std::string dir_of(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

void append_to(const std::string &path, const std::string &text)
{
    write_file(path, read_file(path) + text, 0600);
}

// text with the first from replaced by to.
std::string with(std::string text, const std::string &from, const std::string &to)
{
    std::string::size_type at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

const std::string work_vpn = "\"work-vpn\"\tvpnserver\t\"vpn-pw\"\n";
const char *const all_five =
    " /etc/ppp/chat /etc/resolv.conf /etc/ppp/options /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n";

using Files = std::map<std::string, std::string>;

// A state of the machine that the program's writes and an administrator's
// doings leave, and what the purge must make of it.
struct PurgeState {
    const char *what;
    bool machine_files;
    // The Connects and the administrator's doings.
    std::function<void(Machine &)> make;
    // The files expected after the purge, from those before the first
    // Connect (what starts as) and those the purge found (found).
    std::function<void(Files &expected, const Files &before, const Files &found)> expect;
    std::string said;  // "%ROOT%" stands for the machine's root
    int status = 0;
    const char *without = "";  // a tool the purge does not find
    std::string first = "";    // run before the purge, in its mount namespace
};

} // namespace

// Purging the package puts back what the machine had before any Connect,
// whatever the values written: the kept originals go back over the files,
// and where the machine had none, the program's files (the password with
// the dial script) are removed. Removing the package without purging
// changes nothing.
TEST(Purge, PutsBackWhatTheMachineHad)
{
    for (bool had_files : {false, true}) {
        for (const Layout &l : layouts) {
            SCOPED_TRACE(std::string(l.what) + (had_files ? ", machine's own files" : ", none"));
            Machine machine;
            if (had_files)
                seed_machine_files();
            auto before = machine.snapshot();
            for (const Values &v : {nasty, l.values}) {
                set_record(v);
                ASSERT_TRUE(write_system_files());
            }
            auto written = machine.snapshot();
            int status = -1;
            EXPECT_EQ(machine.postrm("remove", &status), "");
            EXPECT_EQ(status, 0);
            EXPECT_EQ(machine.snapshot(), written);
            EXPECT_EQ(machine.postrm("purge", &status),
                      std::string(had_files ? "dialvane: put back:" : "dialvane: removed:") +
                          all_five);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(machine.snapshot(), before);
        }
    }
}

// Over states made by the program's own writes: each file's bytes after the
// purge, and every line it prints. The secrets files lose the account lines
// alone, whatever was added, edited or removed around them; a file the
// program wrote stays its own, whatever becomes of its kept copy; what
// cannot be done is named, the purge goes on and fails, and a second purge
// finishes.
TEST(Purge, StatesTheProgramsWritesLeave)
{
    const std::string guest = "guest\thostname\t\"*\"\t-\n";
    const auto back_to_before = [](Files &expected, const Files &before, const Files &) {
        expected = before;
    };
    const auto unchanged = [](Files &expected, const Files &, const Files &found) {
        expected = found;
    };
    const PurgeState states[] = {
        {"another account's line appended between two Connects", true,
         [&](Machine &) {
             connect_with(nasty);
             append_to(pap_secrets_path(), work_vpn);
             connect_with(nasty);
         },
         [&](Files &expected, const Files &before, const Files &) {
             expected = before;
             expected["etc/ppp/pap-secrets"] += work_vpn;
             expected["etc/ppp/pap-secrets.dialvane-orig"] = before.at("etc/ppp/pap-secrets");
         },
         "dialvane: /etc/ppp/pap-secrets has lines that were changed after Dialvane first wrote "
         "it: they stay, and the file it replaced stays in /etc/ppp/pap-secrets.dialvane-orig "
         "(compare the two, then remove the copy)\n"
         "dialvane: put back: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options "
         "/etc/ppp/chap-secrets\n"
         "dialvane: account line taken out of: /etc/ppp/pap-secrets\n"
         "dialvane: left as it is: /etc/ppp/pap-secrets.dialvane-orig\n"},
        {"the administrator's own line edited between two Connects, a line removed", true,
         [&](Machine &) {
             connect_with(nasty);
             write_file(pap_secrets_path(),
                        with(read_file(pap_secrets_path()), "hostname", "otherhost"), 0600);
             write_file(chap_secrets_path(),
                        with(read_file(chap_secrets_path()), "other\tisp\t\"pw\"\n", ""), 0600);
             connect_with(nasty);
         },
         [&](Files &expected, const Files &before, const Files &) {
             expected = before;
             for (const char *f : {"etc/ppp/pap-secrets", "etc/ppp/chap-secrets"})
                 expected[std::string(f) + ".dialvane-orig"] = before.at(f);
             expected["etc/ppp/pap-secrets"] =
                 with(before.at("etc/ppp/pap-secrets"), "hostname", "otherhost");
             expected["etc/ppp/chap-secrets"] =
                 with(before.at("etc/ppp/chap-secrets"), "other\tisp\t\"pw\"\n", "");
         },
         "dialvane: /etc/ppp/pap-secrets has lines that were changed after Dialvane first wrote "
         "it: they stay, and the file it replaced stays in /etc/ppp/pap-secrets.dialvane-orig "
         "(compare the two, then remove the copy)\n"
         "dialvane: /etc/ppp/chap-secrets has lines that were changed after Dialvane first "
         "wrote it: they stay, and the file it replaced stays in "
         "/etc/ppp/chap-secrets.dialvane-orig (compare the two, then remove the copy)\n"
         "dialvane: put back: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options\n"
         "dialvane: account line taken out of: /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/pap-secrets.dialvane-orig "
         "/etc/ppp/chap-secrets.dialvane-orig\n"},
        // The CHAP secrets file's own line for the login went at the first
        // Connect: it comes back from the record's folder.
        {"the kept copies removed, then a Connect", true,
         [&](Machine &) {
             connect_with(nasty);
             for (const std::string &f : {file_chat, file_resolv_conf, file_options,
                                          pap_secrets_path(), chap_secrets_path()})
                 ASSERT_EQ(unlink((f + ".dialvane-orig").c_str()), 0);
             connect_with(nasty);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = found;
             expected.erase("var/lib/dialvane");
             for (const char *f : {"etc/ppp/pap-secrets", "etc/ppp/chap-secrets"})
                 expected[f] = before.at(f);
         },
         "dialvane: /etc/ppp/chat is as Dialvane wrote it, but the file it replaced, "
         "/etc/ppp/chat.dialvane-orig, is gone: left as it is\n"
         "dialvane: /etc/ppp/chat holds a password in clear: remove it with: rm /etc/ppp/chat\n"
         "dialvane: /etc/resolv.conf is as Dialvane wrote it, but the file it replaced, "
         "/etc/resolv.conf.dialvane-orig, is gone: left as it is\n"
         "dialvane: /etc/ppp/options is as Dialvane wrote it, but the file it replaced, "
         "/etc/ppp/options.dialvane-orig, is gone: left as it is\n"
         "dialvane: /etc/ppp/pap-secrets: the file Dialvane replaced, "
         "/etc/ppp/pap-secrets.dialvane-orig, is gone: the rest of /etc/ppp/pap-secrets stays "
         "as it is\n"
         "dialvane: /etc/ppp/chap-secrets: the file Dialvane replaced, "
         "/etc/ppp/chap-secrets.dialvane-orig, is gone: the rest of /etc/ppp/chap-secrets "
         "stays as it is\n"
         "dialvane: account line taken out of: /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options\n"},
        // The lines 1.04 wrote have the same fields: one sum, one account
        // line, and nothing of what that line took the place of.
        {"a record of 1.04, another account's line between two Connects", true,
         [&](Machine &) {
             connect_with(nasty);
             append_to(pap_secrets_path(), work_vpn);
             connect_with(nasty);
             std::string record = read_file(file_written), old;
             for (std::string::size_type at = 0, end; at < record.size(); at = end + 1) {
                 end = record.find('\n', at);
                 std::string line = record.substr(at, end - at);
                 if (line[0] == '#')
                     continue;
                 std::string::size_type tag = line.find(':');
                 if (tag != std::string::npos)
                     line.erase(tag, 65);
                 old += line + "\n";
             }
             write_file(file_written, "# The files Dialvane wrote\n" + old, 0600);
         },
         [&](Files &expected, const Files &before, const Files &) {
             expected = before;
             expected["etc/ppp/pap-secrets"] += work_vpn;
             expected["etc/ppp/chap-secrets"] =
                 with(before.at("etc/ppp/chap-secrets"), "\"joe 'the' user\" * \"old\"\n", "");
             for (const char *f : {"etc/ppp/pap-secrets", "etc/ppp/chap-secrets"})
                 expected[std::string(f) + ".dialvane-orig"] = before.at(f);
         },
         "dialvane: /etc/ppp/pap-secrets has lines that were changed after Dialvane first wrote "
         "it: they stay, and the file it replaced stays in /etc/ppp/pap-secrets.dialvane-orig "
         "(compare the two, then remove the copy)\n"
         "dialvane: /etc/ppp/chap-secrets has lines that were changed after Dialvane first "
         "wrote it: they stay, and the file it replaced stays in "
         "/etc/ppp/chap-secrets.dialvane-orig (compare the two, then remove the copy)\n"
         "dialvane: put back: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options\n"
         "dialvane: account line taken out of: /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/pap-secrets.dialvane-orig "
         "/etc/ppp/chap-secrets.dialvane-orig\n"},
        {"a comment added to the dial script, then a Connect with a new password", false,
         [&](Machine &) {
             connect_with(layouts[1].values);
             write_file(file_chat, with(read_file(file_chat), "\n", "\n# mine\n"), 0700);
             connect_with(nasty);
         },
         back_to_before, std::string("dialvane: removed:") + all_five},
        {"a comment added to the dial script after the last Connect", false,
         [&](Machine &) {
             connect_with(nasty);
             write_file(file_chat, with(read_file(file_chat), "\n", "\n# mine\n"), 0700);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = before;
             expected["etc/ppp/chat"] = found.at("etc/ppp/chat");
         },
         "dialvane: /etc/ppp/chat was changed after Dialvane wrote it: left as it is\n"
         "dialvane: /etc/ppp/chat holds a password in clear: remove it with: rm /etc/ppp/chat\n"
         "dialvane: removed: /etc/resolv.conf /etc/ppp/options /etc/ppp/pap-secrets "
         "/etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/chat\n"},
        {"no CHAP secrets file, a line of one's own between two Connects, login jo\"e", false,
         [&](Machine &) {
             Values v = nasty;
             v.login = "jo\"e";
             connect_with(v);
             append_to(chap_secrets_path(), work_vpn);
             connect_with(v);
         },
         [&](Files &expected, const Files &before, const Files &) {
             expected = before;
             expected["etc/ppp/chap-secrets"] = "0600 0:0 " + work_vpn;
         },
         "dialvane: removed: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options "
         "/etc/ppp/pap-secrets\n"
         "dialvane: account line taken out of: /etc/ppp/chap-secrets\n"},
        {"the login changed between two Connects: two account lines", true,
         [&](Machine &) {
             connect_with(nasty);
             connect_with(layouts[1].values);
         },
         back_to_before, std::string("dialvane: put back:") + all_five},
        {"the account line's password changed by hand", true,
         [&](Machine &) {
             connect_with(nasty);
             write_file(pap_secrets_path(),
                        with(read_file(pap_secrets_path()), "\"a\\\\b", "\"mine"), 0600);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = before;
             expected["etc/ppp/pap-secrets"] = found.at("etc/ppp/pap-secrets");
             expected["etc/ppp/pap-secrets.dialvane-orig"] = before.at("etc/ppp/pap-secrets");
         },
         "dialvane: /etc/ppp/pap-secrets: the account line Dialvane wrote is not there as it "
         "wrote it; if you changed it, it may still hold the password: look at "
         "/etc/ppp/pap-secrets\n"
         "dialvane: /etc/ppp/pap-secrets has lines that were changed after Dialvane first wrote "
         "it: they stay, and the file it replaced stays in /etc/ppp/pap-secrets.dialvane-orig "
         "(compare the two, then remove the copy)\n"
         "dialvane: put back: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options "
         "/etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/pap-secrets.dialvane-orig\n"},
        {"changed after the last Connect: dial script, resolver link, options", true,
         [&](Machine &) {
             connect_with(nasty);
             write_file(file_chat, "#! /bin/sh\n# the user's own again\n", 0700);
             ASSERT_EQ(unlink(file_resolv_conf.c_str()), 0);
             ASSERT_EQ(symlink("../run/resolvconf/resolv.conf", file_resolv_conf.c_str()), 0);
             write_file(file_options, options_file_text() + "debug\n", 0644);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = found;
             expected.erase("var/lib/dialvane");
             for (const char *f : {"etc/ppp/pap-secrets", "etc/ppp/chap-secrets"}) {
                 expected[f] = before.at(f);
                 expected.erase(std::string(f) + ".dialvane-orig");
             }
         },
         "dialvane: /etc/ppp/chat was changed after Dialvane wrote it: left as it is, with the "
         "file it replaced in /etc/ppp/chat.dialvane-orig\n"
         "dialvane: /etc/resolv.conf was changed after Dialvane wrote it: left as it is, with "
         "the file it replaced in /etc/resolv.conf.dialvane-orig\n"
         "dialvane: /etc/ppp/options was changed after Dialvane wrote it: left as it is, with "
         "the file it replaced in /etc/ppp/options.dialvane-orig\n"
         "dialvane: put back: /etc/ppp/pap-secrets /etc/ppp/chap-secrets\n"
         "dialvane: left as it is: /etc/ppp/chat /etc/resolv.conf /etc/ppp/options\n"},
        {"files removed after the Connect: the kept copies go back", true,
         [&](Machine &) {
             connect_with(nasty);
             for (const std::string &f : {file_chat, file_resolv_conf, file_options,
                                          pap_secrets_path(), chap_secrets_path()})
                 ASSERT_EQ(unlink(f.c_str()), 0);
         },
         back_to_before, std::string("dialvane: put back:") + all_five},
        // ppp purged first, its conffiles gone with it: nothing goes back
        // into /etc/ppp, and that is said; the resolver file still goes back.
        {"ppp purged first", true,
         [&](Machine &m) {
             connect_with(nasty);
             for (const std::string &f : {file_options, pap_secrets_path(), chap_secrets_path()})
                 ASSERT_EQ(unlink(f.c_str()), 0);
             write_file(m.root / "var/lib/dpkg/status", "", 0644);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = found;
             expected.erase("var/lib/dialvane");
             expected.erase("etc/ppp/chat");
             expected["etc/resolv.conf"] = before.at("etc/resolv.conf");
             expected.erase("etc/resolv.conf.dialvane-orig");
         },
         "dialvane: ppp is purged: /etc/ppp/chat.dialvane-orig, the file Dialvane replaced, is "
         "not put back into /etc/ppp and is left as it is\n"
         "dialvane: ppp is purged: /etc/ppp/options.dialvane-orig, the file Dialvane replaced, "
         "is not put back into /etc/ppp and is left as it is\n"
         "dialvane: ppp is purged: /etc/ppp/pap-secrets.dialvane-orig, the file Dialvane "
         "replaced, is not put back into /etc/ppp and is left as it is\n"
         "dialvane: ppp is purged: /etc/ppp/chap-secrets.dialvane-orig, the file Dialvane "
         "replaced, is not put back into /etc/ppp and is left as it is\n"
         "dialvane: put back: /etc/resolv.conf\n"
         "dialvane: removed: /etc/ppp/chat\n"},
        // The program ended between the record and the file: the record
        // names the bytes before the write and those of the write.
        {"the program ended during a write", false,
         [&](Machine &) {
             connect_with(layouts[1].values);
             set_record(nasty);
             std::string before;
             ASSERT_TRUE(record_writing(file_chat, chat_file_text(), false, "", "", before));
         },
         back_to_before, std::string("dialvane: removed:") + all_five},
        // Recorded, then the write failed (a full disk): the file holds
        // the machine's bytes, which are no change of the administrator's.
        {"a recorded write that never happened", true,
         [&](Machine &) {
             connect_with(nasty);
             write_file(file_options, read_file(file_options + ".dialvane-orig"), 0644);
         },
         back_to_before, std::string("dialvane: put back:") + all_five},
        {"sha256sum missing", true, [&](Machine &) { connect_with(nasty); }, unchanged,
         "dialvane: sha256sum is missing: nothing was changed; install it and purge again\n", 1,
         "sha256sum"},
        {"the record not root's", true,
         [&](Machine &) {
             connect_with(nasty);
             ASSERT_EQ(chown(file_written.c_str(), 1000, 0), 0);
         },
         unchanged,
         "dialvane: /var/lib/dialvane/written is not a file of root's alone: refused, nothing "
         "was changed\n",
         1},
        {"the record's folder open to others", true,
         [&](Machine &) {
             connect_with(nasty);
             ASSERT_EQ(chmod(written_folder().c_str(), 0777), 0);
         },
         unchanged,
         "dialvane: /var/lib/dialvane is not a folder of root's alone: refused, nothing was "
         "changed\n",
         1},
        // A file mounted on the resolver's path cannot be removed: named,
        // the rest done, the purge fails; a second purge (below) finishes.
        {"a resolver file that cannot be removed", false, [&](Machine &) { connect_with(nasty); },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = before;
             expected["etc/resolv.conf"] = found.at("etc/resolv.conf");
             expected["var/lib/dialvane"] = found.at("var/lib/dialvane");
         },
         "dialvane: /etc/resolv.conf: cannot be removed: rm: cannot remove "
         "'%ROOT%/etc/resolv.conf': Device or resource busy\n"
         "dialvane: removed: /etc/ppp/chat /etc/ppp/options /etc/ppp/pap-secrets "
         "/etc/ppp/chap-secrets\n"
         "dialvane: not finished: /etc/resolv.conf; the record stays in "
         "/var/lib/dialvane/written: mend what is named above and purge again\n",
         1, "", "mount --bind %ROOT%/etc/resolv.conf %ROOT%/etc/resolv.conf"},
        {"the account line twice, the record naming it twice: what it took the place of once",
         true,
         [&](Machine &) {
             connect_with(nasty);
             const std::string account = read_file(chap_secrets_path());
             const std::string::size_type from = account.find("\n\"joe 'the' user\"") + 1;
             const std::string line = account.substr(from, account.find('\n', from) + 1 - from);
             append_to(chap_secrets_path(), line);
             std::string record = read_file(file_written);
             const std::string::size_type at = record.find(" " + chap_secrets_path());
             const std::string::size_type begin = record.rfind(' ', at - 1) + 1;
             const std::string entry = record.substr(begin, at - begin);
             ASSERT_NE(entry.find(':'), std::string::npos) << record;
             record.replace(begin, at - begin, entry + "," + entry);
             write_file(file_written, record, 0600);
         },
         back_to_before, std::string("dialvane: put back:") + all_five},
        {"a write cut off: its temporary files go; a file from before an earlier call stays", true,
         [&](Machine &) {
             connect_with(nasty);
             write_file(dir_of(file_chat) + "/.chat.Ab12Cd", "PASSWORD='secret'\n", 0600);
             write_file(dir_of(file_resolv_conf) + "/.resolv.conf.zZ9yX8", "nameserver x\n", 0600);
             write_file(dir_of(file_chat) + "/.chat.not-its", "the administrator's\n", 0600);
             write_file(file_options + ".dialvane-orig.1", "# before an earlier call\n", 0644);
         },
         [&](Files &expected, const Files &before, const Files &found) {
             expected = before;
             expected["etc/ppp/.chat.not-its"] = found.at("etc/ppp/.chat.not-its");
             expected["etc/ppp/options.dialvane-orig.1"] =
                 found.at("etc/ppp/options.dialvane-orig.1");
         },
         "dialvane: /etc/ppp/options.dialvane-orig.1, the file that stood at /etc/ppp/options "
         "before an earlier call, is left as it is\n"
         "dialvane: put back:" + std::string(all_five) +
             "dialvane: removed: /etc/ppp/.chat.Ab12Cd /etc/.resolv.conf.zZ9yX8\n"
             "dialvane: left as it is: /etc/ppp/options.dialvane-orig.1\n"},
    };
    for (const PurgeState &c : states) {
        SCOPED_TRACE(c.what);
        Machine machine;
        if (c.machine_files)
            seed_machine_files();
        const Files before = machine.snapshot();
        c.make(machine);
        if (testing::Test::HasFatalFailure())
            return;
        const Files found = machine.snapshot();
        Files expected;
        c.expect(expected, before, found);
        auto rooted = [&](std::string text) {
            for (std::string::size_type at; (at = text.find("%ROOT%")) != std::string::npos;)
                text.replace(at, 6, machine.root.path);
            return text;
        };
        int status = -1;
        const std::string said = machine.postrm("purge", &status, c.without, rooted(c.first));
        std::printf("%s: the purge said:\n%s", c.what, said.c_str());
        EXPECT_EQ(said, rooted(c.said));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(machine.snapshot(), expected);
        if (c.status != 0 && c.first.empty()) {
            // Refused: the record as it was.
            const std::string record = read_file(file_written);
            for (const char *f : {"chat", "resolv.conf", "options", "pap-secrets", "chap-secrets"})
                EXPECT_NE(record.find("/" + std::string(f) + "\n"), std::string::npos) << record;
        } else if (c.status != 0) {
            // The second purge finishes what the first could not.
            EXPECT_EQ(machine.postrm("purge", &status), "dialvane: removed: /etc/resolv.conf\n");
            EXPECT_EQ(WEXITSTATUS(status), 0);
            expected.erase("etc/resolv.conf");
            expected.erase("var/lib/dialvane");
            EXPECT_EQ(machine.snapshot(), expected);
        }
    }
}

// A file the program never wrote (none in the record) is never touched,
// whatever its layout: the administrator's resolver file in the program's
// own layout stays byte for byte. Where it may hold a password in the layout
// of an earlier version, which kept no record, it is named.
TEST(Purge, NeverTouchesWhatItDidNotWrite)
{
    set_record(nasty);
    const std::string chat = chat_file_text();
    const struct {
        const char *what, *path;
        std::string text, said;
    } cases[] = {
        {"the administrator's resolver file in the program's layout", "etc/resolv.conf",
         "domain example.org\nsearch example.org\nnameserver 192.0.2.1\n", ""},
        {"an options file in the program's layout", "etc/ppp/options", options_file_text(), ""},
        {"Debian's own options file", "etc/ppp/options", "# /etc/ppp/options\nlock\n", ""},
        {"an earlier version's dial script, password on line 4", "etc/ppp/chat", chat,
         "dialvane: /etc/ppp/chat holds a password in clear: remove it with: rm /etc/ppp/chat\n"},
        {"a dial script with an empty password", "etc/ppp/chat",
         chat.substr(0, chat.find("PASSWORD=")) + "PASSWORD=''\n" +
             chat.substr(chat.find("\n", chat.find("PASSWORD=")) + 1),
         ""},
        {"a secrets file with an account line of an earlier version", "etc/ppp/chap-secrets",
         "# mine\n" + secrets_file_text(""),
         "dialvane: /etc/ppp/chap-secrets: line 2 is in the form of the account line an earlier "
         "Dialvane wrote, with a password (unless it is a line of your own): remove it with: sed "
         "-i 2d /etc/ppp/chap-secrets\n"},
        {"a secrets line with blanks", "etc/ppp/chap-secrets", "\"joe\" * \"pw\"\n", ""},
        // Several lines of one file: one command, safe to run as printed.
        {"three lines in the form of an earlier version's account line", "etc/ppp/pap-secrets",
         secrets_file_text("") + "# mine\n" + secrets_file_text("") + secrets_file_text(""),
         "dialvane: /etc/ppp/pap-secrets: lines 1 3 4 are in the form of the account line an "
         "earlier Dialvane wrote, with a password (unless they are lines of your own): remove "
         "them with: sed -i '1d;3d;4d' /etc/ppp/pap-secrets\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        write_file(machine.root / c.path, c.text, 0644);
        auto before = machine.snapshot();
        int status = -1;
        EXPECT_EQ(machine.postrm("purge", &status), c.said);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(machine.snapshot(), before);
    }
    // An earlier version's dial script, kept before this version's first
    // Connect, goes back at the purge, and is named.
    Machine upgraded;
    write_file(file_chat, chat, 0700);
    auto before = upgraded.snapshot();
    set_record(layouts[1].values);
    ASSERT_TRUE(write_system_files());
    int status = -1;
    EXPECT_EQ(upgraded.postrm("purge", &status),
              "dialvane: /etc/ppp/chat holds a password in clear: remove it with: rm /etc/ppp/chat\n"
              "dialvane: put back: /etc/ppp/chat\n"
              "dialvane: removed: /etc/resolv.conf /etc/ppp/options /etc/ppp/pap-secrets "
              "/etc/ppp/chap-secrets\n");
    EXPECT_EQ(upgraded.snapshot(), before);
}

namespace {

// What stands at path: "missing", "link TARGET" or "file MODE UID:GID TEXT".
std::string state_of(const std::string &path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    if (S_ISLNK(st.st_mode)) {
        char target[256] = {};
        return readlink(path.c_str(), target, sizeof target - 1) > 0
                   ? std::string("link ") + target
                   : "link ?";
    }
    char head[64];
    std::snprintf(head, sizeof head, "file %04o %u:%u ", st.st_mode & 07777, st.st_uid, st.st_gid);
    return head + read_file(path);
}

void machine_file(const std::string &path, const std::string &text)
{
    write_file(path, text, 0640);
    chmod(path.c_str(), 0640);
    must(chown(path.c_str(), 1234, 5678) == 0, "chown");
}

} // namespace

// After a call the resolver and options files are the machine's again: a
// file byte for byte with its bits and owner, a link as the same link, a
// missing file missing; also when the machine changed its file between two
// calls. A file changed during the call is left and named, and so is the
// program's file whose kept copy is gone, which is the machine's from then
// on. What was put back leaves the record, so that the purge does not take
// it for the program's.
TEST(PutBack, GivesTheMachineItsFilesBack)
{
    const struct {
        const char *what;
        std::function<void(const std::string &)> before;  // the machine's, before the call
        std::function<void(const std::string &)> during;  // what happens during the call
        bool left;                                      // what stands after the call stays
        const char *said;                               // on standard error, for each file
    } cases[] = {
        {"a file", [](const std::string &p) { machine_file(p, "# the machine's\nasyncmap 0\n"); },
         nullptr, false, ""},
        {"a link",
         [](const std::string &p) {
             must(symlink("../run/systemd/resolve/stub-resolv.conf", p.c_str()) == 0, "symlink");
         },
         nullptr, false, ""},
        {"a missing file", [](const std::string &) {}, nullptr, false, ""},
        {"a file changed during the call",
         [](const std::string &p) { machine_file(p, "# the machine's\n"); },
         [](const std::string &p) { write_file(p, "# NetworkManager's, written meanwhile\n", 0644); },
         false,
         ": was changed during the call: left as it is; the file before the call is in "
         "PATH.dialvane-orig\n"},
        {"a file removed during the call",
         [](const std::string &p) { machine_file(p, "# the machine's\n"); },
         [](const std::string &p) { unlink(p.c_str()); }, false, ""},
        {"a kept copy gone", [](const std::string &p) { machine_file(p, "# the machine's\n"); },
         [](const std::string &p) { unlink((p + ".dialvane-orig").c_str()); }, true,
         ": the machine's own file, PATH.dialvane-orig, is gone: left as Dialvane wrote it\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        use_paths_in(dir);
        set_record(nasty);
        const std::vector<std::string> files = {file_resolv_conf, file_options};
        for (const std::string &f : files)
            c.before(f);
        // Two calls: the machine changes its file in between.
        std::map<std::string, std::string> first_before;
        for (int call = 0; call < 2; call++) {
            SCOPED_TRACE(call);
            std::map<std::string, std::string> before;
            for (const std::string &f : files)
                before[f] = state_of(f);
            ASSERT_TRUE(write_system_files());
            for (const std::string &f : files) {
                std::string sum;
                bool kept = false;
                EXPECT_TRUE(written_entry(f, sum, kept)) << f << " was not written";
            }
            if (c.during)
                for (const std::string &f : files)
                    c.during(f);
            std::map<std::string, std::string> after_call;
            for (const std::string &f : files)
                after_call[f] = state_of(f);
            testing::internal::CaptureStderr();
            put_back_system_files();
            const std::string said = testing::internal::GetCapturedStderr();
            std::string expected_said;
            for (const std::string &f : files) {
                if (*c.said) {
                    std::string line = c.said;
                    std::string::size_type at = line.find("PATH");
                    if (at != std::string::npos)
                        line.replace(at, 4, f);
                    expected_said += f + line;
                }
                const bool changed = c.during && std::string(c.what).find("changed") != std::string::npos;
                EXPECT_EQ(state_of(f), c.left || changed ? after_call[f] : before[f]) << f;
                // A file changed during the call keeps the machine's file
                // from before the call beside it; the next call moves an
                // older one aside and keeps it too.
                EXPECT_EQ(file_exists(f + ".dialvane-orig"), changed) << f;
                if (changed) {
                    EXPECT_EQ(state_of(f + ".dialvane-orig"), before[f]) << f;
                }
                EXPECT_EQ(file_exists(f + ".dialvane-orig.1"), changed && call == 1) << f;
                if (changed && call == 1) {
                    EXPECT_EQ(state_of(f + ".dialvane-orig.1"), first_before[f]) << f;
                }
                if (call == 0)
                    first_before[f] = before[f];
                std::string sum;
                bool kept = false;
                EXPECT_FALSE(written_entry(f, sum, kept)) << f;
            }
            EXPECT_EQ(said, expected_said);
            // Nothing left to do: a second put-back (the next start) is quiet.
            testing::internal::CaptureStderr();
            put_back_system_files();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            if (state_of(file_options).rfind("file", 0) == 0)
                machine_file(file_options, "# the machine's, changed between the calls\n");
        }
    }
}

// The secrets files are never put back: their copy of the machine's file
// is made once, and calls after the record lost their lines (a record
// removed by hand) make no further copy, which would hold the password of
// the call before.
TEST(PutBack, SecretsFilesGainNoCopyOfAnEarlierPassword)
{
    TempDir dir;
    use_paths_in(dir);
    set_record(nasty);
    for (const std::string &f : {pap_secrets_path(), chap_secrets_path()})
        machine_file(f, "# the machine's\n");
    ASSERT_TRUE(write_system_files());
    put_back_system_files();
    ASSERT_EQ(unlink(file_written.c_str()), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(write_system_files());
    put_back_system_files();
    testing::internal::GetCapturedStderr();
    for (const std::string &f : {pap_secrets_path(), chap_secrets_path()}) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(file_exists(f + ".dialvane-orig.1"));
        EXPECT_EQ(read_file(f + ".dialvane-orig"), "# the machine's\n");
    }
}

namespace {

// A process that holds the program's lock (as a running Dialvane does) until
// the object goes.
struct OtherDialvane {
    pid_t pid = -1;
    int release = -1;
    OtherDialvane()
    {
        int ready[2], go[2];
        must(pipe(ready) == 0 && pipe(go) == 0, "pipe");
        pid = fork();
        if (pid == 0) {
            close(go[1]);
            pid_t holder = 0;
            char c = take_program_lock(holder) == 1 ? '1' : '0';
            if (write(ready[1], &c, 1) != 1)
                _exit(2);
            if (read(go[0], &c, 1) < 0)
                _exit(2);
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        char c = 0;
        must(read(ready[0], &c, 1) == 1 && c == '1', "the other Dialvane took the lock");
        close(ready[0]);
        release = go[1];
    }
    ~OtherDialvane()
    {
        close(release);
        waitpid(pid, nullptr, 0);
    }
};

// Runs the put-back program's logic in a child with args (none: the boot's
// run), PPP_IFACE set as pppd sets it; its exit status and standard error.
int put_back_run(const std::vector<std::string> &args, std::string &said)
{
    TempDir out;
    const std::string err = out / "err";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        setenv("PPP_IFACE", "ppp0", 1);
        std::vector<char *> argv = {const_cast<char *>("dialvane-put-back")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        _exit(run_put_back(static_cast<int>(argv.size()) - 1, argv.data()));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    said = read_file(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// One Dialvane at a time: a second one learns who holds the lock, and so
// does the put-back, without taking it; a holder that ends, SIGKILL or
// not, lets it go.
TEST(ProgramLock, OneDialvaneAtATime)
{
    TempDir dir;
    use_paths_in(dir);
    file_program_lock = dir / "dialvane.lock";
    pid_t holder = 0;
    EXPECT_FALSE(program_lock_held(holder));
    {
        OtherDialvane other;
        EXPECT_TRUE(program_lock_held(holder));
        EXPECT_EQ(holder, other.pid);
        EXPECT_EQ(take_program_lock(holder), 0);
        EXPECT_EQ(holder, other.pid);
        kill(other.pid, SIGKILL);
    }
    EXPECT_FALSE(program_lock_held(holder));
    // A child of the holder never holds it: the daemon outlives the program.
    EXPECT_EQ(take_program_lock(holder), 1);
    pid_t child = fork();
    if (child == 0) {
        pid_t h = 0;
        _exit(program_lock_held(h) && h == getppid() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(file_program_lock), std::to_string(getpid()) + "\n");
}

// The put-back's own rules: it waits for the writers' lock and does nothing
// without it; with no record it makes no folder; the temporary files of a
// cut-off write (the writer's own names only) go, named.
TEST(PutBack, UnderTheWritersLockOnlyAndLeavesNoTemporary)
{
    TempDir dir;
    use_paths_in(dir);
    file_written = dir / "var/lib/dialvane/written";
    must(mkdir((dir / "var").c_str(), 0755) == 0 && mkdir((dir / "var/lib").c_str(), 0755) == 0,
         "mkdir");
    EXPECT_TRUE(put_back_system_files());
    EXPECT_FALSE(file_exists(dir / "var/lib/dialvane")) << "a start with no record made the folder";

    machine_file(file_options, "# the machine's\n");
    set_record(nasty);
    ASSERT_TRUE(write_system_files());
    const std::string ours = read_file(file_options);
    int held = -1;
    ASSERT_TRUE(lock_system_files(held));
    system_files_lock_wait_ms = 100;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(put_back_system_files());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir / "var/lib/dialvane" + ": another Dialvane is writing the system files\n");
    EXPECT_EQ(read_file(file_options), ours);
    unlock_system_files(held);

    const std::vector<std::string> leftovers = {dir / ".options.Ab12Cd", dir / ".chat.zZ9yX8",
                                                dir / ".pap-secrets.000000"};
    const std::vector<std::string> others = {dir / ".options.Ab12C", dir / ".options.Ab12Cde",
                                             dir / "options.Ab12Cd", dir / ".options.Ab-2Cd"};
    for (const std::string &f : leftovers)
        write_file(f, "PASSWORD='secret'\n", 0600);
    for (const std::string &f : others)
        write_file(f, "the administrator's\n", 0600);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(put_back_system_files());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(file_options), "# the machine's\n");
    for (const std::string &f : leftovers) {
        EXPECT_FALSE(file_exists(f)) << f;
        EXPECT_NE(said.find(f + ": left by a write that was cut off: removed\n"), std::string::npos)
            << said;
    }
    for (const std::string &f : others)
        EXPECT_TRUE(file_exists(f)) << f;
}

// pppd runs the put-back as the link's ip-down script: with no Dialvane
// running it gives the machine its files back, and then the machine's own
// ip-down runs with pppd's arguments and environment; with a Dialvane
// running, that one puts back (and says what it found) and the files wait
// for it. At boot, or by hand, it puts back unless a Dialvane runs or a
// link is up. A second run finds nothing left to do.
TEST(PutBack, AtTheLinksEndAndAtBoot)
{
    const std::vector<std::string> link = {"ppp0", "/dev/ttyS0", "38400", "10.0.0.1", "10.0.0.2",
                                           "dialvane"};
    const struct {
        const char *what;
        std::vector<std::string> args;
        bool dialvane_runs, link_up, machine_ip_down;
        bool put_back;
        const char *said;
    } cases[] = {
        {"the link's end, no Dialvane", link, false, true, true, true, ""},
        {"the link's end, no ip-down on the machine", link, false, true, false, true, ""},
        {"the link's end, a Dialvane runs", link, true, true, true, false, ""},
        {"boot", {}, false, false, true, true, ""},
        {"by hand with a link up", {}, false, true, true, false,
         "dialvane-put-back: PPP0 exists: a link is up, and the files stay\n"},
        {"by hand while a Dialvane runs", {}, true, false, true, false,
         "dialvane-put-back: Dialvane is running (pid PID): it puts the files back itself\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        use_paths_in(dir);
        file_program_lock = dir / "dialvane.lock";
        machine_file(file_resolv_conf, "nameserver 192.0.2.99\n");
        machine_file(file_options, "# the machine's\n");
        set_record(nasty);
        ASSERT_TRUE(write_system_files());
        const std::string ours = read_file(file_options);
        if (c.machine_ip_down)
            write_file(machine_ip_down_path(),
                       "#!/bin/sh\n{ echo \"$0 $*\"; echo \"PPP_IFACE=$PPP_IFACE\"; "
                       "cat " + file_options + "; } > " + (dir / "ip-down.saw") + "\n",
                       0755);
        if (c.link_up)
            write_file(file_link_marker, "4242\n", 0644);
        std::optional<OtherDialvane> other;
        if (c.dialvane_runs)
            other.emplace();
        std::string said;
        EXPECT_EQ(put_back_run(c.args, said), 0);
        std::string expected_said = c.said;
        for (const auto &[from, to] :
             {std::pair<std::string, std::string>{"PPP0", file_link_marker},
              {"PID", other ? std::to_string(other->pid) : ""}}) {
            std::string::size_type at = expected_said.find(from);
            if (at != std::string::npos)
                expected_said.replace(at, from.size(), to);
        }
        EXPECT_EQ(said, expected_said);
        EXPECT_EQ(read_file(file_options), c.put_back ? "# the machine's\n" : ours);
        EXPECT_EQ(read_file(file_resolv_conf),
                  c.put_back ? "nameserver 192.0.2.99\n" : resolv_conf_file_text());
        std::string joined;
        for (const std::string &a : c.args)
            joined += " " + a;
        // The machine's ip-down ran after the put-back, as pppd runs it.
        EXPECT_EQ(file_exists(dir / "ip-down.saw"), c.machine_ip_down && !c.args.empty());
        if (c.machine_ip_down && !c.args.empty()) {
            EXPECT_EQ(read_file(dir / "ip-down.saw"),
                      machine_ip_down_path() + joined + "\nPPP_IFACE=ppp0\n" +
                          read_file(file_options));
        }
        other.reset();
        if (c.put_back) {
            EXPECT_EQ(put_back_run(c.args, said), 0);
            EXPECT_EQ(said, "") << "a second run found something to do";
        }
    }
}

// With an empty name-server list the resolver file gets, once the link is
// up, the servers pppd wrote for this link: each once, in pppd's order. A
// file from an earlier link, or none, leaves the machine's resolver file.
TEST(PeerDns, TheIspsServersOnceTheLinkIsUp)
{
    const time_t now = time(nullptr);
    const struct {
        const char *what;
        std::optional<std::string> peer;  // what pppd wrote
        time_t written;                   // when
        std::string resolv_conf;          // "" : the machine's stays
    } cases[] = {
        {"two servers", "nameserver 10.64.0.1\nnameserver 10.64.0.2\n", now,
         "domain isp.example\nsearch isp.example\nnameserver 10.64.0.1\nnameserver 10.64.0.2\n"},
        {"one server as both", "nameserver 10.64.0.1\nnameserver 10.64.0.1\n", now,
         "domain isp.example\nsearch isp.example\nnameserver 10.64.0.1\n"},
        {"from an earlier link", "nameserver 10.64.0.1\n", now - 3600, ""},
        {"none given", std::nullopt, now, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        use_paths_in(dir);
        mkdir((dir / "ppp").c_str(), 0755);
        file_options = dir / "ppp/options";
        domain = "isp.example";
        nameservers.clear();
        write_file(file_resolv_conf, "nameserver 192.168.1.1\n", 0644);
        if (c.peer) {
            write_file(peer_dns_path(), *c.peer, 0644);
            struct timespec times[2] = {{c.written, 0}, {c.written, 0}};
            utimensat(AT_FDCWD, peer_dns_path().c_str(), times, 0);
        }
        EXPECT_EQ(peer_dns_path(), dir / "ppp/resolv.conf");
        EXPECT_EQ(write_peer_resolv_conf(now), !c.resolv_conf.empty());
        EXPECT_EQ(read_file(file_resolv_conf),
                  c.resolv_conf.empty() ? "nameserver 192.168.1.1\n" : c.resolv_conf);
    }
}
