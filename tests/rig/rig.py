#!/usr/bin/env python3
"""Tests the installed program on real kernel serial drivers in a QEMU guest:
a 16550 UART, an FTDI USB adapter and a CDC-ACM gadget, and two FTDI
adapters with no serial number that the cases on the whole machine plug.
The host plays the thermometer (thermosim) behind the emulated UART and
FTDI chips; the guest plays it on the gadget's own port. The guest runs
the cases and asks the host over a control port for what only the host can
do (unplug and plug a USB adapter, read the line settings QEMU mirrors onto
the host's pty).

Needs root (debootstrap, chroot, mounts); exits 77 without it.
Usage: rig.py --source DIR --build DIR [--deb FILE] [--groups base,auto]
"""
import argparse
import base64
import fcntl
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The source tree stays as it is: no byte-code beside the scripts.
sys.dont_write_bytecode = True

import image  # noqa: E402
import machine  # noqa: E402
import picture  # noqa: E402

HOST_TOOLS = {"qemu-system-x86_64": "qemu-system-x86", "debootstrap": "debootstrap",
              "mkfs.ext4": "e2fsprogs", "cpio": "cpio", "g++": "g++"}
SPEEDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
          if name.startswith("B") and name[1:].isdigit()}
# However the guest fares, the run ends: booting plus every case, and a
# silence longer than the guest's own limit on one case.
GUEST_TIMEOUT = 1800
SILENCE = 400


def log(message):
    print("rig: " + message, flush=True)


def install_host_tools():
    missing = sorted({package for tool, package in HOST_TOOLS.items() if not shutil.which(tool)})
    if missing:
        log("installing " + " ".join(missing))
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "update", "-qq"], check=True, env=env)
        subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *missing],
                       check=True, env=env)


def plain_thermosim(source, cache):
    """A thermosim without sanitizers, so it runs in the guest as well."""
    sources = sorted(glob.glob(os.path.join(source, "tools/thermosim/*.cpp")))
    binary = os.path.join(cache, "thermosim")
    newest = max(os.path.getmtime(f) for f in sources + glob.glob(os.path.join(source, "tools/thermosim/*.h")))
    if not os.path.exists(binary) or os.path.getmtime(binary) < newest:
        subprocess.run(["g++", "-std=c++20", "-O1", "-o", binary, *sources], check=True)
    return binary


