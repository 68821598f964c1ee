"""The installed program, run on the guest's X screen as an unprivileged
user (of group dialout unless a case says otherwise), on a session bus with
an accessibility bus, so its Serial Port dialog can be read as a screen
reader reads it."""
import base64
import json
import os
import pwd
import shutil
import subprocess
import time

import screen
from devices import wait_for

USER = "rig"
# Not in dialout, as a fresh install leaves a user.
OUTSIDER = "visitor"
DISPLAY = ":1"
HERE = os.path.dirname(os.path.abspath(__file__))
TTY_PREFIXES = ("/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM")


def start_display():
    # Without -noreset the server starts afresh each time its last client leaves, and refuses
    # the next case's program for that moment.
    server = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-ac",
                               "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(300):
        if os.path.exists("/tmp/.X11-unix/X" + DISPLAY[1:]):
            return server
        time.sleep(0.1)
    raise RuntimeError("Xvfb did not start")


def runtime_dir(user):
    return "/tmp/runtime-" + user


def user_env(home, user=USER):
    env = {"HOME": home, "USER": user, "LOGNAME": user, "PATH": "/usr/bin:/bin", "DISPLAY": DISPLAY,
           "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": runtime_dir(user), "QT_QPA_PLATFORM": "xcb",
           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    bus = os.path.join(runtime_dir(user), "bus")
    if os.path.exists(bus):
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
    return env


def as_user(args, home, user=USER, **kwargs):
    """Runs args as user with the groups /etc/group gives that user, as a login would."""
    os.makedirs(runtime_dir(user), mode=0o700, exist_ok=True)
    shutil.chown(runtime_dir(user), user, user)
    return subprocess.Popen(args, env=user_env(home, user), user=user, group=user,
                            extra_groups=os.getgrouplist(user, pwd.getpwnam(user).pw_gid), cwd=home, **kwargs)


def start_session_bus(user):
    """The user's session bus and accessibility bus, up for the whole run."""
    bus = os.path.join(runtime_dir(user), "bus")
    started = [as_user(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus],
                       "/", user, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    for _ in range(100):
        if os.path.exists(bus):
            break
        time.sleep(0.1)
    started.append(as_user(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"], "/", user,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    # A program that starts before the registry owns its name is never listed.
    asked = ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
    wait_for(lambda: "true" in subprocess.run(asked, env=user_env("/", user), user=user, capture_output=True,
                                            text=True).stdout, 20, step=0.2)
    started.append(as_user(["/usr/libexec/at-spi2-registryd"], "/", user,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(1)
    return started


def fresh_home(target, user=USER):
    """A home with nothing in it but COM1 linked to target (none if None)."""
    home = pwd.getpwnam(user).pw_dir
    shutil.rmtree(home, ignore_errors=True)
    ports = os.path.join(home, ".config", "caldora", "ports")
    os.makedirs(ports)
    if target:
        os.symlink(target, os.path.join(ports, "COM1"))
    subprocess.run(["chown", "-R", "%s:%s" % (user, user), home], check=True)
    return home


def ports_folder(home):
    return os.path.join(home, ".config", "caldora", "ports")


def choose_port(home, number):
    """conf.inf as the dialog saves it: COMnumber at 115200 baud."""
    path = os.path.join(home, "conf.inf")
    with open(path, "w") as f:
        f.write("%d\n2\n" % (number - 1))
    os.chown(path, os.stat(home).st_uid, os.stat(home).st_gid)


class Program:
    def __init__(self, home, log="/tmp/caldora.log", user=USER):
        self.home = home
        self.user = user
        self.logpath = log
        self.logfile = open(log, "wb")
        self.proc = as_user(["/usr/bin/caldora"], home, user, stdout=self.logfile, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid

    def tail(self):
        """The end of what the program printed."""
        with open(self.logpath, "rb") as f:
            return f.read()[-300:].decode(errors="replace").strip()

    def alive(self):
        return self.proc.poll() is None

    def fds(self):
        found = []
        for fd in os.listdir("/proc/%d/fd" % self.pid):
            try:
                found.append(os.readlink("/proc/%d/fd/%s" % (self.pid, fd)))
            except OSError:
                pass
        return found

    def tty_fds(self):
        return [f for f in self.fds() if f.startswith(TTY_PREFIXES)]

    def locks(self):
        """Lock files in /run/lock naming this process."""
        held = []
        for name in os.listdir("/run/lock"):
            if name.startswith("LCK.."):
                try:
                    with open(os.path.join("/run/lock", name)) as f:
                        if f.read().strip() == str(self.pid):
                            held.append(name)
                except OSError:
                    pass
        return held

    def windows(self, title):
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.pid), "--name", "^%s$" % title],
                             env=user_env(self.home), capture_output=True, text=True).stdout
        return out.split()

    def keys(self, title, *keys):
        """Types keys into the program's window of that title (there is no
        window manager to give it the focus)."""
        wins = self.windows(title)
        if not wins:
            raise AssertionError("no window %r" % title)
        env = user_env(self.home)
        subprocess.run(["xdotool", "windowfocus", "--sync", wins[0]], env=env, timeout=10)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True, timeout=10)
            time.sleep(0.3)

    def open_dialog(self):
        """Opens the Serial Port dialog, where the program looks for new devices.
        Synthetic keys without a window manager now and then miss the menu:
        the steps are taken again, as a person would."""
        if self.windows("Error!"):
            self.keys("Error!", "Return")
            wait_for(lambda: not self.windows("Error!"), 5, step=0.2)
        for _ in range(3):
            self.keys("Caldora", "alt+o", "s")
            if wait_for(lambda: self.windows("Serial Port"), 5, step=0.2):
                return
        raise AssertionError("no Serial Port dialog")

    def close_dialog(self):
        """OK, where the focus starts: the choice stays as it was. OK reopens the
        port, so a port that does not open brings its box, which goes with Return."""
        self.keys("Serial Port", "Return")

        def closed():
            if self.windows("Error!"):
                self.keys("Error!", "Return")
            return not self.windows("Serial Port") and not self.windows("Error!")

        if not wait_for(closed, 15, step=0.5):
            raise AssertionError("the Serial Port dialog stayed")

    def descriptions(self):
        """What a screen reader hears for each entry of the open dialog's port list."""
        reader = as_user(["python3", os.path.join(HERE, "describe.py")], self.home, self.user,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = reader.communicate(timeout=90)
        if reader.returncode != 0:
            raise AssertionError("the port list was not read: " + err.decode(errors="replace")[-300:])
        return json.loads(out)["entries"]

    def stop(self):
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.logfile.close()


def save_screen(host, name):
    """The screen as the case left it, for the host to keep."""
    try:
        data = screen.xwd(DISPLAY)
    except Exception:
        return
    host.call("screen", name=name, xwd=base64.b64encode(data).decode())


def look():
    return screen.look(DISPLAY)


def shows_reading():
    seen = look()
    return bool(seen and seen[2] > 0)


def shows_wait():
    seen = look()
    return bool(seen and seen[0] > 0 and seen[2] == 0)
