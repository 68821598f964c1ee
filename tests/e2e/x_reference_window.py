#!/usr/bin/python3
"""A plain X client of the tests' own, through libX11 alone: one titled
window, mapped, with nothing of Qt or of the program under test. What a
window manager does to it, it does to any window.

Usage: x_reference_window.py TITLE (on $DISPLAY). Prints "ready WINDOW_ID"
once the window is mapped, then runs until killed."""
import ctypes
import os
import socket
import sys

MAP_NOTIFY, STRUCTURE_NOTIFY_MASK = 19, 1 << 17


def main():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 240, 120, 0, 0, 0xffffff)
    x.XStoreName(display, window, sys.argv[1].encode())
    # What marks a window as another program's: its class, process and machine.
    name = sys.argv[1].encode()
    for prop, kind, size, value in (("WM_CLASS", "STRING", 8, name + b"\0" + name + b"\0"),
                                    ("WM_CLIENT_MACHINE", "STRING", 8, socket.gethostname().encode()),
                                    ("_NET_WM_PID", "CARDINAL", 32, ctypes.c_long(os.getpid()))):
        data = value if isinstance(value, bytes) else bytes(value)
        x.XChangeProperty(display, window, x.XInternAtom(display, prop.encode(), False),
                          x.XInternAtom(display, kind.encode(), False), size, 0, data,
                          len(data) if size == 8 else 1)
    x.XSelectInput(display, window, STRUCTURE_NOTIFY_MASK)
    x.XMapWindow(display, window)
    # An XEvent is a union of 24 longs; its first int is the type.
    event = (ctypes.c_long * 24)()
    told = False
    while True:
        x.XNextEvent(display, event)
        if not told and ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == MAP_NOTIFY:
            print(f"ready {window}", flush=True)
            told = True


if __name__ == "__main__":
    main()
