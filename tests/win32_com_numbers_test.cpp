// COM numbers given to the devices a test's own device source reports, written as links in a
// scratch ports folder; and what each number is said to reach.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ComNumbers.h"
#include "ComPorts.h"
#include "Win32.h"
#include "support/FakeDevices.h"
#include "support/LockFolder.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using Table = std::map<int, std::string>;

// The serial number is the sole part that varies, so two adapters of this model get names
// differing just there: "A" gives ".../usb-FTDI_FT232R_USB_UART_A-if00-port0".
std::string ById(const std::string& serial)
{
    return "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0";
}

// StableName and Identity follow the serial number and not the node, so the same serial on another
// node is the same adapter plugged in again.
SerialDevice Adapter(const std::string& node, const std::string& serial)
{
    SerialDevice device;
    device.Node = node;
    device.StableName = ById(serial);
    device.Model = "FT232R USB UART";
    device.SerialNumber = serial;
    device.Identity = "usb:0403:6001:" + serial;
    return device;
}

// With an empty serial number the Identity is "usb:0403:6001:" for any such adapter, so two of
// them differ by StableName alone. Socket "2" gives a name ending in "usb-0:2:1.0-port0".
SerialDevice BySocket(const std::string& node, const std::string& socket)
{
    SerialDevice device = Adapter(node, "");
    device.StableName = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + socket + ":1.0-port0";
    return device;
}

// The port counts from 0 and COM numbers from 1: port 0 is COM1 in these tests, port 1 is COM2.
SerialDevice BoardUart(int port, const std::string& node)
{
    SerialDevice device;
    device.Node = node;
    device.StableName = node;
    device.BoardPort = port;
    device.Identity = "/devices/pnp0/00:0" + std::to_string(port);
    return device;
}

