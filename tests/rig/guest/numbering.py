"""Cases on the whole machine, as a user meets it on a fresh home: which COM
number reaches which device, what the Serial Port dialog says of each, and
the ports the program must never open. Nothing is linked by hand unless
the case is about a user's own link."""
import glob
import os
import re
import subprocess
import time

import program
from devices import stable_links, udev_property, wait_for
from opens import Opens
from registry import Current, case, check

NUMBERS = ["COM%d" % n for n in range(1, 9)]
# The board's 16550 is ttyS1, so COM2; the console's ttyS0 gives no number.
BOARD = "COM2"
DASH = "[\u2014\x97-]"
BY_ID = "/dev/serial/by-id/"
BY_PATH = "/dev/serial/by-path/"


def links(home):
    """{COMn: the link's text} as the ports folder holds them."""
    folder = program.ports_folder(home)
    if not os.path.isdir(folder):
        return {}
    return {name: os.readlink(os.path.join(folder, name)) for name in sorted(os.listdir(folder))
            if os.path.islink(os.path.join(folder, name))}


def reached(machine, home):
    """{COMn: the kind of device its link reaches now} (the node when no case device is there)."""
    found = {}
    for name, text in links(home).items():
        node = os.path.realpath(os.path.join(program.ports_folder(home), text))
        found[name] = machine.who(node) if os.path.exists(node) else None
    return found


def numbers_of(machine, home, kind):
    return [name for name, who in reached(machine, home).items() if who == kind]


class Started:
    """The program on a home as the case left it; the screen is kept when the case fails."""

    def __init__(self, machine, home, user=program.USER, log="/tmp/caldora.log"):
        self.machine = machine
        self.home = home
        self.user = user
        self.log = log

    def __enter__(self):
        self.program = program.Program(self.home, self.log, self.user)
        # A port that does not open shows its box before the main window.
        up = wait_for(lambda: self.program.windows("Caldora") or self.program.windows("Error!")
                      or not self.program.alive(), 30, step=0.2)
        if not up or not self.program.alive():
            self.program.stop()
            raise AssertionError("no main window: %s" % self.program.tail())
        return self.program

    def __exit__(self, kind, *exc):
        if kind is not None:
            program.save_screen(self.machine.host, "%s-machine" % Current.name)
        self.program.stop()


def numbered(machine, home, expected, timeout=20):
    """Waits until expected adapters all have a number; gives {COMn: kind}."""
    wait_for(lambda: all(numbers_of(machine, home, kind) for kind in expected), timeout, step=0.3)
    time.sleep(1)
    return reached(machine, home)


def queries_rise(device, seconds=10):
    before = device.queries()
    return wait_for(lambda: device.queries() > before, seconds, step=0.2)


@case("adapters get the lowest free numbers beside the board's UART; the console none", kinds=("machine",))
def lowest_free(machine, figures):
    home = program.fresh_home(None)
    with Started(machine, home):
        table = numbered(machine, home, ("ftdi", "cdc-acm"))
        figures("numbers", table)
        figures("links", links(home))
        check(sorted(table) == ["COM1", "COM3"],
              "the two adapters should have COM1 and COM3 (COM2 is ttyS1's, ttyS0 is the console): %r" % table)
        check(sorted(table.values()) == ["cdc-acm", "ftdi"], "each adapter one number: %r" % table)
        ftdi = numbers_of(machine, home, "ftdi")[0]
        check(links(home)[ftdi].startswith(BY_ID),
              "the FTDI adapter gives a serial number, so its link should be by-id: %r" % links(home)[ftdi])
        # COM1, the default, is polled: whichever adapter it reaches answers.
        check(queries_rise(machine[table["COM1"]]), "COM1's %s is not polled" % table["COM1"])
        check(wait_for(program.shows_reading, 10, step=0.2), "no reading")


