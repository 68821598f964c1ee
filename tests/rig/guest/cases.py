"""Runs the cases in the guest, each on each kind of device it applies to,
and reports every result and figure to the host over the control port.

A case is a function taking (device, figures) decorated with @case; it
raises AssertionError to fail, NotApplicable to skip that device, and
records measurements with figures(name, value). Cases of a group other
than "base" run only when the host asks for that group. A case for the
"machine" kind runs once, on the whole machine: which number reaches which
device (numbering.py)."""
import grp
import json
import os
import re
import signal
import sys
import termios
import time
import traceback

import devices
import numbering  # noqa: F401 (its cases register themselves)
import program
from devices import NotApplicable, wait_for
from opens import Opens
from program import save_screen
from registry import CASES, Current, case, check
# Generous bounds for a TCG guest, where everything runs several times slower.
AT_ONCE = 3.0
BACK_WITHIN = 2.0
CASE_TIMEOUT = 300


class TimedOut(Exception):
    pass


def on_alarm(signum, frame):
    raise TimedOut("the case took over %d s" % CASE_TIMEOUT)


class Host:
    """The control port: one JSON line asked, one JSON line answered."""

    def __init__(self, path="/dev/virtio-ports/rig.ctl"):
        if not wait_for(lambda: os.path.exists(path), 30):
            raise RuntimeError("no control port " + path)
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.out = os.fdopen(fd, "w", buffering=1)
        self.into = os.fdopen(os.dup(fd), "r")

    def call(self, op, **fields):
        self.out.write(json.dumps(dict(fields, op=op)) + "\n")
        answer = json.loads(self.into.readline())
        if not answer.get("ok"):
            raise RuntimeError("host: %s failed: %s" % (op, answer.get("error")))
        return answer


class Running:
    """The program started on a fresh home with COM1 linked to the device,
    showing a reading."""

    def __init__(self, device):
        self.device = device
        self.home = program.fresh_home(device.target())
        self.program = program.Program(self.home)

    def __enter__(self):
        try:
            shown = wait_for(program.shows_reading, 20, step=0.2)
        except BaseException:
            self.program.stop()
            raise
        if not shown:
            seen, alive = program.look(), self.program.alive()
            save_screen(self.device.host, "%s-%s" % (Current.name, self.device.kind))
            self.program.stop()
            raise AssertionError("no reading within 20 s of the start; the screen shows %r, the program %s: %s" % (
                seen, "runs" if alive else "ended", self.program.tail()))
        return self.program

    def __exit__(self, kind, *exc):
        if kind is not None and kind is not NotApplicable:
            save_screen(self.device.host, "%s-%s" % (Current.name, self.device.kind))
        self.program.stop()


def driver_settings(tty):
    """The termios the driver holds for the program, read through a second
    descriptor (root passes the exclusive flag). Opening raises DTR and
    RTS, so a case reads this last."""
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        iflag, _, cflag, _, _, ospeed, _ = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    speeds = {termios.B38400: 38400, termios.B57600: 57600, termios.B115200: 115200}
    return {"baud": speeds.get(ospeed, ospeed), "csize": sizes[cflag & termios.CSIZE],
            "parity": bool(cflag & termios.PARENB), "stop": 2 if cflag & termios.CSTOPB else 1,
            "rtscts": bool(cflag & termios.CRTSCTS), "xonxoff": bool(iflag & (termios.IXON | termios.IXOFF))}


def polled_within(device, seconds):
    before = device.queries()
    return wait_for(lambda: device.queries() > before, seconds, step=0.1)


def released(prog):
    """Nothing of the device held: no tty descriptor, no lock file."""
    return not prog.tty_fds() and not prog.locks()


@case("polls and shows the reading")
def polls(device, figures):
    with Running(device) as prog:
        before = device.queries()
        noise = device.mismatched()
        time.sleep(5)
        check(device.mismatched() == noise, "queries at a rate the thermometer was not at: it answered noise")
        rate = (device.queries() - before) / 5
        figures("queries per second", round(rate, 2))
        check(0.5 <= rate <= 1.5, "%.2f queries a second" % rate)
        check(prog.locks(), "no lock file while the port is open")


