// Which of the ttys udev reports are serial devices to number, and by which name each is kept.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TtyRecords.h"
#include "UdevDeviceSource.h"
#include "support/Files.h"

namespace {

using Names = std::map<std::string, std::string>;

const std::string ByIdA = "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0";

TtyRecord UsbTty(const std::string& name, const std::string& socket, const std::string& serial)
{
    TtyRecord tty;
    tty.SysName = name;
    tty.Node = "/dev/" + name;
    tty.HasParent = true;
    tty.Initialized = true;
    tty.Usb = true;
    tty.UsbVendor = "1a86";
    tty.UsbProduct = "7523";
    tty.UsbSerial = serial;
    tty.UsbModel = "USB Serial";
    const std::string byId = serial.empty() ? ByIdA : "/dev/serial/by-id/usb-1a86_USB_Serial_" + serial + "-if00-port0";
    tty.Links = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + socket + ":1.0-port0", byId};
    if (!serial.empty()) {
        tty.Properties["ID_SERIAL_SHORT"] = serial;
    }
    return tty;
}

std::string BySocket(const std::string& socket)
{
    return "/dev/serial/by-path/pci-0000:00:14.0-usb-0:" + socket + ":1.0-port0";
}

// Node to stable name, for each device kept.
Names Kept(const std::vector<TtyRecord>& ttys, bool udevRunning = true)
{
    Names names;
    for (const SerialDevice& device : SerialDevicesFrom(ttys, {}, udevRunning)) {
        names[device.Node] = device.StableName;
    }
    return names;
}

