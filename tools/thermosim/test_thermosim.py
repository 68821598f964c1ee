#!/usr/bin/env python3
"""Checks thermosim through the pty it creates, as the program would see it.

Run: THERMOSIM=build/thermosim python3 tools/thermosim/test_thermosim.py
"""
import errno
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import tty
import unittest

BINARY = os.environ.get(
    "THERMOSIM",
    os.path.join(os.path.dirname(__file__), "..", "..", "build", "thermosim"))
READING = re.compile(rb"^\d+\.\d\r\n$")
SPEEDS = {38400: termios.B38400, 57600: termios.B57600, 115200: termios.B115200}


class Simulator:
    """A running thermosim and the port the program would open."""

    def __init__(self, *args, name="COM3", ports=None):
        self.dir = tempfile.TemporaryDirectory()
        self.ports = ports or os.path.join(self.dir.name, "ports")
        self.log = os.path.join(self.dir.name, "log")
        self.link = os.path.join(self.ports, name)
        self.proc = subprocess.Popen(
            [BINARY, "--ports", self.ports, "--name", name, "--log", self.log, *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("ready "):
            raise RuntimeError("no ready line: %r %r" % (line, self.proc.stderr.read()))
        self.slave = line.split(" ", 1)[1].strip()
        self.fd = None

    def open(self, rate=115200):
        self.fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.set_rate(rate)

    def set_rate(self, rate):
        attrs = termios.tcgetattr(self.fd)
        attrs[4] = attrs[5] = SPEEDS[rate]
        termios.tcsetattr(self.fd, termios.TCSANOW, attrs)

    def close(self):
        os.close(self.fd)
        self.fd = None

    def send(self, data):
        os.write(self.fd, data)

    def read(self, wait=0.5, until=None):
        """Reads for up to wait seconds, or until `until` bytes arrived."""
        data = b""
        deadline = time.monotonic() + wait
        while until is None or len(data) < until:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            data += os.read(self.fd, 4096)
        return data

    def ask(self, query=b"t"):
        """Sends the query and returns the whole answer."""
        self.send(query)
        # Returns at the first byte; the limit only stops a wait for none.
        first = self.read(wait=5.0, until=1)
        return first + self.read(wait=0.1)

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_log(self, pattern, wait=10.0):
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            if any(re.search(pattern, l) for l in self.log_lines()):
                return
            time.sleep(0.01)
        raise AssertionError("no log line %r in %r" % (pattern, self.log_lines()))

    def stop(self, sig=signal.SIGTERM):
        if self.fd is not None:
            self.close()
        self.proc.send_signal(sig)
        code = self.proc.wait(timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

    def cleanup(self):
        if self.proc.poll() is None:
            self.stop()
        self.dir.cleanup()


def start(test, *args, **kwargs):
    sim = Simulator(*args, **kwargs)
    test.addCleanup(sim.cleanup)
    return sim


def exclusive(fd):
    TIOCGEXCL = 0x80045440
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0\0\0\0"))[0] != 0


def open_once_shared(path, wait):
    """Opens the tty once its exclusive flag is off, or gives None after wait
    seconds. Root may open a tty whose flag is on, and reads the flag; anyone
    else is refused with EBUSY until the flag goes."""
    deadline = time.monotonic() + wait
    fd = None
    while True:
        try:
            if fd is None:
                fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
            if not exclusive(fd):
                return fd
        except OSError as error:
            if error.errno != errno.EBUSY:
                raise
        if time.monotonic() >= deadline:
            if fd is not None:
                os.close(fd)
            return None
        time.sleep(0.01)


def is_noise(data):
    return data != b"" and all(b & 0x80 for b in data)


class Lifecycle(unittest.TestCase):
    def test_link_points_at_slave_and_goes_on_stop(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                sim = start(self)
                self.assertEqual(os.readlink(sim.link), sim.slave)
                self.assertEqual(sim.stop(sig), 0)
                self.assertFalse(os.path.lexists(sim.link))

    def test_existing_link_is_replaced(self):
        with tempfile.TemporaryDirectory() as ports:
            link = os.path.join(ports, "COM1")
            os.symlink("/nonexistent", link)
            sim = start(self, name="COM1", ports=ports)
            self.assertEqual(os.readlink(link), sim.slave)
            sim.stop()

    def test_link_taken_over_by_another_is_left_alone(self):
        sim = start(self)
        os.unlink(sim.link)
        os.symlink("/elsewhere", sim.link)
        sim.stop()
        self.assertEqual(os.readlink(sim.link), "/elsewhere")

    def test_port_survives_close_and_reopen(self):
        sim = start(self)
        sim.open()
        self.assertRegex(sim.ask(), READING)
        sim.close()
        time.sleep(0.05)
        sim.open()
        self.assertRegex(sim.ask(), READING)
        self.assertIsNone(sim.proc.poll())

    def test_exclusive_flag_left_by_a_dead_program_is_cleared(self):
        sim = start(self)
        sim.open()
        fcntl.ioctl(sim.fd, termios.TIOCEXCL)
        fcntl.flock(sim.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        time.sleep(0.1)
        self.assertTrue(exclusive(sim.fd), "kept while the holder has the port locked")
        sim.close()
        probe = open_once_shared(sim.slave, wait=10)
        self.assertIsNotNone(probe, "the port stays exclusive after its holder is gone")
        os.close(probe)

    def test_bad_options_exit_2(self):
        cases = [
            ["--bogus"],
            ["--ports", "/tmp"],
            ["--ports", "/tmp", "--name", "a/b"],
            ["--ports", "/tmp", "--name", "COM1", "--rate", "1234"],
            ["--ports", "/tmp", "--name", "COM1", "--reply", "x\\q"],
            ["--ports", "/tmp", "--name", "COM1", "--reply", "x", "--silent"],
            ["--ports", "/tmp", "--name", "COM1", "--flood", "0"],
            ["--ports", "/tmp", "--name", "COM1", "--delay", "-1"],
            ["--ports", "/tmp", "--name", "COM1", "--delay"],
        ]
        for args in cases:
            with self.subTest(args=args):
                run = subprocess.run([BINARY, *args], capture_output=True, timeout=5)
                self.assertEqual(run.returncode, 2)
                self.assertTrue(run.stderr)


class Answers(unittest.TestCase):
    def test_answer_per_option(self):
        cases = [
            ([], READING),
            (["--reply", "2\\x003"], re.compile(re.escape(b"2\x003") + b"$")),
            (["--reply", "23.5\\r\\n\\t\\\\"], re.compile(re.escape(b"23.5\r\n\t\\") + b"$")),
            (["--flood", "25"], re.compile(b"^0123456789012345678901234$")),
            (["--step"], re.compile(rb"^23\.6\r\n$")),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                sim = start(self, *args)
                sim.open()
                self.assertRegex(sim.ask(), expected)

    def test_silent_never_answers(self):
        sim = start(self, "--silent")
        sim.open()
        sim.send(b"t")
        self.assertEqual(sim.read(wait=0.3), b"")

    def test_other_bytes_are_ignored(self):
        sim = start(self)
        sim.open()
        sim.send(b"xyz\r\n")
        self.assertEqual(sim.read(wait=0.3), b"")

    def test_delay_holds_the_answer_back(self):
        sim = start(self, "--delay", "400")
        sim.open()
        sim.send(b"t")
        self.assertEqual(sim.read(wait=0.25), b"")
        self.assertRegex(sim.read(wait=5.0, until=6), READING)

    def test_split_sends_two_halves_apart(self):
        sim = start(self, "--reply", "abcdef", "--split", "400")
        sim.open()
        sim.send(b"t")
        # Halves sent together would arrive in one read; a slow machine
        # only delays the first, so its limit is generous.
        self.assertEqual(sim.read(wait=5.0, until=3), b"abc")
        self.assertEqual(sim.read(wait=5.0, until=3), b"def")

    def test_queries_in_one_write_get_answers_in_order(self):
        sim = start(self, "--reply", "abcd", "--split", "50")
        sim.open()
        sim.send(b"tt")
        self.assertEqual(sim.read(wait=5.0, until=8), b"abcdabcd")


class LineRate(unittest.TestCase):
    def test_mismatched_rate_gets_noise(self):
        for own, line in ((115200, 38400), (38400, 115200)):
            with self.subTest(own=own, line=line):
                sim = start(self, "--rate", str(own))
                sim.open(rate=line)
                self.assertTrue(is_noise(sim.ask()))
                sim.set_rate(own)
                self.assertRegex(sim.ask(), READING)

    def test_noise_depends_on_seed_only(self):
        def noise(seed):
            sim = start(self, "--seed", seed)
            sim.open(rate=57600)
            return sim.ask()
        self.assertEqual(noise("7"), noise("7"))
        self.assertNotEqual(noise("7"), noise("8"))

    def test_rate_command_switches_own_rate(self):
        # Bytes in one write and in separate writes, as the parser must
        # join a command split across reads.
        for pieces in ([b"O\x01"], [b"O", b"\x01"]):
            with self.subTest(pieces=pieces):
                sim = start(self)
                sim.open()
                for piece in pieces:
                    sim.send(piece)
                    time.sleep(0.05)
                sim.wait_log(r" switch 57600$")
                self.assertTrue(is_noise(sim.ask()))
                sim.set_rate(57600)
                self.assertRegex(sim.ask(), READING)

    def test_rate_command_at_wrong_rate_is_ignored(self):
        sim = start(self)
        sim.open(rate=38400)
        sim.send(b"O\x00")
        time.sleep(0.1)
        self.assertTrue(is_noise(sim.ask()))
        sim.set_rate(115200)
        self.assertRegex(sim.ask(), READING)
        self.assertFalse(any(" switch " in l for l in sim.log_lines()))

    def test_unknown_rate_code_is_ignored(self):
        sim = start(self)
        sim.open()
        sim.send(b"O\x03")
        self.assertRegex(sim.ask(), READING)
        self.assertFalse(any(" switch " in l for l in sim.log_lines()))


class RateChangeTiming(unittest.TestCase):
    """The program writes the rate command and reopens the port at the new
    rate at once, usually before the simulator has read the command."""

    def test_command_then_immediate_reopen_is_understood(self):
        sim = start(self)
        sim.open()
        time.sleep(0.05)
        for new_rate, code in ((57600, b"\x01"), (38400, b"\x00"), (115200, b"\x02")):
            with self.subTest(new_rate=new_rate):
                sim.send(b"O" + code)
                sim.close()
                sim.open(rate=new_rate)
                sim.wait_log(r" switch %d$" % new_rate)
                self.assertRegex(sim.ask(), READING)

    def test_late_or_mismatched_commands_are_ignored(self):
        # (line rate after leaving 115200, pause, bytes, answered with noise)
        cases = [
            (57600, 0.3, b"O\x01", False),  # older than the grace
            (38400, 0.0, b"O\x01", False),  # the line is not at the commanded rate
            (38400, 0.0, b"t", True),        # queries get no grace
        ]
        for line, pause, command, noise in cases:
            with self.subTest(line=line, pause=pause, command=command):
                sim = start(self)
                sim.open()
                time.sleep(0.05)
                sim.set_rate(line)
                time.sleep(pause)
                sim.send(command)
                self.assertEqual(is_noise(sim.read(wait=0.3)), noise)
                self.assertFalse(any(" switch " in l for l in sim.log_lines()))


class Log(unittest.TestCase):
    def test_log_records_bytes_rates_and_switches(self):
        sim = start(self)
        sim.open()
        sim.ask()
        sim.send(b"O\x01")
        sim.wait_log(r" switch 57600$")
        events = [l.split(" ", 1)[1] for l in sim.log_lines()]
        self.assertRegex(events[0], r"^start own=115200 monotonic=\d+\.\d{6}$")
        self.assertEqual(events[1:], [
            "rx 74 rate=115200 own=115200",
            "rx 4f rate=115200 own=115200",
            "rx 01 rate=115200 own=115200",
            "switch 57600",
        ])
        stamps = [float(l.split(" ", 1)[0]) for l in sim.log_lines()]
        self.assertEqual(stamps, sorted(stamps))
        for line in sim.log_lines():
            self.assertRegex(line, r"^\d+\.\d{6} ")


class GivenTty(unittest.TestCase):
    """--tty: the simulator as the far end of a line it is handed."""

    def serve(self, *args):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        path = os.ttyname(slave)
        os.close(slave)
        proc = subprocess.Popen([BINARY, "--tty", path, *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(proc.wait, 5)
        self.addCleanup(proc.stderr.close)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.terminate)
        self.assertEqual(proc.stdout.readline().decode(), "ready %s\n" % path)
        return master, proc

    def read(self, fd, until, wait=1.0):
        data = b""
        deadline = time.monotonic() + wait
        while len(data) < until and select.select([fd], [], [], max(0, deadline - time.monotonic()))[0]:
            data += os.read(fd, 4096)
        return data

    def test_tty_is_raw_at_own_rate_and_answers(self):
        master, _ = self.serve("--rate", "57600")
        attrs = termios.tcgetattr(master)
        self.assertEqual(attrs[5], termios.B57600)
        self.assertEqual(attrs[3] & (termios.ECHO | termios.ICANON), 0)
        os.write(master, b"t")
        self.assertRegex(self.read(master, 6), READING)

    def test_rate_switch_is_set_on_the_tty(self):
        master, _ = self.serve()
        os.write(master, b"O\x00")
        deadline = time.monotonic() + 2
        while termios.tcgetattr(master)[5] != termios.B38400 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(termios.tcgetattr(master)[5], termios.B38400)
        os.write(master, b"t")
        self.assertRegex(self.read(master, 6), READING)

    def test_bad_tty_options(self):
        cases = [
            (["--tty", "/dev/pts/x", "--ports", "/tmp"], 2),
            (["--tty", "/dev/pts/x", "--name", "COM1"], 2),
            (["--tty", ""], 2),
            (["--tty", "/nonexistent/tty"], 1),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                run = subprocess.run([BINARY, *args], capture_output=True, timeout=5)
                self.assertEqual(run.returncode, code)
                self.assertTrue(run.stderr)


if __name__ == "__main__":
    unittest.main()
