// The serial devices the Device menu lists, scanned in a /dev of the test's
// own: device nodes made with mknod, pseudo-terminals, links and strays.
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "system_files/system_files.h"
#include "tempdir.h"

#include <fcntl.h>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// The ttyS ports the serial driver has found a UART for, by number, as
// /proc/tty/driver/serial reports them ("0: uart:16550A port:...").
std::vector<int> ports_with_uart()
{
    std::vector<int> ports;
    std::ifstream in("/proc/tty/driver/serial");
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type colon = line.find(": uart:");
        if (colon == std::string::npos)
            continue;
        std::string type = line.substr(colon + 7, line.find(' ', colon + 7) - colon - 7);
        if (type != "unknown")
            ports.push_back(std::stoi(line.substr(0, colon)));
    }
    return ports;
}

void make_node(const std::string &path, unsigned major_no, unsigned minor_no)
{
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(major_no, minor_no)), 0) << path;
}

struct Scan : ::testing::Test {
    TempDir dev;
    int pty = -1;
    std::string pty_slave;

    void SetUp() override
    {
        dev_dir = dev.path;
        pty = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(pty, 0);
        ASSERT_EQ(grantpt(pty), 0);
        ASSERT_EQ(unlockpt(pty), 0);
        pty_slave = ptsname(pty);
    }
    void TearDown() override
    {
        close(pty);
        dev_dir = "/dev";
    }
};

} // namespace

TEST_F(Scan, ListsThePresentSerialDevicesInMenuOrder)
{
    const std::string d = dev.path;
    struct stat pts;
    ASSERT_EQ(stat(pty_slave.c_str(), &pts), 0);

    // The four first ports of the 8250 driver; only those with a UART count.
    Strings expected;
    const std::vector<int> uarts = ports_with_uart();
    for (int port = 0; port < 4; port++) {
        make_node(d + "/ttyS" + std::to_string(port), 4, 64 + static_cast<unsigned>(port));
        for (int u : uarts)
            if (u == port)
                expected.push_back(d + "/ttyS" + std::to_string(port));
    }
    ASSERT_LT(expected.size(), 4u) << "no ttyS node without a UART to leave out";
    // A terminal that is no serial port at all, under a ttyS name.
    make_node(d + "/ttyS9", major(pts.st_rdev), minor(pts.st_rdev));

    // USB serial: a node, socat's link to a pseudo-terminal, numbers in
    // numeric order; a plain file, a dangling link and a stray name are not
    // devices.
    make_node(d + "/ttyUSB10", 188, 10);
    make_node(d + "/ttyUSB0", 188, 0);
    ASSERT_EQ(symlink(pty_slave.c_str(), (d + "/ttyUSB2").c_str()), 0);
    write_file(d + "/ttyUSB3", "");
    ASSERT_EQ(symlink((d + "/gone").c_str(), (d + "/ttyUSB4").c_str()), 0);
    make_node(d + "/ttyUSB", 188, 5);
    make_node(d + "/ttyUSB5.old", 188, 5);
    expected.insert(expected.end(), {d + "/ttyUSB0", d + "/ttyUSB2", d + "/ttyUSB10"});

    make_node(d + "/ttyACM0", 166, 0);
    ASSERT_EQ(mkdir((d + "/ttyACM1").c_str(), 0755), 0);
    make_node(d + "/rfcomm0", 216, 0);
    make_node(d + "/ttyAMA0", 204, 64);  // a kind the menu does not offer
    make_node(d + "/cua0", 5, 64);       // the written entries stand apart
    expected.insert(expected.end(), {d + "/ttyACM0", d + "/rfcomm0"});

    // Stable names: links into /dev, by name; one whose device is gone and
    // one the options file could not carry as one word are left out.
    ASSERT_EQ(mkdir((d + "/serial").c_str(), 0755), 0);
    const std::string by_id = d + "/serial/by-id";
    ASSERT_EQ(mkdir(by_id.c_str(), 0755), 0);
    for (const auto &[name, target] :
         {std::pair{"usb-Maker_Modem_123-if00-port0", "../../ttyUSB0"},
          std::pair{"usb-Acme_LTE_9-if02", "../../ttyACM0"},
          std::pair{"usb-Unplugged-if00-port0", "../../ttyUSB7"},
          std::pair{"usb-Two words-if00", "../../ttyUSB10"},
          std::pair{"usb-Modem_#2-if00", "../../ttyACM0"}})
        ASSERT_EQ(symlink(target, (by_id + "/" + name).c_str()), 0);
    expected.insert(expected.end(), {by_id + "/usb-Acme_LTE_9-if02",
                                     by_id + "/usb-Maker_Modem_123-if00-port0"});

    EXPECT_EQ(serial_devices(), expected);

    // A stable name says which device it stands for; the others are their
    // paths. Past 60 characters a label keeps its first 30 and its last 27.
    EXPECT_EQ(device_label(d + "/ttyUSB2"), d + "/ttyUSB2");
    EXPECT_EQ(device_label("/dev/cua1"), "/dev/cua1");
    const std::string maker = by_id + "/usb-Maker_Modem_123-if00-port0";
    const std::string full = maker + " (ttyUSB0)";
    ASSERT_GT(full.size(), 60u);
    EXPECT_EQ(device_label(maker), full.substr(0, 30) + "...em_123-if00-port0 (ttyUSB0)");
}