@case("line settings 8N1, no flow control, DTR and RTS off")
def line_settings(device, figures):
    with Running(device):
        line = device.line()
        figures("baud seen", line["baud"])
        check(line["baud"] == 115200, "the thermometer's side is at %s baud" % line["baud"])
        if "csize" in line:
            check((line["csize"], line["parity"], line["stop"]) == (8, False, 1),
                  "line is %r" % line)
        if isinstance(device, devices.Uart):
            lines = device.modem_lines()
            figures("RTS/DTR on", ", ".join(sorted(lines)) or "none")
            check(not lines, "the driver holds %s on" % ", ".join(sorted(lines)))
        held = driver_settings(device.tty())
        figures("driver holds", held)
        check(held == {"baud": 115200, "csize": 8, "parity": False, "stop": 1, "rtscts": False, "xonxoff": False},
              "the driver holds %r" % held)


@case("unplug shows Wait and releases; replug brings the reading back")
def unplug_replug(device, figures):
    if not device.pluggable:
        raise NotApplicable("fixed UART")
    with Running(device) as prog:
        device.unplug()
        start = time.monotonic()
        check(wait_for(program.shows_wait, AT_ONCE, step=0.1), "no Wait %g s after the unplug" % AT_ONCE)
        figures("Wait after s", round(time.monotonic() - start, 2))
        check(wait_for(lambda: released(prog), AT_ONCE), "still held: %r %r" % (prog.tty_fds(), prog.locks()))
        start = time.monotonic()
        device.plug()
        shown = wait_for(program.shows_reading, 10, step=0.1)
        took = time.monotonic() - start
        figures("reconnect s", round(took, 2))
        check(shown and took <= BACK_WITHIN + 1.0, "reading back after %.2f s" % took)


@case("ten unplug cycles leave no descriptor or lock behind")
def ten_cycles(device, figures):
    if not device.pluggable:
        raise NotApplicable("fixed UART")
    with Running(device) as prog:
        before = len(prog.fds())
        times = []
        for cycle in range(10):
            device.unplug()
            check(wait_for(lambda: released(prog), AT_ONCE), "cycle %d: still held" % cycle)
            start = time.monotonic()
            device.plug()
            check(polled_within(device, 10), "cycle %d: no poll after the replug" % cycle)
            times.append(time.monotonic() - start)
        check(wait_for(program.shows_reading, 5, step=0.2), "no reading after ten cycles")
        after = len(prog.fds())
        figures("descriptors before", before)
        figures("descriptors after ten cycles", after)
        figures("first poll after replug s (max)", round(max(times), 2))
        check(after <= before, "descriptors grew from %d to %d" % (before, after))
        check(len(prog.locks()) == 1, "lock files %r" % prog.locks())


@case("a replug 55 ms after the unplug is followed through the by-id link", kinds=("ftdi",))
def fast_replug(device, figures):
    # Once as it comes, once with the old node held open elsewhere, so the
    # adapter surely comes back under a new name.
    for held in (False, True):
        with Running(device) as prog:
            old = device.tty()
            holder = os.open(old, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK) if held else None
            try:
                start = time.monotonic()
                device.replug(0.055)
                queries = device.queries()

                def back():
                    tty = device.tty()
                    return (tty and prog.tty_fds() == [tty] and device.queries() > queries
                            and program.shows_reading() and tty)

                tty = wait_for(back, 10, step=0.1)
                took = time.monotonic() - start
            finally:
                if holder is not None:
                    os.close(holder)
            how = " (old node held)" if held else ""
            figures("came back as" + how, "%s (was %s)" % (device.tty(), old))
            figures("reconnect s" + how, round(took, 2))
            check(tty and took <= BACK_WITHIN + 1.0, "reading back after %.2f s on %s, holding %r%s" % (
                took, device.tty(), prog.tty_fds(), how))
            if held:
                check(tty != old, "came back as the held %s" % old)


