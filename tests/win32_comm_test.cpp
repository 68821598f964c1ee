// The serial calls on real pseudo-terminals: the test holds the master end, the port under test
// is the slave reached through a COMn link in a scratch XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "EarlyLook.h"
#include "PortPath.h"
#include "ProcessScan.h"
#include "Win32.h"
#include "support/EnvGuard.h"
#include "support/LockFolder.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Puts a pipe holding data on descriptor 0, so a call that wrongly uses it shows; restored after.
class StdinWithData {
public:
    // If a step fails the object still exists but ok() is false, so a test must check ok() before
    // relying on descriptor 0. The data must fit the pipe, because nobody reads while it is
    // written.
    explicit StdinWithData(const std::string& data)
    {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0) {
            return;
        }
        // Kept open until the destructor, so descriptor 0 is a pipe with a live writer and not one
        // at its end.
        WriteEnd = ends[1];
        SavedStdin = ::dup(0);
        // The data goes in before the pipe takes the place of descriptor 0, so Replaced becomes
        // true only with the bytes already waiting there.
        Replaced = ::write(WriteEnd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                   SavedStdin >= 0 && ::dup2(ends[0], 0) == 0;
        ::close(ends[0]);
    }
    ~StdinWithData()
    {
        // Stays -1 when the pipe or the dup failed; then there is nothing to put back.
        if (SavedStdin >= 0) {
            ::dup2(SavedStdin, 0);
            ::close(SavedStdin);
        }
        ::close(WriteEnd);
    }
    // A copy would restore and close the same descriptors a second time.
    StdinWithData(const StdinWithData&) = delete;
    StdinWithData& operator=(const StdinWithData&) = delete;

    bool ok() const { return Replaced; }

private:
    int WriteEnd = -1;
    int SavedStdin = -1;
    bool Replaced = false;
};

// The count includes the descriptor used to read the folder itself. That one is there in every
// count, so comparing before and after still shows a leak.
std::size_t OpenDescriptorCount()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

HANDLE OpenPort(const char* name)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What the program asks for: 8N1, parity checking on, modem lines down, no flow control.
void ApplyProgramSettings(DCB& dcb, DWORD rate)
{
    // Fields not named here keep what the caller had in them, such as the XON and XOFF characters
    // read from the port.
    dcb.BaudRate = rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Checking is a switch apart from the parity kind: it stays on with NOPARITY and appears on
    // the line as INPCK.
    dcb.fParity = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
}

// Starts from zeros, unlike OpenConfigured, which starts from the port's own state. A test can
// then change single fields of an otherwise valid request.
DCB ProgramSettings(DWORD rate)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    ApplyProgramSettings(dcb, rate);
    return dcb;
}

// The values run 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index 37 gives 6. As
// 7 is odd, all 256 byte values come up before the run repeats, so a lost or shifted byte shows.
Bytes Pattern(std::size_t count)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
}

// Compares field by field, because memcmp would also see padding, and asks for the speeds through
// the library's own functions.
bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Needs no terminal: these tests are about which path a name maps to and what is refused. HOME is
// moved into the scratch folder too, since links are looked for there when XDG_CONFIG_HOME cannot
// be used.
class PortPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::setenv("HOME", home().c_str(), 1), 0);
        // Both possible ports folders exist from the start, so a test can put a link in either.
        fs::create_directories(Dir.PortsDir());
        fs::create_directories(home() / ".config/caldora/ports");
    }

    fs::path home() const { return Dir.path() / "home"; }
    fs::path link(const std::string& name) const { return Dir.PortsDir() / name; }
    fs::path target(const std::string& name) const { return Dir.path() / name; }

private:
    // ScratchDir restores XDG_CONFIG_HOME but not HOME.
    EnvGuard HomeVar{"HOME"};
    // Declared before LockFolder, which takes its path from it.
    ScratchDir Dir;
    ScopedLockFolder LockFolder{Dir.path() / "lock"};
};