@case("a second adapter plugged while running gets the next free number", kinds=("machine",))
def plugged_later(machine, figures):
    home = program.fresh_home(None)
    plain = machine["plain-a"]
    with Started(machine, home) as prog:
        before = numbered(machine, home, ("ftdi", "cdc-acm"))
        plain.plug()
        try:
            prog.open_dialog()
            table = numbered(machine, home, ("plain-a",), timeout=10)
            said = prog.descriptions()
            prog.close_dialog()
            figures("numbers", table)
            taken = set(before) | {BOARD}
            expected = min(name for name in NUMBERS if name not in taken)
            figures("its description", said.get(expected))
            check((said.get(expected) or "").startswith(os.path.basename(plain.tty()) + " "),
                  "the open dialog describes %s as %r, not as %s" % (expected, said.get(expected), plain.tty()))
            # As the dialog shows it open, before OK reopens the port and looks again.
            check([name for name, who in table.items() if who == "plain-a"] == [expected],
                  "the adapter plugged later should have %s: %r (before it: %r)" % (expected, table, before))
            check({name: who for name, who in table.items() if name in before} == before,
                  "the numbers given before changed: %r to %r" % (before, table))
        finally:
            plain.unplug()


@case("two adapters with no serial number keep a number each, by socket, across replugs", kinds=("machine",))
def no_serial_twins(machine, figures):
    home = program.fresh_home(None)
    a, b = machine["plain-a"], machine["plain-b"]
    a.plug()
    b.plug()
    try:
        serials = [udev_property(adapter.tty(), "ID_SERIAL_SHORT") for adapter in (a, b)]
        check(not any(serials), "the adapters give serial numbers %r: QEMU's serial= did not clear them" % serials)
        shared = sorted(set(stable_links(a.tty())) & set(stable_links(b.tty())))
        figures("names udev gives both", shared)
        with Started(machine, home) as prog:
            first = numbered(machine, home, ("plain-a", "plain-b"))
            prog.open_dialog()
            said = prog.descriptions()
            prog.close_dialog()
        made = links(home)
        figures("numbers", first)
        figures("links", made)
        figures("descriptions", said)
        check(len(numbers_of(machine, home, "plain-a")) == 1 and len(numbers_of(machine, home, "plain-b")) == 1,
              "each adapter should have one number: %r" % first)
        for adapter in (a, b):
            name = numbers_of(machine, home, adapter.kind)[0]
            check(re.fullmatch(r"%s %s .*USB socket %s" % (os.path.basename(adapter.tty()), DASH, adapter.socket),
                               said.get(name) or ""),
                  "%s (%s, socket %s) is described as %r" % (name, adapter.kind, adapter.socket, said.get(name)))
        for kind in ("plain-a", "plain-b"):
            text = links(home)[numbers_of(machine, home, kind)[0]]
            check(text.startswith(BY_PATH), "%s, with no serial number, is linked by %s, not by-path" % (kind, text))
        check(not [t for t in links(home).values() if t in shared], "a link uses a name both share: %r" % shared)
        mine = numbers_of(machine, home, "plain-a")[0]
        # Plugged again the other way round, so the kernel gives each the other's ttyUSB name.
        a.unplug()
        b.unplug()
        b.plug()
        a.plug()
        check(reached(machine, home) == first, "after the replugs: %r, before %r" % (reached(machine, home), first))
        # The number reaches the adapter in its socket: its thermometer, not the twin's, is polled.
        program.choose_port(home, int(mine[3:]))
        with Started(machine, home):
            check(queries_rise(a), "%s does not reach plain-a's thermometer" % mine)
            quiet = b.queries()
            time.sleep(3)
            check(b.queries() == quiet, "plain-b was polled on %s" % mine)
            check(links(home) == made, "links changed after the replugs: %r to %r" % (made, links(home)))
    finally:
        for adapter in (a, b):
            if adapter.tty():
                adapter.unplug()


@case("the FTDI adapter keeps its number in another socket", kinds=("machine",))
def other_socket(machine, figures):
    home = program.fresh_home(None)
    ftdi = machine["ftdi"]
    with Started(machine, home):
        mine = numbered(machine, home, ("ftdi",))
    number = numbers_of(machine, home, "ftdi")
    ftdi.unplug()
    try:
        machine.host.call("plug", dev="ftdi-moved")
        check(wait_for(ftdi.tty, 10), "the FTDI adapter did not come back in socket 4")
        machine.settle()
        program.choose_port(home, int(number[0][3:]))
        with Started(machine, home):
            check(queries_rise(ftdi), "%s does not reach the FTDI adapter in its new socket" % number[0])
            now = reached(machine, home)
        figures("numbers", now)
        check(now == mine, "numbers changed with the socket: %r to %r" % (mine, now))
    finally:
        ftdi.unplug()
        ftdi.plug()
        wait_for(ftdi.tty, 10)
        machine.settle()


