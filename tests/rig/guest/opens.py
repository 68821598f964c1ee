"""Counts the opens of device nodes with inotify, so a case can tell that a
port was never opened at all, not merely given up at once."""
import ctypes
import os
import select
import struct

IN_OPEN = 0x20
IN_NONBLOCK = 0o4000
EVENT = struct.Struct("iIII")

libc = ctypes.CDLL(None, use_errno=True)


class Opens:
    def __init__(self, nodes):
        self.fd = libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.nodes = {}
        self.counts = {}
        for node in nodes:
            wd = libc.inotify_add_watch(self.fd, node.encode(), IN_OPEN)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch " + node)
            self.nodes[wd] = node
            self.counts[node] = 0

    def seen(self):
        """Opens of each node since the watch began."""
        while select.select([self.fd], [], [], 0)[0]:
            data = os.read(self.fd, 4096)
            at = 0
            while at < len(data):
                wd, mask, _, size = EVENT.unpack_from(data, at)
                if mask & IN_OPEN and wd in self.nodes:
                    self.counts[self.nodes[wd]] += 1
                at += EVENT.size + size
        return dict(self.counts)

    def opened(self):
        return {node: count for node, count in self.seen().items() if count}

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