TEST_F(PortPathTest, LinkedNamesMapToTheirLinkOthersToNoDevice)
{
    // Links only for odd numbers: each name must be looked up on its own. With no board UART
    // behind them the others reach nothing, never a /dev/ttyS* without hardware.
    for (int n = 1; n <= 8; n += 2) {
        // The target does not exist, which is no obstacle: ComPortPath names the link and does not
        // ask where it leads.
        fs::create_symlink(target("unplugged"), link("COM" + std::to_string(n)));
    }
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "COM" + std::to_string(n);
        SCOPED_TRACE(name);
        // COM1, COM3, COM5 and COM7 give their link path; the even numbers give an empty string.
        const std::string expected = n % 2 == 1 ? link(name).string() : "";
        EXPECT_EQ(ComPortPath(name.c_str()), expected);
    }
}

TEST_F(PortPathTest, WithoutUsableConfigHomeLinksAreUnderHomeDotConfig)
{
    const fs::path homeLink = home() / ".config/caldora/ports/COM3";
    fs::create_symlink(target("unplugged"), homeLink);
    // The XDG rules treat an empty value as unset and a relative path as invalid, so the three
    // cases must end in the same folder.
    const struct {
        const char* what;
        const char* value;
    } cases[] = {
        {"unset", nullptr},
        {"empty", ""},
        {"relative", "config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value == nullptr) {
            ::unsetenv("XDG_CONFIG_HOME");
        } else {
            ::setenv("XDG_CONFIG_HOME", c.value, 1);
        }
        // The variable changes between calls within one process, so the folder has to be worked
        // out anew on each call.
        EXPECT_EQ(ComPortPath("COM3"), homeLink.string());
    }
}

TEST_F(PortPathTest, OtherNamesAreRejected)
{
    // Only the exact upper-case names COM1 to COM8 count: no trimming, no device prefix, no real
    // paths, and COM10 is not read as COM1 with something after it. A null name is refused like
    // the rest.
    const char* names[] = {"COM0", "COM9", "com1",     "Com1",       "COM10",       "COM1 ", " COM1",
                           "COM",  "",     "/dev/tty", "/dev/ttyS0", "\\\\.\\COM1", "COM1:", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(ComPortPath(name), "");
        EXPECT_EQ(OpenPort(name), INVALID_HANDLE_VALUE);
    }
}