TEST_F(Scan, AMissingFolderListsNothing)
{
    dev_dir = dev / "absent";
    EXPECT_EQ(serial_devices(), Strings{});
}

// The menu's entries: the written table first, with its indices, then the
// devices present, then the stored device when it is none of these; the
// menu opens on the stored device.
TEST_F(Scan, ChoicesKeepTheTableAndTheStoredDevice)
{
    make_node(dev / "ttyUSB0", 188, 0);
    const Strings table = {"/dev/cua0", "/dev/cua1", "/dev/cua2", "/dev/cua3"};
    const struct {
        std::string stored;
        int device_no;
        Strings extra;
        int expected_no;
    } cases[] = {
        {"", 2, {dev / "ttyUSB0"}, 2},
        {"/dev/cua3", 0, {dev / "ttyUSB0"}, 3},
        {dev / "ttyUSB0", 0, {dev / "ttyUSB0"}, 4},
        {dev / "ttyUSB1", 1, {dev / "ttyUSB0", dev / "ttyUSB1"}, 5},
        // An index left from a menu that had more entries.
        {"", 9, {dev / "ttyUSB0"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("stored \"" + c.stored + "\"");
        device_text = c.stored;
        device_no = c.device_no;
        set_device_choices();
        Strings expected = table;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(device_choices, expected);
        EXPECT_EQ(device_no, c.expected_no);
        EXPECT_EQ(device_text, c.stored);
    }
}

// The first start (no device and no speed loaded) takes the first serial
// device present and 115,200 bps; loaded values stay as they are.
TEST_F(Scan, FirstStartTakesThePresentDeviceAndTheFastestSpeed)
{
    const struct {
        const char *what;
        Strings nodes;  // made under dev, in this order
        std::string device, speed;  // loaded
        std::string device_after, speed_after;
        int speed_no_after;
    } cases[] = {
        {"no serial device", {}, "", "", "", "115200", 8},
        {"the first in menu order", {"ttyUSB1", "ttyACM0", "ttyUSB0"}, "", "", dev / "ttyUSB0",
         "115200", 8},
        {"a loaded device and speed", {"ttyUSB0"}, "/dev/cua1", "9600", "/dev/cua1", "9600", 3},
        {"a loaded speed in no table row", {"ttyUSB0"}, "", "56000", dev / "ttyUSB0", "56000", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"ttyUSB0", "ttyUSB1", "ttyACM0"})
            unlink((dev / name).c_str());
        for (const std::string &name : c.nodes)
            make_node(dev / name, name == "ttyACM0" ? 166 : 188, 0);
        device_text = c.device;
        speed_text = c.speed;
        speed_no = 3;
        set_first_start_choices();
        EXPECT_EQ(device_text, c.device_after);
        EXPECT_EQ(speed_text, c.speed_after);
        EXPECT_EQ(speed_no, c.speed_no_after);
    }
}

// A device whose name pppd's option parser would cut (a blank, a quote, a
// backslash, "#" beginning a comment) is written so that pppd reads it
// whole; a plain one is written as it is.
TEST(OptionsFile, DeviceWordIsReadWholeAsPppdReadsIt)
{
    speed_text = "38400";
    for (const std::string device :
         {"/dev/ttyS0", "/dev/serial/by-id/usb-Modem_#2-if00", "/dev/serial/by-id/a b",
          "/dev/x\"y'z\\w"}) {
        SCOPED_TRACE(device);
        device_text = device;
        const std::string text = options_file_text();
        std::string::size_type at = 0, begin = 0;
        std::string word;
        bool newline = false;
        ASSERT_TRUE(read_word(text, at, word, newline, begin));
        EXPECT_EQ(word, device);
        ASSERT_TRUE(read_word(text, at, word, newline, begin));
        EXPECT_EQ(word, "38400");
        if (device == "/dev/ttyS0") {
            EXPECT_EQ(text.substr(0, text.find('\n')), "/dev/ttyS0 38400 crtscts modem");
        }
    }
}