@case("a second instance says Port is open and the first keeps polling")
def second_instance(device, figures):
    with Running(device) as first:
        second = program.Program(first.home, log="/tmp/caldora-second.log")
        try:
            check(wait_for(lambda: second.windows("Error!"), 20, step=0.3), "no Port is open box")
            check(polled_within(device, 3), "the first stopped polling")
        finally:
            second.stop()
        # The second's windows open over the first's: its reading is looked at once they are
        # gone, at once, before three silent polls could have brought back Wait.
        check(wait_for(program.shows_reading, 1, step=0.1), "the first no longer shows a reading")


@case("cat as a member of dialout is refused while the port is held")
def cat_refused(device, figures):
    with Running(device):
        cat = program.as_user(["timeout", "3", "cat", device.tty()], "/tmp",
                              stdout=program.subprocess.DEVNULL, stderr=program.subprocess.PIPE)
        _, err = cat.communicate(10)
        check(cat.returncode not in (0, 124), "cat got in (status %d)" % cat.returncode)
        figures("cat says", err.decode().strip().split(": ")[-1])


@case("rate change through the dialog reaches the line")
def rate_change(device, figures):
    with Running(device) as prog:
        for rate, key in ((57600, "Up"), (115200, "Down")):
            prog.keys("Caldora", "alt+o", "s")
            check(wait_for(lambda: prog.windows("Serial Port"), 10, step=0.3), "no Serial Port dialog")
            prog.keys("Serial Port", "Tab", "Tab", key, "Tab", "Return")
            check(wait_for(lambda: not prog.windows("Serial Port"), 10, step=0.3), "the dialog stayed")
            seen = wait_for(lambda: device.line()["baud"] == rate and device.line(), 10, step=0.2)
            figures("baud seen after choosing %d" % rate, (seen or device.line())["baud"])
            check(seen, "the line did not go to %d%s" % (
                rate, "; the gadget's thermometer got %r" % device.log_tail() if hasattr(device, "log_tail") else ""))
            check(polled_within(device, 5), "polling stopped at %d" % rate)
            check(wait_for(program.shows_reading, 5, step=0.2), "no reading at %d" % rate)


def numbered_ports(home):
    """COMn links the program made itself, by name."""
    ports = os.path.join(home, ".config", "caldora", "ports")
    return {name: os.readlink(os.path.join(ports, name)) for name in sorted(os.listdir(ports))
            if os.path.islink(os.path.join(ports, name))}


def numbers_reaching(device, links):
    """The numbers whose links reach the device's node: by-id, by-path or the node itself."""
    ports = os.path.join(program.pwd.getpwnam(program.USER).pw_dir, ".config", "caldora", "ports")
    return [name for name, target in links.items()
            if device.tty() and os.path.realpath(os.path.join(ports, target)) == device.tty()]


class FreshStart(Running):
    """The program on a home with nothing made by hand."""

    def __init__(self, device):
        self.device = device
        self.home = program.fresh_home(None)
        self.program = program.Program(self.home)


@case("a plugged adapter gets a COM number and shows the reading unaided",
      kinds=("ftdi", "cdc-acm"))
def numbered_unaided(device, figures):
    with FreshStart(device) as prog:
        links = numbered_ports(prog.home)
        figures("links made", links)
        check(numbers_reaching(device, links), "no COMn links to %s: %r" % (device.tty(), links))


@case("the COM number stays across a replug and a restart", kinds=("ftdi", "cdc-acm"))
def number_kept(device, figures):
    # Every adapter of the guest is plugged, so this one need not be COM1: its number is
    # followed, and the reading shown is whichever COM1's.
    with FreshStart(device) as prog:
        links = numbered_ports(prog.home)
        mine = numbers_reaching(device, links)
        figures("its number", mine)
        check(mine, "no number for %s: %r" % (device.tty(), links))
        device.unplug()
        time.sleep(2)
        device.plug()
        time.sleep(2)
        check(numbered_ports(prog.home) == links, "links changed: %r to %r" % (links, numbered_ports(prog.home)))
        prog.stop()
        again = program.Program(prog.home)
        try:
            check(wait_for(program.shows_reading, 20, step=0.2), "no reading after the restart")
            check(numbered_ports(prog.home) == links, "links changed on restart: %r" % numbered_ports(prog.home))
        finally:
            again.stop()