TEST_F(PortPathTest, DanglingLinkOpensNothing)
{
    fs::create_symlink(target("unplugged"), link("COM2"));
    // Taken before the failing open and compared afterwards, so a descriptor left behind by the
    // refusal would show.
    const std::size_t before = OpenDescriptorCount();
    // The path is still given for a dangling link; it is the open that fails.
    EXPECT_EQ(ComPortPath("COM2"), link("COM2").string());
    EXPECT_EQ(OpenPort("COM2"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(PortPathTest, PathThatIsNotTerminalIsRefused)
{
    const fs::path plain = target("plain");
    ASSERT_TRUE(std::fclose(std::fopen(plain.c_str(), "w")) == 0);
    // A regular file and a character device that is no terminal: being a device is not enough to
    // be accepted as a port.
    const fs::path targets[] = {plain, "/dev/null"};
    for (const fs::path& destination : targets) {
        SCOPED_TRACE(destination.string());
        // On the first pass there is nothing to remove, which is no error; on the second it clears
        // the way for the new link.
        fs::remove(link("COM1"));
        fs::create_symlink(destination, link("COM1"));
        const std::size_t before = OpenDescriptorCount();
        EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
        // Unlike a dangling link, these targets can be opened, so the refusal has to close what it
        // opened to find out.
        EXPECT_EQ(OpenDescriptorCount(), before);
    }
}

// The link COM1 leads to the slave end before a test body starts. Tests act as the device through
// the master end and as the program through PortHandle.
class PtyPortTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // INVALID_HANDLE_VALUE marks "nothing open". ClosePort sets it again, so a port the test
        // closed itself is not closed twice.
        if (PortHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(PortHandle);
        }
    }

    // Reads the state, changes it and writes it back, so settings the program does not name are
    // carried over. A failed ASSERT here leaves this function but not the calling test.
    void OpenConfigured(DWORD rate = 115200)
    {
        PortHandle = OpenPort("COM1");
        ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        ASSERT_TRUE(GetCommState(PortHandle, &dcb));
        ApplyProgramSettings(dcb, rate);
        ASSERT_TRUE(SetCommState(PortHandle, &dcb));
    }

    void ClosePort()
    {
        EXPECT_TRUE(CloseHandle(PortHandle));
        PortHandle = INVALID_HANDLE_VALUE;
    }

    // Asked on the test's own slave: the tty then outlives our handle, and TIOCGEXCL shows the
    // exclusive flag even to root, for whom the flag does not refuse opens.
    int ExclusiveFlag() const
    {
        // Starts at -1 so that a failed ioctl cannot pass for a cleared flag.
        int exclusive = -1;
        EXPECT_EQ(::ioctl(Pty.Slave(), TIOCGEXCL, &exclusive), 0);
        return exclusive;
    }

    void SendToPort(const Bytes& bytes) const { Pty.Send(std::string(bytes.begin(), bytes.end())); }

    // Returns fewer bytes than asked when the time runs out. Tests use that with a count of 1 and
    // a short limit to show that nothing more arrives.
    Bytes ReceiveFromPort(std::size_t count, milliseconds limit = milliseconds(2000)) const
    {
        const std::string got = Pty.ReceiveCount(count, limit);
        return Bytes(got.begin(), got.end());
    }

    // Bytes written to the master reach the slave's queue asynchronously.
    DWORD WaitForQueued(DWORD count) const
    {
        COMSTAT stat{};
        const auto deadline = Clock::now() + milliseconds(2000);
        // Ends when enough is queued, when the status call fails, or after two seconds. The result
        // can be below or above the count asked for, so callers compare it exactly.
        while (ClearCommError(PortHandle, nullptr, &stat) && stat.cbInQue < count && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return stat.cbInQue;
    }

    // Dir comes first because the lock folder and the link made by Pty both lie in it.
    ScratchDir Dir;
    ScopedLockFolder LockFolder{Dir.path() / "lock"};
    PtyPort Pty{Dir.PortsDir(), "COM1"};
    HANDLE PortHandle = INVALID_HANDLE_VALUE;
};

// Reading every process costs more the busier the machine: the early look does it while the
// windows start, in place of the first open, and a port waiting for its device does it never.
TEST_F(PtyPortTest, TheFirstOpenUsesTheEarlyLookAndAWaitingPortReadsNoProcess)
{
    StartEarlyPortLook();
    AwaitEarlyPortLook();
    // The counter is taken as a starting point and later values are compared with it, so scans
    // made before this test do not matter.
    const unsigned long early = TerminalScans();
    PortHandle = OpenPort("COM1");
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    // The open used the result of the early look. That result serves once: the second open below
    // adds one scan.
    EXPECT_EQ(TerminalScans(), early);
    EXPECT_TRUE(CloseHandle(PortHandle));
    PortHandle = OpenPort("COM1");
    EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(TerminalScans(), early + 1) << "a later open looks anew";

    // The target does not exist, so the retries must fail before they reach the costly scan; five
    // of them leave the counter where it was.
    std::filesystem::create_symlink("/nonexistent/ttyUSB9", Dir.PortsDir() / "COM2");
    for (int retry = 0; retry < 5; ++retry) {
        EXPECT_EQ(OpenPort("COM2"), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(TerminalScans(), early + 1);
}

TEST_F(PtyPortTest, OpenIsExclusiveUntilClosed)
{
    PortHandle = OpenPort("COM1");
    ASSERT_NE(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ExclusiveFlag(), 1);

    // Counted with the port open, so the refused second open must give back whatever it took.
    const std::size_t before = OpenDescriptorCount();
    EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDescriptorCount(), before);
    // The refused open must not have cleared the holder's flag on its way out.
    EXPECT_EQ(ExclusiveFlag(), 1);

    // The flag belongs to the terminal, which the test's own slave keeps alive, so it would
    // outlast the handle if closing did not clear it.
    ClosePort();
    EXPECT_EQ(ExclusiveFlag(), 0);
    PortHandle = OpenPort("COM1");
    EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE);
}

TEST_F(PtyPortTest, OpenRefusesArgumentsItCannotHonour)
{
    constexpr DWORD ReadWrite = GENERIC_READ | GENERIC_WRITE;
    constexpr DWORD ShareRead = 0x00000001;
    constexpr DWORD CreateAlways = 2;
    constexpr DWORD Overlapped = 0x40000000;
    // Its address just has to be something other than null; no template file is involved.
    int templateFile = 0;
    // Each case departs from the accepted call in one argument, so a refusal can be put down to
    // that argument.
    const struct {
        const char* what;
        DWORD access;
        DWORD share;
        DWORD disposition;
        DWORD flags;
        HANDLE from;
    } cases[] = {
        {"no access", 0, 0, OPEN_EXISTING, 0, nullptr},
        {"shared", ReadWrite, ShareRead, OPEN_EXISTING, 0, nullptr},
        {"create", ReadWrite, 0, CreateAlways, 0, nullptr},
        {"overlapped", ReadWrite, 0, OPEN_EXISTING, Overlapped, nullptr},
        {"template", ReadWrite, 0, OPEN_EXISTING, 0, &templateFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreateFileA("COM1", c.access, c.share, nullptr, c.disposition, c.flags, c.from),
                  INVALID_HANDLE_VALUE);
    }
    // The same port opens normally afterwards: the refusals left no lock or exclusive flag behind.
    PortHandle = OpenPort("COM1");
    EXPECT_NE(PortHandle, INVALID_HANDLE_VALUE);
}

TEST_F(PtyPortTest, ProgramSettingsGiveRawLine)
{
    const struct {
        DWORD rate;
        speed_t code;
    } rates[] = {{38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        // Start from a cooked, translating line, so each setting has to be undone.
        termios cooked = Pty.LineSettings();
        cooked.c_iflag |= BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXANY | PARMRK | IXON | IXOFF;
        cooked.c_oflag |= OPOST | ONLCR;
        cooked.c_lflag |= ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
        cooked.c_cflag |= CSTOPB | CRTSCTS;
        cooked.c_cflag &= ~CLOCAL;
        // With these two values a read would wait for a first byte; both must be 0 after the
        // settings for reads to return at once.
        cooked.c_cc[VMIN] = 1;
        cooked.c_cc[VTIME] = 5;
        // Unusual characters, chosen so that the DCB read at the end shows whether it carries the
        // line's own values or fixed defaults.
        cooked.c_cc[VSTART] = 0x01;
        cooked.c_cc[VSTOP] = 0x02;
        cooked.c_cc[VEOF] = 0x05;
        // Set through the test's slave before the port is opened. The terminal stays alive through
        // that descriptor, so the settings are still there for the open to undo.
        ASSERT_EQ(::tcsetattr(Pty.Slave(), TCSANOW, &cooked), 0);

        OpenConfigured(r.rate);
        const termios line = Pty.LineSettings();
        EXPECT_EQ(line.c_iflag & (BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXANY | PARMRK | IXON | IXOFF), 0u);
        // Comes from fParity being 1, although no parity bit is in use.
        EXPECT_NE(line.c_iflag & INPCK, 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
        EXPECT_EQ(line.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        // VMIN and VTIME both 0 make a read return at once with whatever is queued, possibly
        // nothing.
        EXPECT_EQ(line.c_cc[VMIN], 0);
        EXPECT_EQ(line.c_cc[VTIME], 0);
        EXPECT_EQ(::cfgetospeed(&line), r.code);
        EXPECT_EQ(::cfgetispeed(&line), r.code);

        DCB dcb{};
        dcb.DCBlength = sizeof(DCB);
        ASSERT_TRUE(GetCommState(PortHandle, &dcb));
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, r.rate);
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_EQ(dcb.fBinary, 1u);
        EXPECT_EQ(dcb.fParity, 1u);
        EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
        EXPECT_EQ(dcb.fOutX, 0u);
        EXPECT_EQ(dcb.fInX, 0u);
        EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
        EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
        // These three were not named by the program's settings, so they must come through the read
        // and the write back unchanged.
        EXPECT_EQ(dcb.XonChar, 0x01);
        EXPECT_EQ(dcb.XoffChar, 0x02);
        EXPECT_EQ(dcb.EofChar, 0x05);
        // The open is exclusive, so without this the next rate could not open the port.
        ClosePort();
    }
}

// Parity and byte size cannot be shown here: a pseudo-terminal forces CS8 and clears PARENB.
TEST_F(PtyPortTest, SettingsReachTheLineAndReadBack)
{
    // The expected CTS and RTS values have their own columns because termios has one flag,
    // CRTSCTS, for both directions. Asking for CTS flow with RTS merely enabled therefore reads
    // back as CTS flow with RTS handshake, and asking for the handshake alone turns CTS flow on.
    const struct {
        const char* what;
        DWORD rate;
        BYTE stopBits;
        unsigned parityCheck, cts, outX, inX;
        DWORD dtr, rts;
        unsigned expectedCts;
        DWORD expectedRts;
    } cases[] = {
        {"two stop bits, no checking", 1200, TWOSTOPBITS, 0, 0, 0, 0, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE, 0,
         RTS_CONTROL_DISABLE},
        {"cts flow", 230400, ONESTOPBIT, 1, 1, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, 1, RTS_CONTROL_HANDSHAKE},
        {"rts handshake", 9600, ONESTOPBIT, 1, 0, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE, 1,
         RTS_CONTROL_HANDSHAKE},
        {"xon/xoff both ways", 19200, ONESTOPBIT, 1, 0, 1, 1, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, 0,
         RTS_CONTROL_ENABLE},
        {"xoff only", 4800, ONESTOPBIT, 1, 0, 0, 1, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, 0, RTS_CONTROL_ENABLE},
    };
    // The port stays open through the cases, so each one must also switch off what the case before
    // it switched on, such as XON/XOFF.
    OpenConfigured();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DCB set = ProgramSettings(c.rate);
        set.StopBits = c.stopBits;
        set.fParity = c.parityCheck;
        set.fOutxCtsFlow = c.cts;
        set.fOutX = c.outX;
        set.fInX = c.inX;
        set.fDtrControl = c.dtr;
        set.fRtsControl = c.rts;
        ASSERT_TRUE(SetCommState(PortHandle, &set));

        const termios line = Pty.LineSettings();
        EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.stopBits == TWOSTOPBITS);
        EXPECT_EQ((line.c_iflag & INPCK) != 0, c.parityCheck != 0);
        EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.expectedCts != 0);
        EXPECT_EQ((line.c_iflag & IXON) != 0, c.outX != 0);
        EXPECT_EQ((line.c_iflag & IXOFF) != 0, c.inX != 0);

        DCB got{};
        ASSERT_TRUE(GetCommState(PortHandle, &got));
        EXPECT_EQ(got.BaudRate, c.rate);
        EXPECT_EQ(got.StopBits, c.stopBits);
        EXPECT_EQ(got.fParity, c.parityCheck);
        EXPECT_EQ(got.fOutxCtsFlow, c.expectedCts);
        EXPECT_EQ(got.fOutX, c.outX);
        EXPECT_EQ(got.fInX, c.inX);
        // A pseudo-terminal has no DTR or RTS line to ask, so this answer can come only from what
        // was last set.
        EXPECT_EQ(got.fDtrControl, c.dtr);
        EXPECT_EQ(got.fRtsControl, c.expectedRts);
    }
}

TEST_F(PtyPortTest, UnsupportedSettingsFailAndChangeNothing)
{
    // Each spoil function makes one field unacceptable. The lambdas capture nothing, which is what
    // lets them be stored as plain function pointers.
    const struct {
        const char* what;
        void (*spoil)(DCB&);
    } cases[] = {
        {"rate 12345", [](DCB& d) { d.BaudRate = 12345; }},
        {"rate 14400 (no termios code)", [](DCB& d) { d.BaudRate = 14400; }},
        {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
        {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"mark parity", [](DCB& d) { d.Parity = 3; }},
        {"one and a half stop bits", [](DCB& d) { d.StopBits = 1; }},
        {"DTR handshake", [](DCB& d) { d.fDtrControl = 2; }},
        {"RTS toggle", [](DCB& d) { d.fRtsControl = 3; }},
    };
    // The starting rate, 57600, differs from the 115200 each case asks for, so a rate applied
    // before the refusal would be noticed.
    OpenConfigured(57600);
    const termios before = Pty.LineSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise valid and different everywhere, so a partial apply would show.
        DCB dcb = ProgramSettings(115200);
        dcb.StopBits = TWOSTOPBITS;
        dcb.fOutX = 1;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        // Comes last, so that it overrides the valid value and the request is wrong in this one
        // field.
        c.spoil(dcb);
        EXPECT_FALSE(SetCommState(PortHandle, &dcb));
        EXPECT_TRUE(SameSettings(Pty.LineSettings(), before));

        // The line alone is not enough: the remembered DTR and RTS values must not have taken over
        // the refused request either.
        DCB got{};
        ASSERT_TRUE(GetCommState(PortHandle, &got));
        EXPECT_EQ(got.BaudRate, 57600u);
        EXPECT_EQ(got.fDtrControl, DTR_CONTROL_DISABLE);
        EXPECT_EQ(got.fRtsControl, RTS_CONTROL_DISABLE);
    }
}

TEST_F(PtyPortTest, PurgeDiscardsQueuedInput)
{
    OpenConfigured();
    SendToPort(Pattern(50));
    // Waiting first is necessary: bytes still on their way would arrive after the purge and look
    // like a purge that failed.
    ASSERT_EQ(WaitForQueued(50), 50u);

    EXPECT_TRUE(PurgeComm(PortHandle, PURGE_RXABORT | PURGE_RXCLEAR));
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(PortHandle, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    unsigned char buffer[64];
    // A value the call cannot give for this buffer, so the 0 below proves that the count was
    // written.
    DWORD got = 99;
    // An empty queue is a success with a count of 0, not a failure.
    EXPECT_TRUE(ReadFile(PortHandle, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(PurgeComm(PortHandle, PURGE_TXABORT | PURGE_TXCLEAR));
}

TEST_F(PtyPortTest, StatusReportsQueuedInputCount)
{
    OpenConfigured();
    for (const DWORD count : {1u, 100u, 1000u}) {
        SCOPED_TRACE(count);
        SendToPort(Pattern(count));
        EXPECT_EQ(WaitForQueued(count), count);
        DWORD errors = 77;
        // Filled with other values beforehand, so the zeros and the count below must have been
        // written by the call.
        COMSTAT stat{55, 66, 77};
        ASSERT_TRUE(ClearCommError(PortHandle, &errors, &stat));
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(stat.fFlags, 0u);
        EXPECT_EQ(stat.cbInQue, count);
        // Without this the counts would add up: the second round would find 101 bytes instead of
        // 100.
        ASSERT_TRUE(PurgeComm(PortHandle, PURGE_RXCLEAR));
    }
}

TEST_F(PtyPortTest, ReadTakesAtMostTheCountAsked)
{
    OpenConfigured();
    // 300 bytes against reads of 256: the first read takes 256 and leaves 44, and the second takes
    // those 44 without waiting to fill its buffer.
    const Bytes sent = Pattern(300);
    SendToPort(sent);
    ASSERT_EQ(WaitForQueued(300), 300u);

    Bytes buffer(300);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(PortHandle, buffer.data(), 256, &got, nullptr));
    ASSERT_EQ(got, 256u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 256, sent.begin()));
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(PortHandle, nullptr, &stat));
    EXPECT_EQ(stat.cbInQue, 44u);

    ASSERT_TRUE(ReadFile(PortHandle, buffer.data(), 256, &got, nullptr));
    ASSERT_EQ(got, 44u);
    // The second part must continue at byte 256 of what was sent, so nothing is lost or repeated
    // between the two reads.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 44, sent.begin() + 256));
}

TEST_F(PtyPortTest, ReadOfEmptyQueueReturnsAtOnce)
{
    OpenConfigured();
    unsigned char buffer[256];
    DWORD got = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(ReadFile(PortHandle, buffer, sizeof buffer, &got, nullptr));
    // The limit is wide enough for a slow machine, yet still catches a read that waits for data,
    // since none is ever sent here.
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    EXPECT_EQ(got, 0u);
}

TEST_F(PtyPortTest, ReadDeliversBytesUntranslated)
{
    // Each of these is eaten or changed by some cooked-mode setting (CR mapping, signals, flow
    // control, erase/EOF/literal-next, stripping, parity marking).
    const Bytes sent = {0x00, 0x03, 0x04, 0x0A, 0x0D, 0x0F, 0x11, 0x13, 0x16, 0x1A, 0x1C, 0x7F, 0xB0, 0xFF};
    OpenConfigured();
    SendToPort(sent);
    EXPECT_EQ(WaitForQueued(static_cast<DWORD>(sent.size())), sent.size());

    // Larger than the 14 bytes sent, so extra bytes would show as well: with parity marking on,
    // for instance, 0xFF arrives doubled.
    Bytes buffer(64);
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(PortHandle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr));
    buffer.resize(got);
    EXPECT_EQ(buffer, sent);
}

