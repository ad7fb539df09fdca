// Loading the settings back from the dial script, the resolver file and the
// options file.
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "system_files/system_files.h"
#include "app_fixture.h"
#include "tempdir.h"

#include <functional>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Texts that stand for something other than a regular file at the path.
const std::string folder_here = "<folder>";
const std::string fifo_here = "<fifo>";
const std::string zero_link_here = "<link to /dev/zero>";
const std::string link_prefix = "<link>";  // a link to a file holding the rest

struct Files {
    std::optional<std::string> chat, resolv_conf, options;
};

struct Record {
    std::string phone, login, password, dir, domain;
    std::vector<std::string> servers;
    std::string device, speed;
    int speed_no = 3, device_no = 2;  // as preset before loading
};

// Lays out the files in dir (absent ones left out) and loads them with
// get_values, after filling the record with leftovers that must all go.
void load(const TempDir &dir, const Files &f)
{
    use_paths_in(dir);
    for (auto [path, text] : {std::pair{file_chat, f.chat},
                              std::pair{file_resolv_conf, f.resolv_conf},
                              std::pair{file_options, f.options}}) {
        std::remove(path.c_str());
        rmdir(path.c_str());
        if (text && *text == folder_here) {
            mkdir(path.c_str(), 0755);
        } else if (text && *text == fifo_here) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (text && *text == zero_link_here) {
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        } else if (text && text->rfind(link_prefix, 0) == 0) {
            write_file(path + ".target", text->substr(link_prefix.size()));
            ASSERT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0);
        } else if (text) {
            write_file(path, *text);
        }
    }
    for (std::string *s : {&phone_number, &login_name, &passwd, &astr_passwd, &pppd_dir, &domain,
                           &nameserver, &speed_text, &device_text})
        *s = "leftover";
    nameservers = {"leftover"};
    get_values();
}

void expect_record(const Record &r)
{
    EXPECT_EQ(phone_number, r.phone);
    EXPECT_EQ(login_name, r.login);
    EXPECT_EQ(passwd, r.password);
    EXPECT_EQ(astr_passwd, std::string(r.password.size(), '*'));
    EXPECT_EQ(pppd_dir, r.dir);
    EXPECT_EQ(domain, r.domain);
    EXPECT_EQ(nameservers, r.servers);
    EXPECT_EQ(nameserver, r.servers.empty() ? "" : r.servers.back());
    EXPECT_EQ(device_text, r.device);
    EXPECT_EQ(speed_text, r.speed);
    EXPECT_EQ(speed_no, r.speed_no);
    EXPECT_EQ(device_no, r.device_no);
}

Record rec(std::string phone, std::string login = "", std::string password = "",
           std::string dir = "", std::string domain = "", std::vector<std::string> servers = {},
           std::string device = "", std::string speed = "", int speed_no = 3, int device_no = 2)
{
    Record r;
    r.phone = phone;
    r.login = login;
    r.password = password;
    r.dir = dir;
    r.domain = domain;
    r.servers = servers;
    r.device = device;
    r.speed = speed;
    r.speed_no = speed_no;
    r.device_no = device_no;
    return r;
}

struct LoadCase {
    const char *what;
    Files files;
    Record expected;
};

const std::string tail = "TIMEOUT 60 \\\nABORT\t\"BUSY\" \\\n\"\" ppp\n";

const std::string big(300 * 1024, 'v');  // 300 KB

