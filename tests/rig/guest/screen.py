"""What Caldora's main window shows, read from an X screen grab (xwd): the
same areas and colours the end-to-end tests' screen probe uses."""
import struct
import subprocess

BACKGROUND = (166, 202, 240)
TEMP = (48, 48, 112, 90)
UNIT = (112, 48, 153, 90)


def xwd(display):
    return subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          capture_output=True, check=True, timeout=30).stdout


def grab(display):
    return parse(xwd(display))


def parse(data):
    fields = struct.unpack(">25I", data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, per_line, colours = fields[7], fields[11], fields[12], fields[19]
    if bits not in (24, 32):
        raise RuntimeError("xwd gave %d bits a pixel" % bits)
    pixels = data[header + colours * 12:]
    return Grab(pixels, width, height, per_line, bits // 8, byte_order == 0)


class Grab:
    def __init__(self, pixels, width, height, per_line, stride, lsb):
        self.pixels, self.width, self.height = pixels, width, height
        self.per_line, self.stride, self.lsb = per_line, stride, lsb
        # Where red, green and blue sit in a pixel's bytes.
        self.order = (2, 1, 0) if lsb else (stride - 3, stride - 2, stride - 1)

    def colour(self, x, y):
        at = y * self.per_line + x * self.stride
        r, g, b = self.order
        return self.pixels[at + r], self.pixels[at + g], self.pixels[at + b]

    def rgb_rows(self):
        for y in range(self.height):
            yield bytes(c for x in range(self.width) for c in self.colour(x, y))

    def client_origin(self):
        """Top left of the window's background, found as its first pixel."""
        r, g, b = BACKGROUND
        key = bytes((b, g, r)) if self.lsb else bytes((r, g, b))
        shift = 0 if self.lsb else self.stride - 3
        start = 0
        while True:
            at = self.pixels.find(key, start)
            if at < 0:
                return None
            offset = at - shift
            if offset >= 0 and (offset % self.per_line) % self.stride == 0:
                return (offset % self.per_line) // self.stride, offset // self.per_line
            start = at + 1

    def maroon(self, area, origin):
        x0, y0, x1, y1 = area
        count = 0
        shape = 14695981039346656037
        for y in range(y0, y1):
            for x in range(x0, x1):
                px, py = origin[0] + x, origin[1] + y
                if px >= self.width or py >= self.height:
                    continue
                r, g, b = self.colour(px, py)
                if r > 100 and g < 40 and b < 40:
                    count += 1
                    shape = ((shape ^ ((y - y0) * (x1 - x0) + (x - x0))) * 1099511628211) % (1 << 64)
        return count, shape


def look(display):
    """None when no window shows; else (temp ink, temp shape, unit ink)."""
    shot = grab(display)
    origin = shot.client_origin()
    if origin is None:
        return None
    temp, shape = shot.maroon(TEMP, origin)
    unit, _ = shot.maroon(UNIT, origin)
    return temp, shape, unit
