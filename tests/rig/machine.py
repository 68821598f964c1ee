"""The QEMU guest: its command line, the monitor (QMP) through which the
USB adapters are unplugged and plugged again, and the accelerator probe."""
import json
import os
import socket
import subprocess
import time

FTDI_SERIAL = "RIG0001"
# QEMU's USB serial adapters, each in a socket (xHCI port) of its own and
# with a thermometer of its own. The "plain" ones give an empty serial
# number, as cheap adapters do: the kernel then shows none at all. They are
# plugged only by the cases that use them, so the others meet the machine
# as it boots. "ftdi-moved" is the FTDI adapter plugged into another socket.
ADAPTERS = {
    "ftdi": {"port": "1", "serial": FTDI_SERIAL, "line": "ftdi"},
    "ftdi-moved": {"port": "4", "serial": FTDI_SERIAL, "line": "ftdi"},
    "plain-a": {"port": "2", "serial": "", "line": "plain-a"},
    "plain-b": {"port": "3", "serial": "", "line": "plain-b"},
}
PLUGGED_AT_BOOT = ("ftdi",)


def kvm_works(image):
    """KVM only counts when a guest really boots with it: on some machines
    /dev/kvm opens but guests hang."""
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return False
    try:
        run = subprocess.run(
            ["qemu-system-x86_64", "-accel", "kvm", "-m", "256", "-nodefaults", "-display", "none",
             "-no-reboot", "-kernel", image.kernel, "-initrd", image.initrd,
             "-append", "rig.probe panic=-1 console=ttyS0", "-serial", "stdio"],
            capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return False
    return b"rig: probe" in run.stdout


class Monitor:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.file = self.sock.makefile("rw", buffering=1)
        self.events = []
        self.file.readline()
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        while True:
            message = json.loads(self.file.readline())
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise RuntimeError("%s: %s" % (name, message["error"].get("desc")))
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, device, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["event"] == name and event.get("data", {}).get("device") == device:
                    self.events.remove(event)
                    return
            if time.monotonic() > deadline:
                raise RuntimeError("no %s for %s" % (name, device))
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                message = json.loads(self.file.readline())
            except (socket.timeout, ValueError):
                continue
            finally:
                self.sock.settimeout(None)
            if "event" in message:
                self.events.append(message)

    def unplug(self, name):
        # The adapter has one QEMU id wherever it is plugged.
        self.command("device_del", id=ADAPTERS[name]["line"])
        self.wait_event("DEVICE_DELETED", ADAPTERS[name]["line"])

    def plug(self, name):
        adapter = ADAPTERS[name]
        self.command("device_add", driver="usb-serial", id=adapter["line"], bus="xhci.0",
                     port=adapter["port"], serial=adapter["serial"], chardev=adapter["line"] + "-line")


def command_line(image, run_dir, payload, lines, kvm, cpus):
    return [
        "qemu-system-x86_64", "-accel", "kvm" if kvm else "tcg", "-smp", str(cpus), "-m", "1024",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", image.kernel, "-initrd", image.initrd,
        "-append", "console=ttyS0 panic=-1 loglevel=4",
        "-drive", "file=%s,if=virtio,format=raw,snapshot=on" % image.root,
        "-fsdev", "local,id=rigfs,path=%s,security_model=none,readonly=on" % payload,
        "-device", "virtio-9p-pci,fsdev=rigfs,mount_tag=rig",
        "-chardev", "file,id=console,path=%s" % os.path.join(run_dir, "console.log"),
        "-serial", "chardev:console",
        # The host's thermometers sit on these ptys; QEMU sets on them the
        # line settings the guest's drivers give the emulated chips.
        "-chardev", "serial,id=uart-line,path=%s" % lines["16550"],
        "-device", "isa-serial,chardev=uart-line,index=1",
        "-device", "qemu-xhci,id=xhci",
        *[arg for line, path in lines.items() if line != "16550"
          for arg in ("-chardev", "serial,id=%s-line,path=%s" % (line, path))],
        *[arg for name in PLUGGED_AT_BOOT
          for arg in ("-device", "usb-serial,id=%s,bus=xhci.0,port=%s,serial=%s,chardev=%s-line" % (
              ADAPTERS[name]["line"], ADAPTERS[name]["port"], ADAPTERS[name]["serial"], ADAPTERS[name]["line"]))],
        "-device", "virtio-serial-pci",
        "-chardev", "socket,id=control,path=%s,server=on,wait=off" % os.path.join(run_dir, "control.sock"),
        "-device", "virtserialport,chardev=control,name=rig.ctl",
        "-qmp", "unix:%s,server=on,wait=off" % os.path.join(run_dir, "qmp.sock"),
    ]