const LoadCase load_cases[] = {
    {"no files", {}, {}},
    {"empty files", {"", "", ""}, {}},
    {"folders in place of the files", {folder_here, folder_here, folder_here}, {}},
    {"FIFOs in place of the files", {fifo_here, fifo_here, fifo_here}, {}},
    {"links to /dev/zero in place of the files", {zero_link_here, zero_link_here, zero_link_here},
     {}},
    {"links to regular files",
     {link_prefix + "#! /bin/sh\nPHONE='1'\nUSER='u'\nPASSWORD='p'\n'/d'/chat \\\n",
      link_prefix + "domain d\nsearch d\nnameserver 192.0.2.9\n",
      link_prefix + "/dev/cua2 9600 crtscts modem\n"},
     rec("1", "u", "p", "/d", "d", {"192.0.2.9"}, "/dev/cua2", "9600", 2, 2)},
    {"300 KB values in every file",
     {"#! /bin/sh\nPHONE='" + big + "'\nUSER=" + big + "\nPASSWORD='" + big + "'\n'" + big +
          "'/chat \\\n" + tail,
      "domain " + big + "\nsearch " + big + "\nnameserver " + big + "\n",
      "/dev/" + big + " " + big + " crtscts modem\n"},
     rec(big, big, big, big, big, {big}, "/dev/" + big, big)},
    {"the written layout",
     {"#! /bin/sh\nPHONE='0'\\''1 2'\nUSER='a=b $c'\nPASSWORD='p\\w`*'\n'/opt/it'\\''s/'/chat \\\n" +
          tail,
      "domain example.org\nsearch example.org\nnameserver 192.0.2.1\nnameserver 192.0.2.2\n",
      "/dev/cua1 57600 crtscts modem\nnoipdefault\ndefaultroute\n"},
     {"0'1 2", "a=b $c", "p\\w`*", "/opt/it's/", "example.org", {"192.0.2.1", "192.0.2.2"},
      "/dev/cua1", "57600", 7, 1}},
    {"unquoted values",
     {"#! /bin/sh\nPHONE=5551234\nUSER=joe\nPASSWORD=se'cret\n/usr/sbin/chat \\\n" + tail, {}, {}},
     rec("5551234", "joe", "se'cret", "/usr/sbin")},
    {"0xFF in the password, later lines still read",
     {"#! /bin/sh\nPHONE='1'\nUSER='u'\nPASSWORD='\xff\xffx\xff'\n'/d\xff'/chat \\\n" + tail, {}, {}},
     rec("1", "u", "\xff\xffx\xff", "/d\xff")},
    {"text after the closing quote passed over; no closing quote",
     {"#! /bin/sh\nPHONE='12'34\nUSER='x'\\''y'z'\nPASSWORD='open\n'/d'/chat \\\n", {}, {}},
     rec("12", "x'y", "open", "/d")},
    {"value lines without =",
     {"#! /bin/sh\nPHONE\nUSER 'x'\nPASSWORD=\n'/d'/chat \\\n", {}, {}},
     rec("", "", "", "/d")},
    {"dial script ending within a value",
     {"#! /bin/sh\nPHONE='1'\nUSER='jo", {}, {}},
     rec("1", "jo")},
    {"dial script ending within the phone number",
     {"#! /bin/sh\nPHONE=12", {}, {}},
     rec("12")},
    {"dial script ending within the password",
     {"#! /bin/sh\nPHONE=1\nUSER=2\nPASSWORD='p w", {}, {}},
     rec("1", "2", "p w")},
    {"dial script ending within the directory line",
     {"#! /bin/sh\nPHONE=1\nUSER=2\nPASSWORD=3\n'/usr/lo", {}, {}},
     rec("1", "2", "3", "/usr/lo")},
    {"directory line without a backslash",
     {"#! /bin/sh\nPHONE=1\nUSER=2\nPASSWORD=3\n'/usr/sbin'/chat\n", {}, {}},
     rec("1", "2", "3", "/usr/sbin")},
    {"last backslash within the first six characters",
     {"#! /bin/sh\nPHONE=1\nUSER=2\nPASSWORD=3\nab\\cd\n", {}, {}},
     rec("1", "2", "3", "")},
    {"domain with a blank",
     {{}, "domain my domain\nsearch my domain\nnameserver 10.0.0.1\nnameserver 10.0.0.2\n", {}},
     rec("", "", "", "", "my domain", {"10.0.0.1", "10.0.0.2"})},
    {"written layout, name servers with blanks and empty",
     {{}, "domain x\nsearch x\nnameserver  9.9.9.9 x\nnameserver \nnameserver 8.8.8.8\n", {}},
     rec("", "", "", "", "x", {" 9.9.9.9 x", "", "8.8.8.8"})},
    {"options: a device picked and no speed",
     {{}, {}, "/dev/ttyUSB0  crtscts modem\nnoipdefault\n"},
     rec("", "", "", "", "", {}, "/dev/ttyUSB0", "")},
    {"speed and device in no table row",
     {{}, {}, "/dev/ttyS0 56000 crtscts modem\nnoipdefault\n"},
     rec("", "", "", "", "", {}, "/dev/ttyS0", "56000")},
    // A first line other than "DEVICE SPEED crtscts modem" with the device
    // under /dev gives neither device nor speed.
    {"options: the ppp package's own file",
     {{}, {}, "# /etc/ppp/options\n# \n# Originally created by someone\nasyncmap 0\nauth\n"
              "crtscts\nlock\nhide-password\nmodem\n"},
     {}},
    {"options: only device and speed", {{}, {}, "/dev/cua3 115200\n"}, {}},
    {"options: a word more", {{}, {}, "/dev/cua3 115200 crtscts modem lock\n"}, {}},
    {"options: a relative device", {{}, {}, "cua3 115200 crtscts modem\n"}, {}},
    {"options: a path beside /dev", {{}, {}, "/devices/cua3 115200 crtscts modem\n"}, {}},
    {"options: /dev itself", {{}, {}, "/dev/ 115200 crtscts modem\n"}, {}},
    {"options: first line without a blank, then one with",
     {{}, {}, "/dev/cua0\n/dev/cua1 9600 crtscts modem\n"},
     {}},
    {"options: empty device and speed", {{}, {}, "  crtscts modem\n"}, {}},
    {"options: empty device", {{}, {}, " 9600 crtscts modem\n"}, {}},
};

} // namespace

