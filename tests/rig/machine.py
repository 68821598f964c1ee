"""The QEMU guest: its command line, the monitor (QMP) through which the
FTDI adapter is unplugged and plugged again, and the accelerator probe."""
import json
import os
import socket
import subprocess
import time

FTDI_SERIAL = "RIG0001"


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

    def unplug_ftdi(self):
        self.command("device_del", id="ftdi")
        self.wait_event("DEVICE_DELETED", "ftdi")

    def plug_ftdi(self):
        self.command("device_add", driver="usb-serial", id="ftdi", bus="xhci.0",
                     serial=FTDI_SERIAL, chardev="ftdi-line")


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
        "-chardev", "serial,id=ftdi-line,path=%s" % lines["ftdi"],
        "-device", "usb-serial,id=ftdi,bus=xhci.0,serial=%s,chardev=ftdi-line" % FTDI_SERIAL,
        "-device", "virtio-serial-pci",
        "-chardev", "socket,id=control,path=%s,server=on,wait=off" % os.path.join(run_dir, "control.sock"),
        "-device", "virtserialport,chardev=control,name=rig.ctl",
        "-qmp", "unix:%s,server=on,wait=off" % os.path.join(run_dir, "qmp.sock"),
    ]