def watched_serial_nodes():
    return sorted(glob.glob("/dev/ttyS[0-9]*"))


@case("the kernel's console is never opened nor numbered", kinds=("machine",))
def console_alone(machine, figures):
    # With no adapter plugged COM1 is free, and nothing may take it.
    home = program.fresh_home(None)
    ftdi, acm = machine["ftdi"], machine["cdc-acm"]
    ftdi.unplug()
    acm.unplug()
    try:
        with Opens(watched_serial_nodes()) as opens, Started(machine, home) as prog:
            time.sleep(3)
            prog.open_dialog()
            descriptions = prog.descriptions()
            prog.close_dialog()
            time.sleep(3)
            figures("opened", opens.opened() or "nothing")
            figures("COM1", descriptions.get("COM1"))
            check(not opens.opened(), "serial nodes opened: %r" % opens.opened())
            check(links(home) == {}, "links made with no adapter plugged: %r" % links(home))
            check(descriptions.get("COM1") == "no device", "COM1 is described as %r" % descriptions.get("COM1"))
    finally:
        acm.plug()
        ftdi.plug()
        wait_for(ftdi.tty, 10)
        machine.settle()


@case("a port whose lock file names a live process is never opened", kinds=("machine",))
def locked_never_opened(machine, figures):
    ftdi = machine["ftdi"]
    node = ftdi.tty()
    home = program.fresh_home(ftdi.target())
    holder = subprocess.Popen(["sleep", "600"])
    lock = "/run/lock/LCK.." + os.path.basename(node)
    with open(lock, "w") as f:
        f.write("%10d\n" % holder.pid)
    try:
        with Opens([node]) as opens, Started(machine, home) as prog:
            boxed = wait_for(lambda: prog.windows("Error!"), 20, step=0.3)
            time.sleep(4)
            figures("Port is open box", bool(boxed))
            figures("opens while locked", opens.seen()[node])
            check(opens.seen()[node] == 0, "%s opened %d times while another process held its lock" % (
                node, opens.seen()[node]))
            check(boxed, "no Port is open box")
            # Its owner gone, the lock is stale: the port opens, so the watch sees opens.
            prog.keys("Error!", "Return")
            holder.kill()
            holder.wait()
            check(wait_for(lambda: opens.seen()[node], 10), "no open after the lock's owner died")
            check(queries_rise(ftdi), "no poll after the lock's owner died")
    finally:
        if holder.poll() is None:
            holder.kill()
            holder.wait()
        if os.path.exists(lock) and open(lock).read().strip() == str(holder.pid):
            os.unlink(lock)


@case("a user's own link stays and is what the program opens", kinds=("machine",))
def own_link_stays(machine, figures):
    # By lowest free number the gadget (ttyACM0) would be COM1: the user gives COM1 the FTDI
    # adapter, by its by-id name as the README says, or by its kernel name.
    ftdi = machine["ftdi"]
    for how, target in (("by-id", ftdi.target()), ("kernel name", ftdi.tty())):
        home = program.fresh_home(target)
        own = links(home)
        with Started(machine, home):
            table = numbered(machine, home, ("cdc-acm",))
            figures("numbers (%s)" % how, table)
            check(links(home)["COM1"] == own["COM1"], "COM1 changed to %r" % links(home)["COM1"])
            check(numbers_of(machine, home, "ftdi") == ["COM1"], "linked by %s, the FTDI adapter has %r" % (
                how, numbers_of(machine, home, "ftdi")))
            check(numbers_of(machine, home, "cdc-acm") == ["COM3"], "the gadget has %r, not COM3" % numbers_of(
                machine, home, "cdc-acm"))
            check(queries_rise(ftdi), "COM1, linked by %s, does not reach the FTDI adapter" % how)