// What a user who is not root is told: root may open any node, so as root the description is
// worked out in a child that has taken a stranger's ids. nullopt when this root cannot.
std::optional<std::string> DescribedToAUser(const fs::path& scratch, const char* name)
{
    if (::geteuid() != 0) {
        return DescribeComPort(name);
    }
    // The stranger must see through the scratch folder to the node.
    fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Giving up root's three user ids cannot be undone, so the child does that and sends its
    // answer back through a pipe, leaving the test process as it was.
    int ends[2];
    if (::pipe(ends) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        constexpr uid_t Nobody = 65534;
        // The order matters: groups, then group ids, then user ids. Once the user ids are changed
        // the process may no longer change the others. The chain stops at the first call that is
        // refused.
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(Nobody, Nobody, Nobody) == 0 &&
                             ::setresuid(Nobody, Nobody, Nobody) == 0;
        // The leading plus tells a real description, even an empty one, from the minus that stands
        // for "could not take the ids".
        const std::string said = dropped ? "+" + DescribeComPort(name) : "-";
        // The child leaves by _exit below, so the copied test program runs no exit handlers and
        // flushes no inherited output buffers a second time.
        const bool written = ::write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    // Ends when the child exits, because the parent has already closed its own write end; with
    // that still open, read would wait for ever. Reading comes before waitpid so that a long
    // answer cannot leave the child stuck on a full pipe.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that died before writing leaves the text empty, which lacks the plus too and so also
    // gives nullopt.
    if (!said.starts_with('+')) {
        return std::nullopt;
    }
    return said.substr(1);
}

HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A test sets Devices.Plugged, calls Look, then checks the links or the descriptions. The scratch
// folder and the device source are new for each test.
class ComNumbers : public ::testing::Test {
protected:
    // Looks again, as a second later.
    static void Look()
    {
        // FindComPorts does nothing within a second of the last look. Forgetting that look first
        // spares the tests a real wait.
        ForgetLastLook();
        FindComPorts();
    }
    // The ports folder as `ls -l` shows it: number and link text.
    Table Links() const
    {
        Table table;
        for (int n = 1; n <= 8; ++n) {
            std::error_code missing;
            // read_symlink gives the link's text without following it, so a dangling link is
            // listed too. The error_code form turns an absent link into a skipped number instead
            // of an exception.
            const fs::path target = fs::read_symlink(Link(n), missing);
            if (!missing) {
                table[n] = target.string();
            }
        }
        return table;
    }
    fs::path Link(int n) const { return Dir.PortsDir() / ("COM" + std::to_string(n)); }
    // Writes the link directly, past FindComPorts, as a user would with ln -s. It throws if the
    // number already has a link, so tests remove the old one first.
    void UserLink(int n, const std::string& target) const
    {
        fs::create_directories(Dir.PortsDir());
        fs::create_symlink(target, Link(n));
    }

    // Declaration order counts: LockFolder takes its path from Dir, and InUse is built on Devices.
    // Destruction runs the other way round, so neither outlives what it depends on.
    ScratchDir Dir;
    ScopedLockFolder LockFolder{Dir.path() / "lock"};
    FakeDeviceSource Devices;
    ScopedDeviceSource InUse{Devices};
};

// Each case gives the links found beforehand, the devices plugged in, and the links expected
// afterwards. A number already linked stays taken even when its device is absent.
TEST_F(ComNumbers, DevicesGetTheLowestFreeNumbersAndKeepThem)
{
    SerialDevice console = BoardUart(1, "/dev/ttyS1");
    console.Console = true;
    const struct {
        const char* what;
        std::vector<SerialDevice> plugged;
        Table before;
        Table after;
    } cases[] = {
        {"one adapter, no board UART", {Adapter("/dev/ttyUSB0", "A")}, {}, {{1, ById("A")}}},
        {"a board UART keeps COM1",
         {BoardUart(0, "/dev/ttyS0"), Adapter("/dev/ttyUSB0", "A")},
         {},
         {{2, ById("A")}}},
        {"the kernel's console gives up its number",
         {console, Adapter("/dev/ttyUSB0", "A")},
         {},
         {{1, ById("A")}}},
        {"a second adapter takes the next",
         {Adapter("/dev/ttyUSB0", "A"), Adapter("/dev/ttyUSB1", "B")},
         {{1, ById("A")}},
         {{1, ById("A")}, {2, ById("B")}}},
        {"replugged under another kernel name, same number",
         {Adapter("/dev/ttyUSB1", "A")},
         {{1, ById("A")}},
         {{1, ById("A")}}},
        {"a user's links stand, taken or dangling",
         {Adapter("/dev/ttyUSB0", "A")},
         {{1, "/somewhere/else"}, {2, "/dev/ttyACM7"}},
         {{1, "/somewhere/else"}, {2, "/dev/ttyACM7"}, {3, ById("A")}}},
        {"adapters without serial numbers, one number per socket",
         {BySocket("/dev/ttyUSB0", "2"), BySocket("/dev/ttyUSB1", "3")},
         {},
         {{1, BySocket("", "2").StableName}, {2, BySocket("", "3").StableName}}},
        {"replugged into the same socket, same number",
         {BySocket("/dev/ttyUSB1", "3")},
         {{1, BySocket("", "2").StableName}, {2, BySocket("", "3").StableName}},
         {{1, BySocket("", "2").StableName}, {2, BySocket("", "3").StableName}}},
        {"udev gave it no stable name: no number, and the next still gets one",
         {[] {
              // Without a StableName there is nothing lasting to link to, so the device is passed
              // over and B gets 1, not 2.
              SerialDevice device = Adapter("/dev/ttyUSB0", "A");
              device.StableName.clear();
              return device;
          }(),
          Adapter("/dev/ttyUSB1", "B")},
         {},
         {{1, ById("B")}}},
        {"no udev: linked by kernel name",
         {[] {
             // A StableName equal to the node is how a device looks without udev; the link text is
             // then the kernel name itself.
             SerialDevice device = Adapter("/dev/ttyUSB0", "A");
             device.StableName = device.Node;
             return device;
         }()},
         {},
         {{1, "/dev/ttyUSB0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from no folder at all keeps the previous case's links out, on which UserLink
        // would throw, and makes the look create the folder when a case has no links of its own.
        fs::remove_all(Dir.PortsDir());
        for (const auto& [n, target] : c.before) {
            UserLink(n, target);
        }
        Devices.Plugged = c.plugged;
        Look();
        EXPECT_EQ(Links(), c.after);
        // The second look must recognise a device by the link it already has. Otherwise adapter A,
        // linked as COM1, would be given COM2 as well.
        Look();
        EXPECT_EQ(Links(), c.after) << "a second look changed the table";
    }
}

TEST_F(ComNumbers, ANinthDeviceGetsNoNumber)
{
    // Serial numbers S0 to S8 go in order: S0 takes COM1, S7 takes COM8, and nothing is left for
    // S8.
    for (int n = 0; n < 9; ++n) {
        Devices.Plugged.push_back(Adapter("/dev/ttyUSB" + std::to_string(n), "S" + std::to_string(n)));
    }
    Look();
    const Table links = Links();
    // Must stop the test on a wrong size, since at(8) below throws when there is no eighth link.
    ASSERT_EQ(links.size(), 8u);
    EXPECT_EQ(links.at(8), ById("S7"));
    // The ninth device must not show through the last number either, which still belongs to S7.
    EXPECT_EQ(DescribeComPort("COM8").find("S8"), std::string::npos);
}

TEST_F(ComNumbers, ALookWithinASecondOfTheLastDoesNothing)
{
    // This look finds nothing and starts the second. The bare FindComPorts below falls within it,
    // so the adapter plugged in meanwhile stays unseen until Look forgets the time.
    Look();
    Devices.Plugged = {Adapter("/dev/ttyUSB0", "A")};
    FindComPorts();
    EXPECT_TRUE(Links().empty());
    Look();
    EXPECT_EQ(Links(), (Table{{1, ById("A")}}));
}

TEST_F(ComNumbers, EachNumberSaysWhichDeviceItReaches)
{
    // The pseudo-terminal is linked here under a by-id name, so the adapter has a stable name that
    // really leads to a terminal, as udev would provide.
    const fs::path byId = Dir.path() / "by-id";
    const PtyPort adapter(byId, "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    const PtyPort board(Dir.path() / "board", "ttyS0");
    const PtyPort plain(Dir.path() / "plain", "tty");
    // The descriptions are compared with the node a link finally resolves to, so the expected
    // names are resolved as well.
    const std::string adapterNode = fs::canonical(::ttyname(adapter.Slave()));
    const std::string boardNode = fs::canonical(::ttyname(board.Slave()));
    const std::string plainNode = fs::canonical(::ttyname(plain.Slave()));
    // Drops the five characters of "/dev/", so "/dev/pts/7" becomes "pts/7".
    const auto below = [](const std::string& node) { return node.substr(std::string("/dev/").size()); };

    SerialDevice plugged = Adapter(adapterNode, "A1B2C3");
    plugged.StableName = (byId / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0").string();
    // No link is ever made under this name, so its COM number dangles. Model and serial number can
    // be told later because the first look saw the device.
    SerialDevice gone = Adapter("/dev/ttyUSB9", "GONE1");
    gone.StableName = (byId / "usb-FTDI_FT232R_USB_UART_GONE1-if00-port0").string();
    // The order fixes the numbers: board port 0 is COM1, then the plugged adapter gets COM2 and
    // the one about to go gets COM3.
    Devices.Plugged = {BoardUart(0, boardNode), plugged, gone};
    Look();
    // Unplugged after the look that saw it.
    Devices.Plugged.pop_back();
    Look();
    UserLink(4, plainNode);
    // No look ever saw this device, so its description has to come from the link text: "usb-" and
    // "-if00" go, and underscores become spaces, which leaves "Maker Thermo X9".
    UserLink(5, (byId / "usb-Maker_Thermo_X9-if00").string());

    // Byte 0x97 is the long dash in Windows-1252, the code page the window shows.
    const char* const dash = " \x97 ";
    EXPECT_EQ(DescribeComPort("COM1"), below(boardNode) + dash + "serial port on the board");
    EXPECT_EQ(DescribeComPort("COM2"), below(adapterNode) + dash + "FT232R USB UART, serial A1B2C3");
    EXPECT_EQ(DescribeComPort("COM3"), std::string("FT232R USB UART, serial GONE1") + dash + "not plugged in");
    EXPECT_EQ(DescribeComPort("COM4"), below(plainNode));
    EXPECT_EQ(DescribeComPort("COM5"), std::string("Maker Thermo X9") + dash + "not plugged in");
    EXPECT_EQ(DescribeComPort("COM6"), "no device");
}

// Without a serial number, the socket is all that tells two adapters of one model apart.
TEST_F(ComNumbers, AnAdapterWithoutSerialNumberIsToldByItsSocket)
{
    const char* const dash = " \x97 ";
    // In "1.4.2:1.0" the first number is the socket and the rest is the hub port, 4.2. After the
    // colon, interface 1.1 means port 2, as does the ending "-port1": both count from 0, and the
    // first port goes unmentioned.
    const struct {
        const char* byPath;
        const char* shown;
    } cases[] = {
        {"pci-0000:00:14.0-usb-0:3:1.0-port0", "USB socket 3"},
        {"pci-0000:00:14.0-usbv2-0:12:1.0-port0", "USB socket 12"},
        {"pci-0000:00:14.0-usb-0:1.4:1.0-port0", "USB socket 1, hub port 4"},
        {"pci-0000:00:14.0-usb-0:1.4.2:1.0", "USB socket 1, hub port 4.2"},
        {"pci-0000:00:14.0-usb-0:2:1.1-port0", "USB socket 2, port 2"},
        {"platform-3f980000.usb-usb-0:1.3:1.0-port1", "USB socket 1, hub port 3, port 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byPath);
        fs::remove_all(Dir.PortsDir());
        SerialDevice device = Adapter("/dev/ttyUSB0", "");
        device.StableName = std::string("/dev/serial/by-path/") + c.byPath;
        Devices.Plugged = {device};
        Look();
        ASSERT_EQ(Links(), (Table{{1, device.StableName}}));
        // Unplugged after a look that saw it, the device still has its model remembered, so the
        // description names model and socket.
        Devices.Plugged.clear();
        Look();
        EXPECT_EQ(DescribeComPort("COM1"), std::string("FT232R USB UART, ") + c.shown + dash + "not plugged in");
        // Drops what earlier looks remembered. The link text holds the socket but no model, so the
        // socket is all that can still be told.
        ForgetComPorts();
        EXPECT_EQ(DescribeComPort("COM1"), std::string(c.shown) + dash + "not plugged in") << "after a restart";
    }
}

// A device this user may not open gives only "Port is open"; its description says why.
TEST_F(ComNumbers, ADeviceThisUserMayNotOpenSaysSoAndHow)
{
    // A plain file takes the place of the device node, because the test can change its permissions
    // without being root.
    const fs::path node = Dir.path() / "dev" / "ttyUSB0";
    fs::create_directories(node.parent_path());
    std::ofstream{node} << "node";
    SerialDevice device = Adapter(node.string(), "A1");
    device.StableName = device.Node;
    Devices.Plugged = {device};
    Look();
    ASSERT_EQ(Links(), (Table{{1, node.string()}}));
    const std::string named = std::string("ttyUSB0 \x97 FT232R USB UART, serial A1");

    // With no permission bits even the owner is refused, so this works for an ordinary user
    // running the tests as well as for the stranger's ids.
    fs::permissions(node, fs::perms::none);
    const std::optional<std::string> refused = DescribedToAUser(Dir.path(), "COM1");
    if (!refused) {
        GTEST_SKIP() << "root here cannot take another user's ids";
    }
    // Only the start is fixed, because advice on how to get access follows it; the two searches
    // below check that advice.
    EXPECT_TRUE(refused->starts_with(named + " \x97 plugged in, but this user may not open it")) << *refused;
    EXPECT_NE(refused->find("group dialout"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("log out and in"), std::string::npos) << *refused;

    // Read and write for others is needed, since the stranger has given up its groups and does not
    // own the file. The description then returns to the plain name.
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    EXPECT_EQ(DescribedToAUser(Dir.path(), "COM1"), named);
}

// udev gives makers and models as UTF-8; the window shows Windows-1252.
TEST_F(ComNumbers, NamesAreShownInTheWindowsCodePage)
{
    const char* const dash = " \x97 ";
    // UTF-8 goes in and single bytes come out. A character the code page lacks gives one question
    // mark, and so does each malformed byte or control character: "\xe2\x82", a cut-off sequence,
    // gives two. Some literals are split because a following "f" or "e" would be read as part of
    // the hex escape.
    const struct {
        const char* model;
        const char* shown;
    } cases[] = {
        {"Pr\u00fcfger\u00e4t Gr\u00f6\u00dfe", "Pr\xfc" "fger\xe4t Gr\xf6\xdf" "e"},
        {"Thermo\u2122 5 \u20ac \u0160", "Thermo\x99 5 \x80 \x8a"},
        {"\u6e29\u5ea6\u8ba1 T1", "??? T1"},
        {"bad \xff\xc3 bytes \xe2\x82", "bad ?? bytes ??"},
        {"tab\there", "tab?here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        fs::remove_all(Dir.PortsDir());
        // The by-id name leads nowhere on the test machine, so the device counts as not plugged in
        // although the source lists it.
        SerialDevice device = Adapter("/dev/ttyUSB9", "S1");
        device.Model = c.model;
        Devices.Plugged = {device};
        Look();
        EXPECT_EQ(DescribeComPort("COM1"), std::string(c.shown) + ", serial S1" + dash + "not plugged in");
    }
}

// A retry goes back only to what the last open reached.
TEST_F(ComNumbers, AReopenReachesOnlyTheDeviceTheLastOpenReached)
{
    const PtyPort first(Dir.path() / "dev", "first");
    const PtyPort second(Dir.path() / "dev", "second");
    const std::string firstNode = fs::canonical(::ttyname(first.Slave()));
    const std::string secondNode = fs::canonical(::ttyname(second.Slave()));
    const fs::path byId = Dir.path() / "by-id" / "thermometer";
    fs::create_directories(byId.parent_path());
    // Ties the first node to adapter A, so the open below can be linked to an identity and not
    // just to a path.
    Devices.Plugged = {Adapter(firstNode, "A")};

    EXPECT_TRUE(ComPortReachesItsDevice("COM1")) << "never opened";
    UserLink(1, firstNode);
    // Later questions are measured against this open. Closing the handle does not forget what it
    // reached, as the next check shows.
    HANDLE port = OpenPort("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    EXPECT_TRUE(ComPortReachesItsDevice("COM1")) << "the same adapter";

    // Same node, same link text, other identity: this is what happens when a kernel name passes to
    // another adapter after a replug, and a retry must not follow it.
    Devices.Plugged = {Adapter(firstNode, "B")};
    Look();
    EXPECT_FALSE(ComPortReachesItsDevice("COM1")) << "its kernel name now belongs to another adapter";

    fs::remove(Link(1));
    // Changed link text is the user's own choice and is accepted, though it leads to another
    // terminal than the last open did.
    UserLink(1, secondNode);
    EXPECT_TRUE(ComPortReachesItsDevice("COM1")) << "the user pointed the link elsewhere";
    port = OpenPort("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);

    fs::remove(Link(1));
    EXPECT_FALSE(ComPortReachesItsDevice("COM1")) << "its link is gone";

    // COM1 now leads through a second link. Swapping that one below changes the terminal reached
    // but not the text of COM1, so the retry is allowed.
    fs::create_symlink(firstNode, byId);
    UserLink(1, byId.string());
    port = OpenPort("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    fs::remove(byId);
    fs::create_symlink(secondNode, byId);
    EXPECT_TRUE(ComPortReachesItsDevice("COM1")) << "a by-id link follows its adapter";
}

TEST_F(ComNumbers, ABoardUartIsReachedByItsNumberAloneAndOnlyWithHardware)
{
    const PtyPort board(Dir.path() / "board", "ttyS1");
    const std::string node = fs::canonical(::ttyname(board.Slave()));
    Look();
    EXPECT_EQ(OpenPort("COM2"), INVALID_HANDLE_VALUE) << "no UART there";

    // Port 1 is COM2. No link is written for it; the look alone makes the number usable.
    Devices.Plugged = {BoardUart(1, node)};
    Look();
    const HANDLE port = OpenPort("COM2");
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    CloseHandle(port);
    EXPECT_TRUE(Links().empty()) << "the board's numbers are never written";

    // Nothing but the console flag changes, so the refusal below cannot come from the node or the
    // number.
    Devices.Plugged.front().Console = true;
    Look();
    EXPECT_EQ(OpenPort("COM2"), INVALID_HANDLE_VALUE) << "the kernel's console";
}

}  // namespace