TEST(Loader, EdgeCases)
{
    // A FIFO or a device read as a file would block or fill memory for
    // ever: let that fail the test rather than hang it.
    alarm(60);
    TempDir dir;
    for (const LoadCase &c : load_cases) {
        SCOPED_TRACE(c.what);
        speed_no = 3;
        device_no = 2;
        load(dir, c.files);
        expect_record(c.expected);
    }
    alarm(0);
}

namespace {

// The resolver files that Debian machines have before the program first
// writes one.
const std::string resolved_stub =
    "# This is /run/systemd/resolve/stub-resolv.conf managed by man:systemd-resolved(8).\n"
    "# Do not edit.\n#\n"
    "# This file might be symlinked as /etc/resolv.conf. If you're looking at\n"
    "# /etc/resolv.conf and seeing this text, you have followed the symlink.\n#\n"
    "# Run \"resolvectl status\" to see details about the uplink DNS servers\n\n"
    "nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch lan\n";

// None of them is in the program's layout: their domain and name servers
// are another uplink's, which the dial-up link does not reach, and the
// list starts empty (the ISP's name servers).
const LoadCase resolver_cases[] = {
    {"NetworkManager's",
     {{}, "# Generated by NetworkManager\nsearch lan\nnameserver 192.168.1.1\n", {}},
     {}},
    {"systemd-resolved's stub, through its link", {{}, link_prefix + resolved_stub, {}}, {}},
    {"systemd-resolved's uplink file",
     {{}, "# This is /run/systemd/resolve/resolv.conf managed by man:systemd-resolved(8).\n"
          "# Do not edit.\n\nnameserver 192.168.1.1\nnameserver fd00::1\nsearch lan home\n", {}},
     {}},
    {"resolvconf's",
     {{}, "# Dynamic resolv.conf(5) file for glibc resolver(3) generated by resolvconf(8)\n"
          "#     DO NOT EDIT THIS FILE BY HAND -- YOUR CHANGES WILL BE OVERWRITTEN\n"
          "nameserver 10.0.0.1\nnameserver 10.0.0.2\ndomain corp.example\n"
          "search other.example corp.example\n", {}},
     {}},
    {"a bare name-server line", {{}, "nameserver 10.255.255.53\n", {}}, {}},
    {"a domain line alone", {{}, "domain example.net\n", {}}, {}},
    {"the program's layout with one line more",
     {{}, "domain example.net\nsearch example.net\nnameserver 192.0.2.1\noptions rotate\n", {}},
     {}},
    {"the program's own layout loads as ever, whatever its values",
     {{}, "domain my lan\nsearch my lan\nnameserver 127.0.0.1\nnameserver not-an-address\n", {}},
     rec("", "", "", "", "my lan", {"127.0.0.1", "not-an-address"})},
};

} // namespace

