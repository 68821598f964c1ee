// A thermometer that comes and goes while the program runs: its COM1 link
// leads through a by-id style link to a pseudo-terminal, as a USB adapter's
// does, and the program's own timer drives the polls.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "LockFile.h"
#include "SerialPort.h"
#include "Thermometer.h"
#include "support/AnsiPrint.h"
#include "support/BoxRecorder.h"
#include "support/FakeDevices.h"
#include "support/LiveThermometer.h"
#include "support/LockFolder.h"
#include "support/ProgramForms.h"
#include "support/PtyPort.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a reading or the waiting display may take to follow the device:
// the next tick, a second away, or a few more on a loaded machine.
constexpr milliseconds FewTicks{6000};

// A plugged-in thermometer: a pseudo-terminal linked as folder/name, answering every query.
struct Device {
    Device(const fs::path& folder, const std::string& name, const std::string& reply)
        : Pty(folder, name), Thermometer(Pty.Master(), reply)
    {
    }
    std::string LockName() const { return LockFileName(fs::canonical(ttyname(Pty.Slave())).string()); }

    PtyPort Pty;
    LiveThermometer Thermometer;
};

class Reconnecting : public ::testing::Test {
protected:
    Reconnecting()
    {
        ResetLinkSettings();
        fs::create_directories(Scratch.PortsDir());
        fs::create_directories(ById);
        fs::create_symlink(ById / "thermometer", Scratch.PortsDir() / "COM1");
        Application->CreateForm(Form1);
    }
    ~Reconnecting() override { CloseProgram(); }

    void Start() { Form1->Show(); }

    // Runs the program's loop until `done` holds or `limit` has passed; how long it took.
    static std::optional<Clock::duration> RunUntil(const std::function<bool()>& done, milliseconds limit)
    {
        const auto start = Clock::now();
        const bool met = QTest::qWaitFor(done, static_cast<int>(limit.count()));
        return met ? std::optional(Clock::now() - start) : std::nullopt;
    }

    // Another program's hold on the device, as a terminal program takes it.
    static int Hold(const Device& device)
    {
        const int holder = open(ttyname(device.Pty.Slave()), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(holder, 0);
        EXPECT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        return holder;
    }

    static bool Shows(const char* text) { return Form1->Temp->Caption() == text; }

    std::set<std::string> LockFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Locks)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // The reading is back a tick or so after the device's return, quietly,
    // and only the new device is locked.
    void ExpectReadingBackFrom(const Device& device, std::size_t boxesBefore)
    {
        const auto took = RunUntil([] { return Shows("21.5"); }, FewTicks);
        ASSERT_TRUE(took) << "still showing " << testing::PrintToString(Form1->Temp->Caption());
        std::printf("[ timing   ] reading back %lld ms after the device\n",
                    static_cast<long long>(std::chrono::duration_cast<milliseconds>(*took).count()));
        EXPECT_EQ(Boxes.Boxes.size(), boxesBefore) << "a retry raised a box";
        EXPECT_EQ(LockFiles(), std::set<std::string>{device.LockName()});
    }

    ScratchDir Scratch;
    fs::path ById = Scratch.path() / "by-id";
    fs::path Locks = Scratch.path() / "lock";
    ScopedLockFolder LockFolder{Locks};
    BoxRecorder Boxes;
};

TEST_F(Reconnecting, AnUnpluggedDeviceIsLetGoAtOnceAndTakenUpWhenItReturns)
{
    std::optional<Device> first(std::in_place, ById, "thermometer", "20.0");
    Start();
    ASSERT_TRUE(RunUntil([] { return Shows("20.0"); }, FewTicks));
    const std::string firstLock = first->LockName();
    EXPECT_EQ(LockFiles(), std::set<std::string>{firstLock});

    first.reset();
    ASSERT_TRUE(RunUntil([] { return Shows("Wait"); }, FewTicks)) << "the display did not follow the unplug";
    EXPECT_EQ(Form1->Label2->Caption(), "");
    EXPECT_EQ(PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(LockFiles().empty()) << "the lock went with the port";

    const Device back(ById, "thermometer", "21.5");
    ExpectReadingBackFrom(back, 0);
}

TEST_F(Reconnecting, ALinkRepointedToAnotherDeviceIsFollowed)
{
    const fs::path devices = Scratch.path() / "devices";
    std::optional<Device> usb0(std::in_place, devices, "usb0", "20.0");
    fs::create_symlink(fs::canonical(devices / "usb0"), ById / "thermometer");
    Start();
    ASSERT_TRUE(RunUntil([] { return Shows("20.0"); }, FewTicks));

    // Unplugged, and back under another device name: udev moves the by-id link.
    usb0.reset();
    const Device usb1(devices, "usb1", "21.5");
    fs::create_symlink(fs::canonical(devices / "usb1"), ById / "next");
    fs::rename(ById / "next", ById / "thermometer");
    ExpectReadingBackFrom(usb1, 0);
}

TEST_F(Reconnecting, ADevicePluggedInAfterTheStartUpBoxIsTakenUp)
{
    Start();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Request.Text, "Port is open");
    QTest::qWait(1200);

    const Device plugged(ById, "thermometer", "21.5");
    ExpectReadingBackFrom(plugged, 1);
}

