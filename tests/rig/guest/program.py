"""The installed program, run on the guest's X screen as the unprivileged
user of group dialout, with COM1 linked to the device under test."""
import os
import pwd
import shutil
import subprocess
import time

import screen

USER = "rig"
DISPLAY = ":1"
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


def user_env(home):
    return {"HOME": home, "USER": USER, "LOGNAME": USER, "PATH": "/usr/bin:/bin", "DISPLAY": DISPLAY,
            "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": "/tmp/runtime-" + USER, "QT_QPA_PLATFORM": "xcb"}


def as_user(args, home, **kwargs):
    os.makedirs("/tmp/runtime-" + USER, mode=0o700, exist_ok=True)
    shutil.chown("/tmp/runtime-" + USER, USER, USER)
    return subprocess.Popen(args, env=user_env(home), user=USER, group=USER,
                            extra_groups=["dialout"], cwd=home, **kwargs)


def fresh_home(target):
    """A home with nothing in it but COM1 linked to target (none if None)."""
    home = pwd.getpwnam(USER).pw_dir
    shutil.rmtree(home, ignore_errors=True)
    ports = os.path.join(home, ".config", "caldora", "ports")
    os.makedirs(ports)
    if target:
        os.symlink(target, os.path.join(ports, "COM1"))
    subprocess.run(["chown", "-R", "%s:%s" % (USER, USER), home], check=True)
    return home


class Program:
    def __init__(self, home, log="/tmp/caldora.log"):
        self.home = home
        self.logpath = log
        self.logfile = open(log, "wb")
        self.proc = as_user(["/usr/bin/caldora"], home, stdout=self.logfile, stderr=subprocess.STDOUT)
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

    def stop(self):
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.logfile.close()


def look():
    return screen.look(DISPLAY)


def shows_reading():
    seen = look()
    return bool(seen and seen[2] > 0)


def shows_wait():
    seen = look()
    return bool(seen and seen[0] > 0 and seen[2] == 0)
