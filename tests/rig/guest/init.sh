#!/bin/bash
# The guest's first process: mounts what a booted system has, starts udev
# (for /dev/serial/by-id and module loading), installs the program from the
# package and runs the cases, which talk to the host over the control port.
# Powers off when they end, whatever happens.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/lock /dev/pts /dev/shm
chmod 1777 /run/lock
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=1777 tmpfs /tmp
hostname rig
echo "rig: guest up after $(cut -d' ' -f1 /proc/uptime) s"
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add --type=subsystems
udevadm trigger --action=add --type=devices
udevadm settle --timeout=30
dpkg -i /rig/caldora.deb >/tmp/dpkg.log 2>&1 || { echo "rig: the package did not install"; cat /tmp/dpkg.log; }
echo "rig: ready after $(cut -d' ' -f1 /proc/uptime) s"
python3 /rig/guest/cases.py /rig/args
echo "rig: cases ended with $?"
sync
echo o >/proc/sysrq-trigger
sleep 10