TEST(TtyRecords, EachAdapterKeepsANameOfItsOwn)
{
    TtyRecord emptySerial = UsbTty("ttyUSB0", "2", "");
    emptySerial.Properties["ID_SERIAL_SHORT"] = "";
    const struct {
        const char* what;
        std::vector<TtyRecord> ttys;
        Names kept;
    } cases[] = {
        {"a serial number: by-id, wherever it is plugged",
         {UsbTty("ttyUSB0", "2", "A1")},
         {{"/dev/ttyUSB0", "/dev/serial/by-id/usb-1a86_USB_Serial_A1-if00-port0"}}},
        {"no serial number: by its socket", {UsbTty("ttyUSB0", "2", "")}, {{"/dev/ttyUSB0", BySocket("2")}}},
        {"an empty serial number is none", {emptySerial}, {{"/dev/ttyUSB0", BySocket("2")}}},
        {"two of one model without serial numbers: one socket each",
         {UsbTty("ttyUSB0", "2", ""), UsbTty("ttyUSB1", "3", "")},
         {{"/dev/ttyUSB0", BySocket("2")}, {"/dev/ttyUSB1", BySocket("3")}}},
        {"a serial number two adapters share names neither",
         {UsbTty("ttyUSB0", "2", "CLONE"), UsbTty("ttyUSB1", "3", "CLONE")},
         {{"/dev/ttyUSB0", BySocket("2")}, {"/dev/ttyUSB1", BySocket("3")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kept(c.ttys), c.kept);
    }
}

// A node exists tens of milliseconds before udev has made its links; a kernel name written then
// would be kept for good and reach whichever adapter took the name next.
TEST(TtyRecords, WhereUdevRunsOnlyWhatItHasFinishedIsKept)
{
    const auto tty = [](bool initialized, bool linked) {
        TtyRecord record = UsbTty("ttyUSB0", "2", "A1");
        record.Initialized = initialized;
        if (!linked) {
            record.Links.clear();
        }
        return record;
    };
    const std::string byId = "/dev/serial/by-id/usb-1a86_USB_Serial_A1-if00-port0";
    const struct {
        const char* what;
        TtyRecord record;
        bool udevRunning;
        Names kept;
    } cases[] = {
        {"finished", tty(true, true), true, {{"/dev/ttyUSB0", byId}}},
        {"not yet finished: passed over", tty(false, false), true, {}},
        {"finished, but no stable name: none stands in", tty(true, false), true, {{"/dev/ttyUSB0", ""}}},
        {"no udev: its kernel name", tty(false, false), false, {{"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kept({c.record}, c.udevRunning), c.kept);
    }
}

TEST(TtyRecords, OnlyTtysWithHardwareBehindThemAreKept)
{
    const auto uart = [](const std::string& name, std::optional<std::string> type) {
        TtyRecord tty;
        tty.SysName = name;
        tty.Node = "/dev/" + name;
        tty.HasParent = true;
        tty.Initialized = true;
        tty.UartType = std::move(type);
        tty.ParentPath = "/devices/pnp0/00:0" + name.substr(4);
        return tty;
    };
    TtyRecord virtualConsole = uart("ttyprintk", std::nullopt);
    virtualConsole.HasParent = false;
    TtyRecord noNode = UsbTty("ttyUSB3", "4", "B2");
    noNode.Node.clear();
    const std::vector<TtyRecord> ttys = {uart("ttyS0", "4"), uart("ttyS1", "0"), uart("ttyS2", std::nullopt),
                                         uart("ttyS3", "4"), virtualConsole,     noNode};

    const std::vector<SerialDevice> kept = SerialDevicesFrom(ttys, {"ttyS3"}, true);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Node, "/dev/ttyS0");
    EXPECT_EQ(kept[0].BoardPort, 0);
    EXPECT_FALSE(kept[0].Console);
    EXPECT_EQ(kept[1].Node, "/dev/ttyS3");
    EXPECT_EQ(kept[1].BoardPort, 3);
    EXPECT_TRUE(kept[1].Console);
}

// Not every serial device is one a user plugs in for a thermometer: a Bluetooth binding
// connects when opened, and a modem's ports answer to ModemManager.
TEST(TtyRecords, BluetoothBindingsAndModemPortsAreLeftOut)
{
    const auto marked = [](const std::string& property, const std::string& value) {
        TtyRecord tty = UsbTty("ttyACM0", "2", "M1");
        tty.Properties[property] = value;
        return tty;
    };
    TtyRecord rfcomm = UsbTty("rfcomm0", "2", "");
    rfcomm.Usb = false;
    rfcomm.Links.clear();
    const struct {
        const char* what;
        TtyRecord record;
        bool kept;
    } cases[] = {
        {"a Bluetooth binding", rfcomm, false},
        {"a modem's AT port", marked("ID_MM_PORT_TYPE_AT_PRIMARY", "1"), false},
        {"a modem's GPS port", marked("ID_MM_PORT_TYPE_GPS", "1"), false},
        {"a modem port ModemManager leaves alone", marked("ID_MM_PORT_IGNORE", "1"), false},
        {"a port of a modem its vendor rules tag", marked("ID_MM_LONGCHEER_TAGGED", "1"), false},
        {"every tty is ModemManager's candidate", marked("ID_MM_CANDIDATE", "1"), true},
        {"a device the user told ModemManager to ignore", marked("ID_MM_DEVICE_IGNORE", "1"), true},
        {"a mark set to 0", marked("ID_MM_PORT_TYPE_AT_PRIMARY", "0"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kept({c.record}).size(), c.kept ? 1u : 0u);
    }
}

TEST(TtyRecords, AUsbAdapterIsKnownByMakerModelAndSerialNumber)
{
    const std::vector<SerialDevice> kept = SerialDevicesFrom({UsbTty("ttyACM0", "1", "X9")}, {}, true);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].BoardPort, -1);
    EXPECT_EQ(kept[0].Model, "USB Serial");
    EXPECT_EQ(kept[0].SerialNumber, "X9");
    EXPECT_NE(kept[0].Identity, SerialDevicesFrom({UsbTty("ttyACM0", "1", "X8")}, {}, true)[0].Identity);
}

// udev stays loaded between looks, as a waiting port looks every second, and is let go once a
// port is open, so that nothing of it stays in memory; the next look loads it again.
TEST(UdevDeviceSourceTest, UdevIsLetGoOnceAPortIsOpenAndTheNextLookFindsTheSame)
{
    UdevDeviceSource source;
    const auto nodes = [&source] {
        std::vector<std::string> found;
        for (const SerialDevice& device : source.Devices()) {
            found.push_back(device.Node + " " + device.StableName);
        }
        return found;
    };
    const std::vector<std::string> first = nodes();
    EXPECT_NE(ReadBytes("/proc/self/maps").find("libudev"), std::string::npos);
    source.LetGo();
    EXPECT_EQ(ReadBytes("/proc/self/maps").find("libudev"), std::string::npos);
    EXPECT_EQ(nodes(), first);
}

}  // namespace