// A machine's own resolver file gives nothing; the program's own layout
// gives its values.
TEST(Loader, ResolverFilesOfRealMachines)
{
    TempDir dir;
    for (const LoadCase &c : resolver_cases) {
        SCOPED_TRACE(c.what);
        speed_no = 3;
        device_no = 2;
        load(dir, c.files);
        expect_record(c.expected);
    }
}

// With no dial script yet, the pppd Directory starts as the folder of the
// machine's pppd, the first of the places looked at that has one.
TEST(Loader, FirstStartFindsTheMachinesPppd)
{
    TempDir dir;
    use_paths_in(dir);
    mkdir((dir / "usr").c_str(), 0755);
    mkdir((dir / "usr/sbin").c_str(), 0755);
    mkdir((dir / "usr/sbin/pppd").c_str(), 0755);  // a folder: no daemon
    mkdir((dir / "sbin").c_str(), 0755);
    write_file(dir / "sbin/pppd", "", 0755);
    const struct {
        const char *what;
        std::vector<std::string> looked_at;
        std::optional<std::string> chat;
        std::string dir;
    } cases[] = {
        {"the first that has one", {dir / "usr/sbin/pppd", dir / "sbin/pppd"}, {}, dir / "sbin"},
        {"none there", {dir / "usr/sbin/pppd", dir / "bin/pppd"}, {}, ""},
        {"a dial script without the directory", {dir / "sbin/pppd"}, "#! /bin/sh\nPHONE=1\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file_chat.c_str());
        if (c.chat)
            write_file(file_chat, *c.chat);
        machine_pppd = c.looked_at;
        pppd_dir = "leftover";
        get_values();
        EXPECT_EQ(pppd_dir, c.dir);
    }
}

TEST(Loader, NoSizeLimits)
{
    TempDir dir;
    std::string resolv =
        "domain " + std::string(5000, 'd') + "\nsearch " + std::string(5000, 'd') + "\n";
    std::vector<std::string> servers;
    for (int i = 0; i < 20000; i++) {
        servers.push_back("10." + std::to_string(i / 256) + ".0." + std::to_string(i % 256));
        resolv += "nameserver " + servers.back() + "\n";
    }
    std::string password(100000, 'p');
    load(dir, {"#!\nPHONE=1\nUSER=2\nPASSWORD=" + password + "\n/d/chat \\\n", resolv, {}});
    EXPECT_EQ(domain, std::string(5000, 'd'));
    EXPECT_EQ(nameservers, servers);
    EXPECT_EQ(passwd, password);
    EXPECT_EQ(astr_passwd, std::string(100000, '*'));
}

namespace {

// A value of bytes the files can hold on one line: anything but a line feed
// and zero, with the characters that quoting and parsing care about often.
std::string random_value(std::mt19937 &rng, bool blanks_allowed)
{
    static const std::string special = "'\"=$`\\ *\xff\t/^@-#~";
    std::uniform_int_distribution<int> pick(0, 99);
    int shape = pick(rng);
    size_t length = shape < 20 ? static_cast<size_t>(pick(rng) % 4)
                               : static_cast<size_t>(std::uniform_int_distribution<int>(0, 200)(rng));
    std::string v;
    while (v.size() < length) {
        char c;
        if (pick(rng) < 50)
            c = special[static_cast<size_t>(pick(rng)) % special.size()];
        else
            c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
        // The writer keeps no line break in any file.
        if (c == '\n' || c == '\r' || (!blanks_allowed && c == ' '))
            continue;
        v += c;
    }
    return v;
}

} // namespace

// Whatever the record holds, within what each file can represent, writing
// and loading gives it back exactly:
// - phone number, login name, password and directory: any bytes but a line
//   feed (the dial script's quoting carries everything else);
// - domain and name servers: any bytes but a line feed, blanks and empty
//   values included (each is the rest of its line after the first blank);
// - device and speed: no blank and no line feed (the first line of the
//   options file is split at its blanks), the device a path under /dev.
TEST(Loader, RoundTrip)
{
    TempDir dir;
    use_paths_in(dir);
    std::mt19937 rng(20261215);
    for (int round = 0; round < 250; round++) {
        Record r;
        r.phone = random_value(rng, true);
        r.login = random_value(rng, true);
        r.password = random_value(rng, true);
        r.dir = random_value(rng, true);
        r.domain = random_value(rng, true);
        int count = std::uniform_int_distribution<int>(0, 15)(rng);
        for (int i = 0; i < count; i++)
            r.servers.push_back(random_value(rng, true));
        int row = std::uniform_int_distribution<int>(-1, speed_count - 1)(rng);
        r.speed = row < 0 ? random_value(rng, false) : speed_values[row];
        int dev = std::uniform_int_distribution<int>(-1, device_count - 1)(rng);
        r.device = dev < 0 ? "/dev/" + random_value(rng, false) : device_paths[dev];
        r.speed_no = row < 0 ? 0 : row;
        r.device_no = dev < 0 ? 0 : dev;
        // "/dev/" alone names no device: the first line then gives nothing.
        if (r.device == "/dev/") {
            r.device = r.speed = "";
            r.speed_no = r.device_no = 0;
        }
        // A random text that happens to equal a table entry.
        for (int i = 0; i < speed_count; i++)
            if (r.speed == speed_values[i])
                r.speed_no = i;
        for (int i = 0; i < device_count; i++)
            if (r.device == device_paths[i])
                r.device_no = i;

        phone_number = r.phone;
        login_name = r.login;
        passwd = r.password;
        pppd_dir = r.dir;
        domain = r.domain;
        nameservers = r.servers;
        speed_text = r.speed;
        device_text = r.device;
        // The modem's initialisation string comes back from after line 5.
        const std::string init = round % 2 ? random_value(rng, true) : "";
        modem_init = init;
        ASSERT_TRUE(write_system_files());
        // After the call the resolver and options files are the machine's
        // again (here: none): the values come from the program's own copies.
        put_back_system_files();
        ASSERT_FALSE(file_exists(file_resolv_conf) || file_exists(file_options));

        for (std::string *s : {&phone_number, &login_name, &passwd, &astr_passwd, &pppd_dir,
                               &domain, &nameserver, &speed_text, &device_text, &modem_init})
            *s = "leftover";
        nameservers = {"leftover"};
        speed_no = 0;
        device_no = 0;
        get_values();
        SCOPED_TRACE("round " + std::to_string(round));
        expect_record(r);
        EXPECT_EQ(modem_init, init);
        if (HasFailure())
            break;
    }
}

namespace {

void expect_sound_record()
{
    EXPECT_EQ(astr_passwd, std::string(passwd.size(), '*'));
    EXPECT_EQ(nameserver, nameservers.empty() ? "" : nameservers.back());
    EXPECT_TRUE(speed_no >= 0 && speed_no < speed_count);
    EXPECT_TRUE(device_no >= 0 && device_no < device_count);
    // Every value comes from within one line.
    for (const std::string *s : {&phone_number, &login_name, &passwd, &pppd_dir, &domain,
                                 &speed_text, &device_text})
        EXPECT_EQ(s->find('\n'), std::string::npos);
    for (const std::string &s : nameservers)
        EXPECT_EQ(s.find('\n'), std::string::npos);
}

} // namespace

// Any bytes at all, and every prefix of written files, load without a crash,
// a hang or a read past the end, and give a sound record.
TEST(Loader, RobustAgainstAnyBytes)
{
    TempDir dir;
    use_paths_in(dir);

    phone_number = "0'1";
    login_name = "a b";
    passwd = "p\\'w";
    pppd_dir = "/usr/sbin/";
    domain = "my domain";
    nameservers = {"192.0.2.1", "192.0.2.2", "x y"};
    speed_text = "38400";
    device_text = "/dev/cua1";
    const std::string texts[3] = {chat_file_text(), resolv_conf_file_text(), options_file_text()};
    for (int which = 0; which < 3; which++) {
        for (size_t cut = 0; cut <= texts[which].size(); cut++) {
            Files f{texts[0], texts[1], texts[2]};
            std::optional<std::string> *slot[3] = {&f.chat, &f.resolv_conf, &f.options};
            *slot[which] = texts[which].substr(0, cut);
            load(dir, f);
            SCOPED_TRACE("file " + std::to_string(which) + " cut at " + std::to_string(cut));
            expect_sound_record();
            if (HasFailure())
                return;
        }
    }

    std::mt19937 rng(7);
    const std::string alphabet = std::string("\n\n\n   ===''\\\\\xff\xff", 15) + std::string(1, '\0') + "ab";
    for (int round = 0; round < 3000; round++) {
        std::string text[3];
        for (std::string &t : text) {
            size_t length = static_cast<size_t>(std::uniform_int_distribution<int>(0, 300)(rng));
            bool any_byte = round % 2 == 0;
            while (t.size() < length)
                t += any_byte ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))
                              : alphabet[static_cast<size_t>(std::uniform_int_distribution<int>(
                                    0, static_cast<int>(alphabet.size()) - 1)(rng))];
        }
        load(dir, {text[0], text[1], text[2]});
        SCOPED_TRACE("round " + std::to_string(round));
        expect_sound_record();
        if (HasFailure())
            return;
    }
}