TEST_F(PtyPortTest, WriteArrivesUntranslatedAndDrains)
{
    const Bytes sent = {0x00, 0x0A, 0x0D, 0xB0, 0xFF, 0x03, 0x11, 0x13, 0x7F, 0x09};
    OpenConfigured();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(PortHandle, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr));
    EXPECT_EQ(written, sent.size());
    // The other end has read nothing yet and this same thread reads afterwards, so the flush must
    // return without waiting for the reader.
    EXPECT_TRUE(FlushFileBuffers(PortHandle));
    EXPECT_EQ(ReceiveFromPort(sent.size()), sent);
    // Nothing may follow: a line feed turned into carriage return and line feed would leave one
    // byte over.
    EXPECT_TRUE(ReceiveFromPort(1, milliseconds(50)).empty());
}

// More than the pty buffers hold: the write has to block and continue, not stop short.
TEST_F(PtyPortTest, LargeWriteCompletesWhileTheOtherEndReads)
{
    const Bytes sent = Pattern(1 << 18);
    OpenConfigured();
    Bytes received;
    // The reader needs a thread of its own, because the write of 262144 bytes blocks as soon as
    // the buffers are full.
    std::thread reader([&] { received = ReceiveFromPort(sent.size(), milliseconds(5000)); });
    DWORD written = 0;
    const BOOL ok = WriteFile(PortHandle, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr);
    // Joined before the checks, so received is complete and no longer being written when it is
    // compared.
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, sent.size());
    // Compared inside EXPECT_TRUE so that a failure does not print the contents of both buffers.
    EXPECT_TRUE(received == sent);
}

