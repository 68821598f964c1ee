"""The three kinds of serial device the cases run on, as the guest sees them:
the 16550 UART (8250 driver), the FTDI adapter QEMU emulates on its xHCI
bus (ftdi_sio) and the CDC-ACM device made here with a USB gadget
(cdc_acm). The host plays the thermometer behind the first two; this guest
plays it on the gadget's side of the third. Two more FTDI adapters with no
serial number, each in a socket of its own, are plugged only by the cases
on the whole machine."""
import glob
import os
import subprocess
import time


class NotApplicable(Exception):
    """The case makes no sense on this kind of device."""


def wait_for(predicate, timeout, step=0.05):
    """The predicate's first true value within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value or None
        time.sleep(step)


class Device:
    kind = ""
    pluggable = False

    def __init__(self, host):
        self.host = host

    def setup(self):
        pass

    def target(self):
        """What COM1 links to."""
        raise NotImplementedError

    def tty(self):
        """The device node now behind the link, or None."""
        path = os.path.realpath(self.target())
        return path if os.path.exists(path) else None

    def queries(self):
        return self.host.call("queries", dev=self.kind)["count"]

    def mismatched(self):
        """Queries that got noise, sent at a rate the thermometer was not at."""
        return self.host.call("queries", dev=self.kind)["mismatched"]

    def line(self):
        """The line settings the thermometer's side sees."""
        return self.host.call("line", dev=self.kind)

    def unplug(self):
        raise NotApplicable("a %s cannot be unplugged" % self.kind)

    def plug(self):
        raise NotApplicable("a %s cannot be plugged" % self.kind)


class Uart(Device):
    kind = "16550"

    def target(self):
        return "/dev/ttyS1"

    def modem_lines(self):
        """RTS and DTR as the 8250 driver holds them, read without opening."""
        with open("/proc/tty/driver/serial") as f:
            for line in f:
                if line.startswith("1:"):
                    return {name for name in ("RTS", "DTR") if "|" + name in line or " " + name in line}
        raise RuntimeError("no ttyS1 in /proc/tty/driver/serial")


class Ftdi(Device):
    kind = "ftdi"
    pluggable = True
    # As the host gives it to QEMU (machine.FTDI_SERIAL).
    serial = "RIG0001"

    def setup(self):
        if not wait_for(self.by_id, 20):
            raise RuntimeError("no /dev/serial/by-id link for the FTDI adapter")

    def by_id(self):
        found = glob.glob("/dev/serial/by-id/*%s*" % self.serial)
        return found[0] if found else None

    def target(self):
        return self.by_id() or "/dev/serial/by-id/usb-missing-%s" % self.serial

    def unplug(self):
        self.host.call("unplug", dev=self.kind)
        wait_for(lambda: not self.by_id(), 5)

    def plug(self):
        self.host.call("plug", dev=self.kind)

    def replug(self, gap):
        """Unplugs and plugs again gap seconds later, both done by the host."""
        self.host.call("replug", dev=self.kind, gap=gap)


class Acm(Device):
    kind = "cdc-acm"
    pluggable = True

    def __init__(self, host, thermosim):
        super().__init__(host)
        self.thermosim = thermosim
        self.log = "/tmp/cdc-acm.log"
        self.sim = None

    def setup(self):
        for module in ("dummy_hcd", "g_serial"):
            subprocess.run(["modprobe", module], check=True)
        if not wait_for(lambda: os.path.exists("/dev/ttyGS0") and self.by_id(), 20):
            raise RuntimeError("the gadget's serial device did not appear")
        self.start_thermometer()

    def start_thermometer(self):
        self.sim = subprocess.Popen([self.thermosim, "--tty", "/dev/ttyGS0", "--log", self.log],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not self.sim.stdout.readline().startswith(b"ready "):
            raise RuntimeError("thermosim did not take /dev/ttyGS0")

    def stop_thermometer(self):
        self.sim.terminate()
        self.sim.wait(10)
        self.sim.stdout.close()

    def by_id(self):
        found = glob.glob("/dev/serial/by-id/*Gadget*")
        return found[0] if found else None

    def target(self):
        return self.by_id() or "/dev/serial/by-id/usb-missing-gadget"

    def queries(self):
        try:
            with open(self.log) as f:
                return sum(1 for line in f if " rx 74 " in line)
        except FileNotFoundError:
            return 0

    def mismatched(self):
        with open(self.log) as f:
            return sum(1 for line in f if " rx 74 " in line and line.split()[3][5:] != line.split()[4][4:])

    def log_tail(self):
        with open(self.log) as f:
            return f.read().splitlines()[-6:]

    def line(self):
        """The gadget sees no line rate; its thermometer's own rate is
        what it last switched to."""
        rate = 115200
        with open(self.log) as f:
            for line in f:
                if " switch " in line:
                    rate = int(line.split()[-1])
        return {"baud": rate}

    def unplug(self):
        # The gadget goes with its module, as a device pulled out would; the
        # thermometer, powered by the bus, with it.
        self.stop_thermometer()
        subprocess.run(["rmmod", "g_serial"], check=True)
        wait_for(lambda: not self.by_id(), 5)

    def plug(self):
        subprocess.run(["modprobe", "g_serial"], check=True)
        if not wait_for(lambda: os.path.exists("/dev/ttyGS0"), 10):
            raise RuntimeError("no /dev/ttyGS0 after the replug")
        self.start_thermometer()


class Plain(Device):
    """An adapter that gives no serial number, told from its twin only by
    the xHCI socket the host plugs it into."""
    pluggable = True

    def __init__(self, host, kind, socket):
        super().__init__(host)
        self.kind = kind
        self.socket = socket

    def tty(self):
        for found in glob.glob("/sys/bus/pci/drivers/xhci_hcd/*/usb*/*-%s/*:1.0/ttyUSB*" % self.socket):
            node = "/dev/" + os.path.basename(found)
            if os.path.exists(node):
                return node
        return None

    def target(self):
        return self.tty() or "/dev/missing-" + self.kind

    def unplug(self):
        self.host.call("unplug", dev=self.kind)
        wait_for(lambda: not self.tty(), 5)

    def plug(self):
        self.host.call("plug", dev=self.kind)
        if not wait_for(lambda: self.tty() and stable_links(self.tty()), 10):
            raise RuntimeError("%s did not appear in socket %s" % (self.kind, self.socket))


def stable_links(node):
    """The /dev/serial names udev made for node."""
    out = subprocess.run(["udevadm", "info", "-q", "symlink", "-n", node], capture_output=True, text=True).stdout
    return ["/dev/" + name for name in out.split() if name.startswith("serial/")]


def udev_property(node, name):
    out = subprocess.run(["udevadm", "info", "-q", "property", "-n", node], capture_output=True, text=True).stdout
    for line in out.splitlines():
        key, _, value = line.partition("=")
        if key == name:
            return value
    return None


class Machine(Device):
    """The whole guest, for the cases that look at which number reaches
    which device. At boot and between cases: the console on ttyS0, the
    16550 on ttyS1, the FTDI adapter and the gadget plugged, the plain
    adapters not."""
    kind = "machine"

    def __init__(self, host, parts):
        super().__init__(host)
        self.parts = {part.kind: part for part in parts}

    def __getitem__(self, kind):
        return self.parts[kind]

    def who(self, node):
        """The kind of device at node, else node itself."""
        for kind, part in self.parts.items():
            if node and part.tty() == node:
                return kind
        return node

    def settle(self):
        subprocess.run(["udevadm", "settle", "--timeout=10"])