class Thermometer:
    """A host thermosim on a pty QEMU opens as the chip's line."""

    def __init__(self, binary, run_dir, kind):
        self.log = os.path.join(run_dir, kind + ".log")
        self.proc = subprocess.Popen([binary, "--ports", os.path.join(run_dir, "ports"), "--name", kind,
                                      "--log", self.log], stdout=subprocess.PIPE)
        ready = self.proc.stdout.readline().decode()
        if not ready.startswith("ready "):
            raise RuntimeError("thermosim did not start for " + kind)
        self.slave = ready.split(" ", 1)[1].strip()

    def queries(self):
        with open(self.log) as f:
            return sum(1 for line in f if " rx 74 " in line)

    def mismatched(self):
        """Queries sent at a rate the thermometer was not at: it answered noise."""
        with open(self.log) as f:
            return sum(1 for line in f if " rx 74 " in line and line.split()[3][5:] != line.split()[4][4:])

    def line(self):
        fd = os.open(self.slave, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
        return {"baud": SPEEDS.get(ospeed, 0), "csize": sizes[cflag & termios.CSIZE],
                "parity": bool(cflag & termios.PARENB), "stop": 2 if cflag & termios.CSTOPB else 1}

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class Session:
    """Serves the guest's requests until it says it is done."""

    def __init__(self, control, monitor, thermometers, run_dir):
        self.run_dir = run_dir
        self.control = control
        self.monitor = monitor
        self.thermometers = thermometers
        self.results = []
        self.figures = []

    def serve(self, deadline):
        self.control.settimeout(SILENCE)
        reader = self.control.makefile("r")
        writer = self.control.makefile("w")
        while time.monotonic() < deadline:
            try:
                line = reader.readline()
            except OSError:
                return False
            if not line:
                return False
            request = json.loads(line)
            try:
                answer = self.handle(request)
                answer["ok"] = True
            except Exception as error:
                answer = {"ok": False, "error": str(error)}
            writer.write(json.dumps(answer) + "\n")
            writer.flush()
            if request["op"] == "done":
                return True
        return False

    def handle(self, request):
        op = request["op"]
        if op == "queries":
            thermometer = self.thermometers[request["dev"]]
            return {"count": thermometer.queries(), "mismatched": thermometer.mismatched()}
        if op == "line":
            return self.thermometers[request["dev"]].line()
        if op == "unplug":
            self.monitor.unplug(request["dev"])
            return {}
        if op == "plug":
            self.monitor.plug(request["dev"])
            return {}
        if op == "replug":
            self.monitor.unplug(request["dev"])
            time.sleep(request["gap"])
            self.monitor.plug(request["dev"])
            return {}
        if op == "figure":
            self.figures.append(request)
            log("  %-8s %s: %s" % (request["kind"], request["name"], request["value"]))
            return {}
        if op == "result":
            self.results.append(request)
            took = " (%s s)" % request["seconds"] if "seconds" in request else ""
            detail = ": " + request["detail"] if request["detail"] else ""
            log("%s [%s] %s%s%s" % (request["status"], request["kind"], request["case"], took, detail))
            return {}
        if op == "screen":
            path = os.path.join(self.run_dir, request["name"] + ".png")
            picture.save_png(base64.b64decode(request["xwd"]), path)
            log("  screen kept in " + path)
            return {}
        if op == "done":
            return {}
        raise RuntimeError("unknown request " + op)


def connect(path, qemu, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and qemu.poll() is None:
        try:
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(path)
            return sock
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("QEMU did not open " + path)


def make_payload(run_dir, deb, thermosim, groups, only):
    payload = os.path.join(run_dir, "payload")
    shutil.copytree(os.path.join(HERE, "guest"), os.path.join(payload, "guest"))
    shutil.copy(deb, os.path.join(payload, "caldora.deb"))
    shutil.copy(thermosim, os.path.join(payload, "thermosim"))
    with open(os.path.join(payload, "args"), "w") as f:
        json.dump({"groups": groups.split(","), "only": only}, f)
    return payload


def summary(session):
    by_kind = {}
    for figure in session.figures:
        if figure["name"].startswith(("reconnect", "Wait after", "descriptors", "baud seen", "first poll")):
            by_kind.setdefault(figure["kind"], []).append("%s: %s %s" % (
                figure["case"], figure["name"], figure["value"]))
    for kind, items in by_kind.items():
        log("figures %s: %s" % (kind, "; ".join(items)))
    failed = [r for r in session.results if r["status"] == "FAIL"]
    passed = sum(1 for r in session.results if r["status"] == "PASS")
    log("%d passed, %d failed, %d skipped" % (passed, len(failed), len(session.results) - passed - len(failed)))
    return not failed and passed > 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(HERE)))
    parser.add_argument("--build", default=None)
    parser.add_argument("--deb", default=None)
    parser.add_argument("--groups", default=os.environ.get("CALDORA_RIG_GROUPS", "base"))
    parser.add_argument("--only", default=None, help="run only the cases whose name this regular expression finds")
    parser.add_argument("--cpus", type=int, default=2)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("rig: skipped, needs root (debootstrap, chroot, mounts)")
        return 77
    build = args.build or os.path.join(args.source, "build-test")
    debs = [args.deb] if args.deb else sorted(glob.glob(os.path.join(args.source, "build-package", "caldora_*.deb")))
    if not debs or not os.path.isfile(debs[-1]):
        print("rig: no package %s; make it with scripts/package.sh" % (args.deb or "build-package/caldora_*.deb"))
        return 1
    deb = debs[-1]
    started = time.monotonic()
    install_host_tools()
    cache = os.path.join(build, "rig")
    os.makedirs(cache, exist_ok=True)
    # One run at a time per build folder: they share the cache and run folder.
    lock = open(os.path.join(cache, "lock"), "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("rig: another run holds " + cache)
        return 1
    thermosim = plain_thermosim(args.source, cache)
    guest = image.Image(cache, deb)
    guest.make()
    log("image ready after %.0f s" % (time.monotonic() - started))

    run_dir = os.path.join(cache, "run")
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(run_dir)
    payload = make_payload(run_dir, deb, thermosim, args.groups, args.only)
    kvm = machine.kvm_works(guest)
    log("accelerator: " + ("kvm" if kvm else "tcg"))
    thermometers = {kind: Thermometer(thermosim, run_dir, kind) for kind in ("16550", "ftdi", "plain-a", "plain-b")}
    lines = {kind: t.slave for kind, t in thermometers.items()}
    qemu = subprocess.Popen(machine.command_line(guest, run_dir, payload, lines, kvm, args.cpus),
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(run_dir, "qemu.log"), "w"))
    # A stop (ctest's timeout, Ctrl-C) ends the guest and thermometers too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ok = done = False
    try:
        control = connect(os.path.join(run_dir, "control.sock"), qemu)
        monitor = machine.Monitor(os.path.join(run_dir, "qmp.sock"))
        session = Session(control, monitor, thermometers, run_dir)
        booted = time.monotonic()
        done = session.serve(time.monotonic() + GUEST_TIMEOUT)
        if not session.results and not done:
            print("rig: the guest did not boot or never reached its cases; see " +
                  os.path.join(run_dir, "console.log"))
        elif not done:
            print("rig: the guest stopped before its cases ended; see " + os.path.join(run_dir, "console.log"))
        else:
            log("cases took %.0f s" % (time.monotonic() - booted))
            ok = summary(session)
    except RuntimeError as error:
        print("rig: %s; see %s" % (error, os.path.join(run_dir, "qemu.log")))
    finally:
        # A guest that finished powers itself off; any other is stopped.
        if done:
            try:
                qemu.wait(30)
            except subprocess.TimeoutExpired:
                pass
        qemu.kill()
        qemu.wait()
        for thermometer in thermometers.values():
            thermometer.stop()
    log("whole run %.0f s" % (time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