TEST_F(PtyPortTest, StatusFailsOnceDeviceIsGone)
{
    OpenConfigured();
    // Closing the master hangs up the slave, which is how an unplugged adapter looks to the port.
    Pty.CloseMaster();
    DWORD errors = 77;
    // On failure the caller's variables must keep their values, which the checks below confirm one
    // by one.
    COMSTAT stat{11, 22, 33};
    EXPECT_FALSE(ClearCommError(PortHandle, &errors, &stat));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    EXPECT_EQ(errors, 77u);
    EXPECT_EQ(stat.fFlags, 11u);
    EXPECT_EQ(stat.cbInQue, 22u);
    EXPECT_EQ(stat.cbOutQue, 33u);
    DWORD count = 0;
    EXPECT_FALSE(WriteFile(PortHandle, "t", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    // A port whose device is gone must still close successfully.
    ClosePort();
}

TEST_F(PtyPortTest, HandlesNamingNoPortFailAndTouchNothing)
{
    const HANDLE closed = OpenPort("COM1");
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    // Reopening reuses what the closed handle had; the old value must stay dead.
    OpenConfigured(115200);
    // These five bytes are bait: a read or purge that reached the open port through a wrong handle
    // would take them away.
    SendToPort(Pattern(5));
    ASSERT_EQ(WaitForQueued(5), 5u);

    const std::string stdinData = "caldora";
    // Guards against a null handle being used as descriptor 0: a stray read or purge would change
    // the number of bytes waiting there.
    StdinWithData stdinGuard(stdinData);
    ASSERT_TRUE(stdinGuard.ok());

    const auto open = reinterpret_cast<std::uintptr_t>(PortHandle);
    // Values that could be mistaken for the open port: its closed predecessor, the number next to
    // it, the same value with just the highest bit changed (the expression leaves that single bit
    // set), and raw descriptor numbers of the same terminal.
    const struct {
        const char* what;
        HANDLE handle;
    } cases[] = {
        {"null", nullptr},
        {"invalid", INVALID_HANDLE_VALUE},
        {"closed", closed},
        {"neighbour of open handle", reinterpret_cast<HANDLE>(open + 1)},
        {"open handle with top bit flipped", reinterpret_cast<HANDLE>(open ^ ~(~std::uintptr_t{0} >> 1))},
        {"slave descriptor number", reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(Pty.Slave()))},
        {"master descriptor number", reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(Pty.Master()))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DCB dcb;
        // Filling the whole struct with one pattern lets memcmp see a change in any byte,
        // bit-fields included.
        std::memset(&dcb, 0xA5, sizeof dcb);
        DCB untouched = dcb;
        EXPECT_FALSE(GetCommState(c.handle, &dcb));
        EXPECT_EQ(std::memcmp(&dcb, &untouched, sizeof dcb), 0);
        // Asks for 9600 while the open port runs at 115200, so a setting that got through would
        // show in the speed checked at the end.
        DCB settings = ProgramSettings(9600);
        EXPECT_FALSE(SetCommState(c.handle, &settings));
        EXPECT_FALSE(SetCommMask(c.handle, EV_TXEMPTY));
        EXPECT_FALSE(PurgeComm(c.handle, PURGE_RXCLEAR | PURGE_TXCLEAR));
        DWORD count = 0;
        EXPECT_FALSE(WriteFile(c.handle, "x", 1, &count, nullptr));
        unsigned char buffer[16];
        EXPECT_FALSE(ReadFile(c.handle, buffer, sizeof buffer, &count, nullptr));
        DWORD errors = 44;
        COMSTAT stat{11, 22, 33};
        EXPECT_FALSE(ClearCommError(c.handle, &errors, &stat));
        // Read directly after the failed status call. The code must differ from
        // ERROR_DEVICE_REMOVED, or a caller could not tell a bad handle from an unplugged device.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "not taken for a device that is gone";
        EXPECT_EQ(errors, 44u);
        EXPECT_EQ(stat.fFlags, 11u);
        EXPECT_EQ(stat.cbInQue, 22u);
        EXPECT_EQ(stat.cbOutQue, 33u);
        EXPECT_FALSE(FlushFileBuffers(c.handle));
        EXPECT_FALSE(CloseHandle(c.handle));
    }

    // FIONREAD counts the waiting bytes without taking them; the seven written by the guard must
    // still be there.
    int stdinQueued = -1;
    ASSERT_EQ(::ioctl(0, FIONREAD, &stdinQueued), 0);
    EXPECT_EQ(stdinQueued, static_cast<int>(stdinData.size()));
    // The open port and the test's descriptors are unharmed: nothing read, flushed, set or closed.
    EXPECT_EQ(WaitForQueued(5), 5u);
    EXPECT_EQ(Pty.Speed(), static_cast<speed_t>(B115200));
    // An "x" written through one of the wrong handles would arrive here.
    EXPECT_TRUE(ReceiveFromPort(1, milliseconds(20)).empty());
    // F_GETFD fails on a closed descriptor, so this shows that CloseHandle did not close the slave
    // when given its number.
    EXPECT_NE(::fcntl(Pty.Slave(), F_GETFD), -1);
}

// Written by the signal handler and read by the test, hence this type. It is global because a
// handler cannot capture anything.
volatile std::sig_atomic_t alarms = 0;

TEST(SleepTest, LastsAtLeastAsAsked)
{
    // Includes 0, which must simply return. There is no upper limit, because a busy machine may
    // wake the thread late.
    for (const DWORD ms : {0u, 1u, 3u, 20u}) {
        SCOPED_TRACE(ms);
        const auto start = Clock::now();
        Sleep(ms);
        EXPECT_GE(Clock::now() - start, milliseconds(ms));
    }
}

TEST(SleepTest, ResumesAfterSignals)
{
    struct sigaction onAlarm {};
    onAlarm.sa_handler = [](int) { alarms = alarms + 1; };
    sigemptyset(&onAlarm.sa_mask);
    onAlarm.sa_flags = 0;  // no SA_RESTART: nanosleep is interrupted
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &onAlarm, &previous), 0);
    alarms = 0;
    // Interval and first delay are both 2000 microseconds, so a sleep of 30 ms is interrupted
    // about fifteen times.
    itimerval every2ms{{0, 2000}, {0, 2000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every2ms, nullptr), 0);

    const auto start = Clock::now();
    // After each interruption the sleep must go on for the time that remains; returning at the
    // first signal would end it after about 2 ms.
    Sleep(30);
    const auto elapsed = Clock::now() - start;

    // A zero timer stops the alarms. This comes before the old handler is put back, because
    // SIGALRM ends the process by default.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    const int fired = alarms;
    // Without at least one signal during the sleep, the elapsed time would prove nothing about
    // resuming.
    EXPECT_GT(fired, 0);
    EXPECT_GE(elapsed, milliseconds(30));
}

}  // namespace