TEST_F(Reconnecting, APortAnotherProgramHeldIsTakenUpOnceReleased)
{
    const Device device(ById, "thermometer", "21.5");
    const int holder = Hold(device);
    Start();
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    QTest::qWait(1200);
    EXPECT_TRUE(Shows("Wait"));

    close(holder);
    ExpectReadingBackFrom(device, 1);
}

TEST_F(Reconnecting, ATickWithNoPortNeitherWaitsNorLeaks)
{
    const Device device(ById, "thermometer", "21.5");
    const int holder = Hold(device);
    Start();
    const auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = descriptors();
    Clock::duration shortest = Clock::duration::max();
    Clock::duration longest{};
    for (int tick = 0; tick < 300; ++tick) {
        const auto start = Clock::now();
        Form1->Timer1->Tick();
        const auto took = Clock::now() - start;
        shortest = std::min(shortest, took);
        longest = std::max(longest, took);
    }
    // A poll sleeps nine waits of 3 ms even on a port that is not open, and
    // load only lengthens a tick, so the shortest of many shows whether the
    // ticks polled, however busy the machine.
    EXPECT_LT(shortest, milliseconds(27)) << "the ticks polled a port that is not open";
    // Only a tick that blocks (an open or a look that waits) comes near this;
    // the retry's look and scan take milliseconds, more under load.
    EXPECT_LT(longest, milliseconds(2000)) << "a tick blocked on a port that is not open";
    EXPECT_EQ(descriptors(), before);
    EXPECT_TRUE(LockFiles().empty());
    EXPECT_EQ(device.Thermometer.Queries(), 0);
    EXPECT_EQ(Boxes.Boxes.size(), 1u) << "only the start-up box";
    EXPECT_TRUE(Shows("Wait"));
    close(holder);
}

SerialDevice PluggedAdapter(const Device& device, const fs::path& stableName)
{
    SerialDevice adapter;
    adapter.Node = fs::canonical(ttyname(device.Pty.Slave())).string();
    adapter.StableName = stableName.string();
    adapter.Model = "FT232R USB UART";
    adapter.SerialNumber = "A1B2C3";
    adapter.Identity = "usb:0403:6001:A1B2C3";
    return adapter;
}

TEST_F(Reconnecting, AFreshHomeWithOnePluggedAdapterReadsItAsCom1)
{
    fs::remove(Scratch.PortsDir() / "COM1");
    FakeDeviceSource devices;
    const ScopedDeviceSource inUse(devices);
    std::optional<Device> adapter(std::in_place, ById, "thermometer", "20.0");
    devices.Plugged = {PluggedAdapter(*adapter, ById / "thermometer")};
    Start();
    ASSERT_TRUE(RunUntil([] { return Shows("20.0"); }, FewTicks));
    EXPECT_TRUE(Boxes.Boxes.empty());
    EXPECT_EQ(fs::read_symlink(Scratch.PortsDir() / "COM1"), ById / "thermometer");

    // Back at once under another kernel name, as a fast replug is: the number follows it.
    adapter.reset();
    const Device back(ById, "thermometer", "21.5");
    devices.Plugged = {PluggedAdapter(back, ById / "thermometer")};
    ExpectReadingBackFrom(back, 0);
    EXPECT_FALSE(fs::exists(Scratch.PortsDir() / "COM2"));
}

TEST_F(Reconnecting, ARemovedLinkDoesNotFallBackToTheBoardUart)
{
    FakeDeviceSource devices;
    const ScopedDeviceSource inUse(devices);
    const Device board(Scratch.path() / "board", "ttyS0", "99.9");
    SerialDevice uart;
    uart.Node = fs::canonical(ttyname(board.Pty.Slave())).string();
    uart.StableName = uart.Node;
    uart.BoardPort = 0;
    devices.Plugged = {uart};
    std::optional<Device> adapter(std::in_place, ById, "thermometer", "20.0");
    Start();
    ASSERT_TRUE(RunUntil([] { return Shows("20.0"); }, FewTicks));

    adapter.reset();
    fs::remove(Scratch.PortsDir() / "COM1");
    QTest::qWait(2500);
    EXPECT_TRUE(Shows("Wait"));
    EXPECT_EQ(board.Thermometer.Queries(), 0);
    EXPECT_TRUE(LockFiles().empty());
}

TEST_F(Reconnecting, NoRetryBeforeALoadHasSucceeded)
{
    const Device device(ById, "thermometer", "21.5");
    fs::remove("conf.inf");
    std::ofstream("conf.inf") << "x\n2\n";
    Start();
    ASSERT_EQ(Boxes.Boxes.size(), 1u) << "the conversion box";
    Form1->Timer1->SetEnabled(true);
    QTest::qWait(1500);
    EXPECT_EQ(device.Thermometer.Queries(), 0);
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_TRUE(LockFiles().empty());
}

}  // namespace
