#!/usr/bin/python3
"""A GTK 3 window of the tests' own, for the look of the desktop's own title
bar beside the program's: fixed in size, as the program's windows are, so
GTK offers it only what such a window gets. Its contents are one colour
that no other window on the screen has, to find it by.

Usage: gtk_reference_window.py TITLE HEIGHT (on the session's display),
HEIGHT that of the contents. Prints
"ready" once the window is drawn, then runs until killed. Exits with 77 when
GTK 3 cannot be loaded."""
import sys

# What the contents are filled with: red, green, blue, each 0 to 255.
CONTENTS = (214, 41, 118)
WIDTH = 260


def main():
    try:
        import gi

        gi.require_version("Gtk", "3.0")
        from gi.repository import Gtk
    except (ImportError, ValueError) as why:
        print(f"GTK 3 for Python cannot be loaded ({why})", flush=True)
        return 77
    window = Gtk.Window(title=sys.argv[1])
    window.set_resizable(False)
    contents = Gtk.Box()
    contents.set_size_request(WIDTH, int(sys.argv[2]))
    contents.set_name("contents")
    style = Gtk.CssProvider()
    style.load_from_data(("#contents { background-color: rgb(%d, %d, %d); }" % CONTENTS).encode())
    Gtk.StyleContext.add_provider_for_screen(window.get_screen(), style, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.add(contents)
    window.connect("destroy", Gtk.main_quit)

    def painted(clock):
        clock.disconnect_by_func(painted)
        print("ready", flush=True)

    window.connect("realize", lambda w: w.get_frame_clock().connect("after-paint", painted))
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
