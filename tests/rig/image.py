"""Makes and caches what the guest boots: Debian's own kernel, a tiny
initramfs that loads the modules the root needs, and an ext4 root made with
debootstrap. They are kept outside the tree (CALDORA_CACHE, by default
/var/cache/caldora), so that a fresh clone finds them, in a folder named by
their key: the package list, the versions apt offers of those packages and
of the kernel, and this file. CALDORA_COLD=1 makes them again."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import time

RELEASE = "bookworm"
# What the cases need besides the program's own dependencies.
GUEST_PACKAGES = [
    "udev", "kmod", "busybox-static", "python3", "procps", "psmisc",
    "xvfb", "x11-apps", "xdotool", "xauth",
    # The Serial Port dialog's descriptions are read as a screen reader reads them.
    "dbus-daemon", "at-spi2-core", "python3-pyatspi",
]
# Loaded by the initramfs, with what they depend on, so it can mount the
# root and the rig's own files (9p, read-only, at /rig); everything else
# loads from the root itself.
BOOT_MODULES = ["virtio_pci", "virtio_blk", "ext4", "crc32c_generic", "9pnet_virtio", "9p"]
# Modules the cases load (udev does, for the devices); the root keeps only
# the parts of the kernel's module tree these need, for a smaller image.
CASE_MODULES = ["xhci_pci", "ftdi_sio", "cdc_acm", "dummy_hcd", "g_serial", "virtio_console"]
MODULE_DIRS = ["arch", "crypto", "drivers/block", "drivers/char", "drivers/tty", "drivers/usb",
               "drivers/virtio", "fs", "lib", "net/9p"]
GUEST_USER = "rig"
# A user as a fresh install makes one: not in dialout.
OUTSIDER = "visitor"
# Images of other keys go once no run is likely to use them again, and what
# an interrupted run left half made once no run can still be making it.
UNUSED_HOURS = 48
MAKING_HOURS = 6


def log(message):
    print("rig: " + message, flush=True)


def run(*args, **kwargs):
    subprocess.run(args, check=True, **kwargs)


def host_mirror():
    out = subprocess.run(
        ["apt-get", "indextargets", "--format", "$(RELEASE) $(REPO_URI)", "Identifier: Packages"],
        capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        suite, _, uri = line.partition(" ")
        if suite == RELEASE:
            return uri
    return "http://deb.debian.org/debian/"


def package_names(depends):
    """Names in a Depends field, the first of each set of alternatives."""
    names = []
    for item in depends.split(","):
        name = item.split("|")[0].split("(")[0].strip()
        if name and not name.startswith("${"):
            names.append(name)
    return names


def cache_root():
    return os.path.join(os.environ.get("CALDORA_CACHE") or "/var/cache/caldora", "rig")


def cold():
    return os.environ.get("CALDORA_COLD", "") not in ("", "0")


def candidates(packages):
    """The versions apt would install now: a change on the mirror is a new key."""
    out = subprocess.run(["apt-cache", "policy", *packages], capture_output=True, text=True,
                         check=True, env=dict(os.environ, LC_ALL="C")).stdout
    versions, name = [], None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            name = line.rstrip(":")
        elif line.strip().startswith("Candidate:"):
            versions.append("%s=%s" % (name, line.split(":", 1)[1].strip()))
    return versions


def kernel_package():
    out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.strip().startswith("Depends:"):
            return line.split(":", 1)[1].strip()
    raise RuntimeError("linux-image-amd64 names no kernel package")


class Image:
    def __init__(self, logs, deb):
        self.logs = logs
        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        self.packages = sorted(set(GUEST_PACKAGES + package_names(depends)))
        self.kernel_package = kernel_package()
        with open(__file__, "rb") as f:
            own = f.read()
        shapes = self.packages + [self.kernel_package] + candidates(self.packages + [self.kernel_package])
        self.key = hashlib.sha256("\n".join(shapes).encode() + own).hexdigest()[:32]
        self.place(os.path.join(cache_root(), self.key))

    def place(self, folder):
        self.folder = folder
        self.kernel = os.path.join(folder, "vmlinuz")
        self.initrd = os.path.join(folder, "initrd.img")
        self.root = os.path.join(folder, "root.img")

    def make(self):
        store = os.path.dirname(self.folder)
        if os.path.isdir(self.folder) and not cold():
            os.utime(self.folder)
            log("root and kernel cached in " + self.folder)
            return
        os.makedirs(store, exist_ok=True)
        # Made beside its place and renamed into it, so that an interrupted
        # run never leaves a half image where the next one looks.
        work = tempfile.mkdtemp(prefix="making-", dir=store)
        try:
            made = os.path.join(work, "image")
            os.mkdir(made)
            self.place(made)
            rootdir = os.path.join(work, "root")
            self.debootstrap(rootdir)
            version = self.unpack_kernel(work, rootdir)
            self.make_initrd(work, rootdir, version)
            self.make_root(rootdir)
            target = os.path.join(store, self.key)
            try:
                os.rename(made, target)
            except OSError:
                # Another run made it meanwhile; a cold run replaces it.
                if cold():
                    os.rename(target, os.path.join(work, "old"))
                    os.rename(made, target)
            self.place(target)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        log("root and kernel kept in " + self.folder)
        prune(store, self.key)

    def debootstrap(self, rootdir):
        mirror = host_mirror()
        log("making the root with debootstrap from " + mirror)
        with open(os.path.join(self.logs, "debootstrap.log"), "w") as out:
            run("debootstrap", "--variant=minbase", RELEASE, rootdir, mirror, stdout=out, stderr=out)
        with open(os.path.join(rootdir, "usr/sbin/policy-rc.d"), "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(os.path.join(rootdir, "usr/sbin/policy-rc.d"), 0o755)
        mounts = []
        try:
            for kind, where in (("proc", "proc"), ("sysfs", "sys")):
                run("mount", "-t", kind, kind, os.path.join(rootdir, where))
                mounts.append(os.path.join(rootdir, where))
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C")
            with open(os.path.join(self.logs, "apt.log"), "w") as out:
                run("chroot", rootdir, "apt-get", "install", "-y", "-q", "--no-install-recommends",
                    *self.packages, env=env, stdout=out, stderr=out)
                run("chroot", rootdir, "apt-get", "clean", stdout=out, stderr=out)
        finally:
            for where in reversed(mounts):
                subprocess.run(["umount", where])
        os.unlink(os.path.join(rootdir, "usr/sbin/policy-rc.d"))
        run("chroot", rootdir, "useradd", "-m", "-G", "dialout", "-s", "/bin/bash", GUEST_USER)
        run("chroot", rootdir, "useradd", "-m", "-s", "/bin/bash", OUTSIDER)
        for sub in ("rig", "run", "tmp"):
            os.makedirs(os.path.join(rootdir, sub), exist_ok=True)
        with open(os.path.join(rootdir, "etc/hostname"), "w") as f:
            f.write("rig\n")
        shutil.rmtree(os.path.join(rootdir, "usr/share/doc"), ignore_errors=True)
        shutil.rmtree(os.path.join(rootdir, "usr/share/man"), ignore_errors=True)

    def unpack_kernel(self, work, rootdir):
        log("fetching " + self.kernel_package)
        run("apt-get", "download", "-q", self.kernel_package, cwd=work,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deb = next(f for f in os.listdir(work) if f.endswith(".deb"))
        unpacked = os.path.join(work, "kernel")
        run("dpkg-deb", "-x", os.path.join(work, deb), unpacked)
        version = os.listdir(os.path.join(unpacked, "lib/modules"))[0]
        shutil.copy(os.path.join(unpacked, "boot", "vmlinuz-" + version), self.kernel)
        source = os.path.join(unpacked, "lib/modules", version)
        moddir = os.path.join(rootdir, "lib/modules", version)
        os.makedirs(os.path.join(moddir, "kernel"))
        for name in os.listdir(source):
            if os.path.isfile(os.path.join(source, name)):
                shutil.copy(os.path.join(source, name), moddir)
        for sub in MODULE_DIRS:
            shutil.copytree(os.path.join(source, "kernel", sub), os.path.join(moddir, "kernel", sub))
        run("chroot", rootdir, "depmod", version)
        for module in CASE_MODULES + BOOT_MODULES:
            run("chroot", rootdir, "modprobe", "-S", version, "--show-depends", module, stdout=subprocess.DEVNULL)
        return version

    def make_initrd(self, work, rootdir, version):
        moddir = os.path.join(rootdir, "lib/modules", version)
        deps = {}
        with open(os.path.join(moddir, "modules.dep")) as f:
            for line in f:
                path, _, rest = line.partition(":")
                deps[os.path.basename(path).split(".ko")[0].replace("-", "_")] = (path, rest.split())
        by_path = {path: name for name, (path, _) in deps.items()}
        order = []

        def add(name):
            path, needs = deps[name]
            for need in reversed(needs):
                add(by_path[need])
            if path not in order:
                order.append(path)

        for name in BOOT_MODULES:
            add(name)
        initdir = os.path.join(work, "initrd")
        os.makedirs(os.path.join(initdir, "bin"))
        os.makedirs(os.path.join(initdir, "modules"))
        shutil.copy(os.path.join(rootdir, "bin/busybox"), os.path.join(initdir, "bin/busybox"))
        names = []
        for path in order:
            name = os.path.basename(path)
            names.append(name)
            shutil.copy(os.path.join(moddir, path), os.path.join(initdir, "modules", name))
        with open(os.path.join(initdir, "init"), "w") as f:
            f.write(INITRD_INIT.replace("@MODULES@", " ".join(names)))
        os.chmod(os.path.join(initdir, "init"), 0o755)
        files = subprocess.run("find . | cpio -o -H newc --quiet | gzip -1", shell=True, cwd=initdir,
                               capture_output=True, check=True).stdout
        with open(self.initrd, "wb") as f:
            f.write(files)

    def make_root(self, rootdir):
        used = int(subprocess.run(["du", "-sm", rootdir], capture_output=True, text=True,
                                  check=True).stdout.split()[0])
        log("making the %d MB ext4 root" % used)
        run("mkfs.ext4", "-q", "-L", "rigroot", "-d", rootdir, self.root, "%dM" % (used + 400))


def prune(store, key):
    for name in os.listdir(store):
        path = os.path.join(store, name)
        hours = MAKING_HOURS if name.startswith("making-") else UNUSED_HOURS
        if name != key and os.path.isdir(path) and os.path.getmtime(path) < time.time() - hours * 3600:
            shutil.rmtree(path, ignore_errors=True)


INITRD_INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /newroot
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The accelerator probe: booting this far is enough.
grep -q rig.probe /proc/cmdline && { echo "rig: probe"; poweroff -f; }
for m in @MODULES@; do insmod /modules/$m; done
for i in $(seq 100); do [ -b /dev/vda ] && break; sleep 0.1; done
mount -t ext4 /dev/vda /newroot || { echo "rig: the root did not mount"; poweroff -f; }
mount -t 9p -o trans=virtio,version=9p2000.L,ro rig /newroot/rig || { echo "rig: no rig files"; poweroff -f; }
umount /proc /sys
mount --move /dev /newroot/dev
exec switch_root /newroot /rig/guest/init.sh
"""