def getty_on(tty):
    """agetty as a serial console has it: the line becomes root's, mode 0620."""
    return program.subprocess.Popen(["setsid", "agetty", "-L", "115200", os.path.basename(tty), "vt100"],
                                    stdout=program.subprocess.DEVNULL, stderr=program.subprocess.DEVNULL)


def login_on(tty):
    """The user's own session on the line, as after logging in there: the line
    is its controlling terminal and stays open to the user."""
    line = os.open(tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return program.as_user(["setsid", "--ctty", "sleep", "600"], "/", stdin=line,
                               stdout=program.subprocess.DEVNULL, stderr=program.subprocess.DEVNULL)
    finally:
        os.close(line)


@case("a getty's or a login's serial line is never opened", kinds=("16550",))
def terminal_refused(device, figures):
    # The login first: the getty leaves the line closed to the user.
    for holder in (login_on, getty_on):
        held = holder(device.tty())
        try:
            time.sleep(2)
            check(held.poll() is None, "no %s on %s" % (holder.__name__, device.tty()))
            # Nothing linked: COM2 is ttyS1 by its place on the board.
            home = program.fresh_home(None)
            program.choose_port(home, 2)
            before = device.queries()
            with Opens([device.tty()]) as opens:
                prog = program.Program(home)
                try:
                    time.sleep(8)
                    figures("opens (%s)" % holder.__name__, opens.seen()[device.tty()])
                    figures("Port is open box (%s)" % holder.__name__, bool(prog.windows("Error!")))
                    check(not opens.seen()[device.tty()], "the program opened the line of %s" % holder.__name__)
                    check(device.queries() == before, "the program polled the line of %s" % holder.__name__)
                    check(not program.shows_reading(), "the program shows a reading from the line of %s" % (
                        holder.__name__))
                    check(held.poll() is None, "%s lost its line" % holder.__name__)
                finally:
                    prog.stop()
        finally:
            held.terminate()
            held.wait(10)
    # As udev made it, for the cases after this one.
    os.chown(device.tty(), 0, grp.getgrnam("dialout").gr_gid)
    os.chmod(device.tty(), 0o660)


def main():
    with open(sys.argv[1]) as f:
        args = json.load(f)
    groups, only = set(args["groups"]), args.get("only")
    signal.signal(signal.SIGALRM, on_alarm)
    host = Host()
    here = os.path.dirname(os.path.abspath(__file__))
    display = program.start_display()
    kinds = [devices.Uart(host), devices.Ftdi(host), devices.Acm(host, os.path.join(here, "..", "thermosim"))]
    kinds.append(devices.Machine(host, kinds + [devices.Plain(host, "plain-a", "2"), devices.Plain(host, "plain-b", "3")]))
    program.start_session_bus(program.USER)
    usable = []
    for device in kinds:
        try:
            device.setup()
            usable.append(device)
        except Exception as error:
            host.call("result", case="set-up", kind=device.kind, status="FAIL", detail=str(error))
    for name, group, kinds_of, function in CASES:
        if group not in groups or (only and not re.search(only, name)):
            continue
        for device in usable:
            if (kinds_of and device.kind not in kinds_of) or (not kinds_of and device.kind == "machine"):
                continue
            figures = lambda key, value: host.call("figure", case=function.__name__, kind=device.kind,
                                                   name=key, value=value)
            started = time.monotonic()
            print("rig: %s [%s]" % (name, device.kind), flush=True)
            Current.name = function.__name__
            signal.alarm(CASE_TIMEOUT)
            try:
                function(device, figures)
                status, detail = "PASS", ""
            except NotApplicable as why:
                status, detail = "SKIP", str(why)
            except AssertionError as why:
                status, detail = "FAIL", str(why)
            except Exception:
                traceback.print_exc()
                status, detail = "FAIL", traceback.format_exc().strip().splitlines()[-1]
            finally:
                signal.alarm(0)
            host.call("result", case=name, kind=device.kind, status=status, detail=detail,
                      seconds=round(time.monotonic() - started, 1))
    display.terminate()
    host.call("done")


if __name__ == "__main__":
    main()