@case("with all eight numbers taken a new adapter gets none until one is freed", kinds=("machine",))
def all_taken(machine, figures):
    home = program.fresh_home(None)
    folder = program.ports_folder(home)
    for name in NUMBERS:
        if name != BOARD:
            os.symlink(BY_ID + "usb-Gone_Adapter_%s-if00-port0" % name, os.path.join(folder, name))
    os.system("chown -h %s: %s/*" % (program.USER, folder))
    own = links(home)
    with Started(machine, home) as prog:
        time.sleep(3)
        prog.open_dialog()
        prog.close_dialog()
        check(links(home) == own, "links changed with all numbers taken: %r" % links(home))
        check(sorted(os.listdir(folder)) == sorted(own), "files added: %r" % os.listdir(folder))
        os.unlink(os.path.join(folder, "COM5"))
        prog.open_dialog()
        prog.close_dialog()
        table = reached(machine, home)
        figures("numbers after COM5 was freed", table)
        check(table.get("COM5") in ("ftdi", "cdc-acm"), "COM5, freed, went to %r" % table.get("COM5"))


@case("the dialog tells each number's device; an unplugged adapter's is not plugged in", kinds=("machine",))
def dialog_descriptions(machine, figures):
    home = program.fresh_home(None)
    ftdi = machine["ftdi"]
    with Started(machine, home) as prog:
        table = numbered(machine, home, ("ftdi", "cdc-acm"))
        gadget = numbers_of(machine, home, "cdc-acm")[0]
        ftdi_number = numbers_of(machine, home, "ftdi")[0]
        acm_node = machine["cdc-acm"].tty()
        ftdi.unplug()
        try:
            prog.open_dialog()
            said = prog.descriptions()
            prog.close_dialog()
        finally:
            ftdi.plug()
            wait_for(ftdi.tty, 10)
            machine.settle()
        figures("descriptions", said)
        expected = {BOARD: r"ttyS1 %s serial port on the board" % DASH,
                    gadget: r"%s %s .*Gadget.*" % (os.path.basename(acm_node), DASH),
                    ftdi_number: r".*RIG0001 %s not plugged in" % DASH}
        for name in NUMBERS:
            pattern = expected.get(name, "no device")
            check(re.fullmatch(pattern, said.get(name) or ""), "%s is described as %r, not /%s/ (numbers %r)" % (
                name, said.get(name), pattern, table))


class Outsider:
    """The user outside dialout, with a session bus of its own from its first case on."""
    bus = None

    @classmethod
    def home(cls):
        if cls.bus is None:
            cls.bus = program.start_session_bus(program.OUTSIDER)
        return program.fresh_home(None, program.OUTSIDER)


@case("a user without dialout gets Port is open, and the numbers all the same", kinds=("machine",))
def outsider_refused(machine, figures):
    home = Outsider.home()
    with Started(machine, home, program.OUTSIDER, "/tmp/caldora-visitor.log") as prog:
        table = numbered(machine, home, ("ftdi", "cdc-acm"))
        figures("numbers", table)
        check(sorted(table) == ["COM1", "COM3"], "numbers %r" % table)
        check(wait_for(lambda: prog.windows("Error!"), 20, step=0.3), "no Port is open box")
        device = machine[table["COM1"]]
        before = device.queries()
        time.sleep(4)
        check(device.queries() == before, "COM1's %s was polled by a user outside dialout" % table["COM1"])
        check(prog.alive(), "the program ended: %s" % prog.tail())


@case("a user without dialout is told in the dialog why the port does not open", kinds=("machine",))
def outsider_told(machine, figures):
    home = Outsider.home()
    with Started(machine, home, program.OUTSIDER, "/tmp/caldora-visitor.log") as prog:
        table = numbered(machine, home, ("ftdi", "cdc-acm"))
        check(wait_for(lambda: prog.windows("Error!"), 20, step=0.3), "no Port is open box")
        prog.open_dialog()
        said = prog.descriptions()
        prog.close_dialog()
        figures("descriptions", said)
        for name in table:
            check(re.search(r"may not open.*\bdialout\b", said.get(name) or ""), "%s (%s) is described as %r" % (
                name, table[name], said.get(name)))