namespace {

// The most memory a child that runs body held at once, in kilobytes.
long child_peak_kb(const std::function<void()> &body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return usage.ru_maxrss;
}

} // namespace

// A huge regular file at a system file's path (a sparse one here) is read
// only as far as its values can stand, and the machine's original is kept
// by a copy made in pieces: neither takes memory of the file's size.
TEST(LargeFiles, ReadBoundedAndCopiedInPieces)
{
    TempDir dir;
    use_paths_in(dir);
    const std::string head = "domain example.org\nsearch example.org\nnameserver 192.0.2.1\n";
    const off_t size = 256 << 20;
    write_file(file_resolv_conf, head);
    ASSERT_EQ(truncate(file_resolv_conf.c_str(), size), 0);

    const long baseline = child_peak_kb([] {});
    const long loading = child_peak_kb([] {
        // Its head is the program's layout, the rest is not: no values.
        get_values();
        if (!domain.empty() || !nameservers.empty())
            _exit(1);
    });
    EXPECT_LT(loading - baseline, 64 * 1024) << "kB more than doing nothing";

    const long keeping = child_peak_kb([&] {
        if (!replace_file(file_resolv_conf, "domain example.net\n", 0644))
            _exit(1);
    });
    EXPECT_LT(keeping - baseline, 64 * 1024) << "kB more than doing nothing";
    struct stat kept{};
    ASSERT_EQ(stat((file_resolv_conf + ".dialvane-orig").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_size, size);
    EXPECT_EQ(read_file(file_resolv_conf), "domain example.net\n");

    // A secrets file keeps its other lines: one too large to hold whole is
    // left alone, and the write stops with the usual report.
    const off_t huge = 2 * system_file_read_max;
    write_file(pap_secrets_path(), "other\t*\tline\n", 0600);
    ASSERT_EQ(truncate(pap_secrets_path().c_str(), huge), 0);
    phone_number = login_name = passwd = pppd_dir = "x";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(write_system_files());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open failed.");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), pap_secrets_path() + ": File too large\n");
    struct stat secrets{};
    ASSERT_EQ(stat(pap_secrets_path().c_str(), &secrets), 0);
    EXPECT_EQ(secrets.st_size, huge);
}
