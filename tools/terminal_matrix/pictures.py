"""The screenshots and boards, read without any library, and what is
found on them: the card, its colours, the lines of text."""

import array
import struct
import zlib

# The card's fields (tools/test-card/test_card_layout.h): name, left, top,
# right, bottom on the 640 x 400 card.
FIELDS = [
    ("white", 0, 0, 80, 160), ("yellow", 80, 0, 160, 160), ("cyan", 160, 0, 240, 160),
    ("green", 240, 0, 320, 160), ("magenta", 320, 0, 400, 160), ("red", 400, 0, 480, 160),
    ("blue", 480, 0, 560, 160), ("grey", 560, 0, 640, 160), ("orange", 0, 240, 160, 400),
    ("purple", 160, 240, 320, 400), ("teal", 320, 240, 480, 400), ("pink", 480, 240, 640, 400),
]
FIELD_RGB = {
    "white": (255, 255, 255), "yellow": (255, 255, 0), "cyan": (0, 255, 255), "green": (0, 255, 0),
    "magenta": (255, 0, 255), "red": (255, 0, 0), "blue": (0, 0, 255), "grey": (128, 128, 128),
    "orange": (255, 128, 0), "purple": (128, 0, 192), "teal": (0, 128, 128), "pink": (255, 160, 200),
}
RAMP_TOP, RAMP_BOTTOM, RAMP_STEPS = 160, 240, 16
CARD_W, CARD_H = 640, 400

# Anything brighter than this on the black background is drawn.
PAINTED_LEVEL = 40
# A field's colour on the screen may differ from the board's by this much
# per channel: sixel's percent steps stay within it, the 240 indexed
# colours of xterm (7 to 17 levels off for orange, purple, pink) do not.
COLOUR_TOLERANCE = 6
ASPECT_TOLERANCE_GRAPHICS = 0.005
ASPECT_TOLERANCE_SYMBOLS = 0.02


# ---------------------------------------------------------------------------
# Pictures: XWD and PPM screenshots and PNG files, read without any library

class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb  # rgb: bytes, 3 per pixel

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def crop_rgb(self, left, top, right, bottom):
        rows = [self.rgb[3 * (y * self.width + left):3 * (y * self.width + right)] for y in range(top, bottom)]
        return b"".join(rows)


def read_xwd(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], header[19]
    step = bits_per_pixel // 8
    if version != 7 or pixmap_format != 2 or step not in (3, 4) or bytes_per_line < step * width:
        raise ValueError(f"{path}: unexpected XWD layout")
    offset = header_size + 12 * ncolors
    pixels = data[offset:offset + bytes_per_line * height]
    if bytes_per_line != step * width:
        pixels = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + step * width] for y in range(height))
    if byte_order == 0:  # LSBFirst: B G R (x)
        b, g, r = pixels[0::step], pixels[1::step], pixels[2::step]
    else:
        r, g, b = pixels[step - 3::step], pixels[step - 2::step], pixels[step - 1::step]
    rgb = bytearray(3 * width * height)
    rgb[0::3], rgb[1::3], rgb[2::3] = r, g, b
    return Image(width, height, bytes(rgb))


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, bit_depth, colour_type = struct.unpack(">IIBB", body[:10])
            if bit_depth != 8 or colour_type not in (2, 6):
                raise ValueError(f"{path}: unexpected PNG layout")
            channels = 3 if colour_type == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 4:
            rgb = bytearray(3 * width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[0::4], line[1::4], line[2::4]
            out += rgb
        else:
            out += line
    return Image(width, height, bytes(out))


def read_ppm(data):
    """A binary PPM (grim's screenshots) from its bytes."""
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    if parts[0] != b"P6" or parts[3] != b"255":
        raise ValueError("unexpected PPM")
    width, height = int(parts[1]), int(parts[2])
    return Image(width, height, data[pos + 1:pos + 1 + 3 * width * height])


PAINTED = bytes(0 if v <= PAINTED_LEVEL else 1 for v in range(256))


def card_box(image, region=None):
    """The card's box on a screen: the tallest run of rows with painted
    pixels (a status line or text kept apart by at least one blank row
    does not join it), and the painted columns of those rows. None when
    nothing is painted."""
    left0, top0, right0, bottom0 = region or (0, 0, image.width, image.height)
    spans = []
    for y in range(top0, bottom0):
        row = image.rgb[3 * (y * image.width + left0):3 * (y * image.width + right0)].translate(PAINTED)
        first = row.find(1)
        if first < 0:
            spans.append(None)
        else:
            spans.append((left0 + first // 3, left0 + row.rfind(1) // 3 + 1))
    best, run_start = None, None
    for i, s in enumerate(spans + [None]):
        if s is not None and run_start is None:
            run_start = i
        elif s is None and run_start is not None:
            if best is None or i - run_start > best[1] - best[0]:
                best = (run_start, i)
            run_start = None
    if best is None:
        return None
    rows = [s for s in spans[best[0]:best[1]] if s]
    return (min(s[0] for s in rows), top0 + best[0], max(s[1] for s in rows), top0 + best[1])


# The card's saturated fields as ranges of red, green and blue wide enough
# for xterm's 256 colours and sixel palettes, and apart from every grey.
TOP_BARS = [
    ((170, 255), (170, 255), (0, 80)),  # yellow
    ((0, 80), (170, 255), (170, 255)),  # cyan
    ((0, 80), (170, 255), (0, 80)),  # green
    ((170, 255), (0, 80), (170, 255)),  # magenta
    ((170, 255), (0, 80), (0, 80)),  # red
    ((0, 80), (0, 80), (170, 255)),  # blue
]
BOTTOM_BLOCKS = [
    ((200, 255), (90, 160), (0, 60)),  # orange
    ((90, 160), (0, 60), (150, 230)),  # purple
    ((0, 60), (90, 160), (90, 160)),  # teal
    ((200, 255), (130, 190), (170, 235)),  # pink
]


def colour_mask(image, classes):
    """One byte per pixel, 1 where the pixel lies in one of the classes."""
    planes = [image.rgb[c::3] for c in range(3)]
    n = image.width * image.height
    mask = 0
    for cls in classes:
        m = -1
        for c, (lo, hi) in enumerate(cls):
            table = bytes(1 if lo <= v <= hi else 0 for v in range(256))
            m &= int.from_bytes(planes[c].translate(table), "big")
        mask |= m
    return mask.to_bytes(n, "big")


def mask_box(mask, width, height, min_run=3):
    """The box of the tallest stack of rows in which the mask has runs of
    at least min_run pixels: a stray pixel of a font, or a line of blended
    pixels where scaling met two fields, does not count."""
    run = b"\x01" * min_run
    spans = []
    for y in range(height):
        row = mask[y * width:(y + 1) * width]
        first = row.find(run)
        spans.append(None if first < 0 else (first, row.rfind(run) + min_run))
    best, start = None, None
    for y, span in enumerate(spans + [None]):
        if span is not None and start is None:
            start = y
        elif span is None and start is not None:
            if best is None or y - start > best[1] - best[0]:
                best = (start, y)
            start = None
    if best is None:
        return None
    rows = spans[best[0]:best[1]]
    return (min(r[0] for r in rows), best[0], max(r[1] for r in rows), best[1])


def find_card(image):
    """The test card's box on a screen or board, found by its colours: the
    six saturated bars across the top and the four blocks across the
    bottom, wherever the terminal put them and whatever frame or toolbar
    is around. None when they do not line up as on the card."""
    bars = mask_box(colour_mask(image, TOP_BARS), image.width, image.height)
    blocks = mask_box(colour_mask(image, BOTTOM_BLOCKS), image.width, image.height)
    if not bars or not blocks:
        return None
    box = (blocks[0], bars[1], blocks[2], blocks[3])
    w, h = box[2] - box[0], box[3] - box[1]
    if w < 16 or h < 8:
        return None
    # The bars span the card's width less one eighth on each side; the
    # blocks start at three fifths of its height.
    slack_x, slack_y = max(3, w * 0.04), max(3, h * 0.04)
    if (abs(bars[0] - (box[0] + w / 8)) > slack_x or abs(bars[2] - (box[2] - w / 8)) > slack_x or
            abs(blocks[1] - (box[1] + h * 0.6)) > slack_y or abs(bars[3] - (box[1] + h * 0.4)) > slack_y):
        return None
    return box


def median_colour(image, left, top, right, bottom):
    chunk = image.crop_rgb(left, top, max(right, left + 1), max(bottom, top + 1))
    out = []
    for c in range(3):
        values = sorted(chunk[c::3])
        out.append(values[len(values) // 2])
    return tuple(out)


def card_samples(image, box, card_area=(0, 0, CARD_W, CARD_H)):
    """The median colour of the middle of every field and ramp step, the
    card's layout stretched over box. card_area is where the card lies in
    the picture that box shows (the whole board for the full view)."""
    bl, bt, br, bb = box
    cl, ct, cr, cb = card_area

    def place(x0, y0, x1, y1):
        # The middle half of the field, in card units, to screen pixels.
        mx0, mx1 = x0 + (x1 - x0) / 4, x1 - (x1 - x0) / 4
        my0, my1 = y0 + (y1 - y0) / 4, y1 - (y1 - y0) / 4

        def sx(v):
            return int(bl + (cl + v * (cr - cl) / CARD_W - cl) * (br - bl) / (cr - cl))

        def sy(v):
            return int(bt + (ct + v * (cb - ct) / CARD_H - ct) * (bb - bt) / (cb - ct))
        return sx(mx0), sy(my0), sx(mx1), sy(my1)

    samples = []
    for name, x0, y0, x1, y1 in FIELDS:
        samples.append((name, median_colour(image, *place(x0, y0, x1, y1))))
    step = CARD_W // RAMP_STEPS
    for i in range(RAMP_STEPS):
        samples.append((f"ramp{i}", median_colour(image, *place(i * step, RAMP_TOP, (i + 1) * step, RAMP_BOTTOM))))
    return samples


def distinct_colours(image, box):
    l, t, r, b = box
    chunk = image.crop_rgb(l, t, r, b)
    padded = bytearray(4 * ((len(chunk)) // 3))
    padded[0::4], padded[1::4], padded[2::4] = chunk[0::3], chunk[1::3], chunk[2::3]
    return len(set(array.array("I", bytes(padded))))


def text_bands(image, region):
    """The runs of pixel rows with something painted: the lines of text."""
    left0, top0, right0, bottom0 = region
    bands, start = [], None
    for y in range(top0, bottom0 + 1):
        painted = y < bottom0 and image.rgb[3 * (y * image.width + left0):3 * (y * image.width + right0)].translate(
            PAINTED).find(1) >= 0
        if painted and start is None:
            start = y
        elif not painted and start is not None:
            bands.append((start, y))
            start = None
    return bands


def text_area(image, region):
    """region without the columns painted in nearly every row (a
    scrollbar, a frame): the widest run of the others."""
    left0, top0, right0, bottom0 = region
    # Every fourth row is enough to tell a scrollbar from text.
    rows = range(top0, bottom0, 4)
    height = len(rows)
    counts = [0] * (right0 - left0)
    for y in rows:
        row = image.rgb[3 * (y * image.width + left0):3 * (y * image.width + right0)].translate(PAINTED)
        for x in range(right0 - left0):
            if row[3 * x] or row[3 * x + 1] or row[3 * x + 2]:
                counts[x] += 1
    best, start = None, None
    for x, n in enumerate(counts + [height]):
        if n < 0.8 * height and start is None:
            start = x
        elif n >= 0.8 * height and start is not None:
            if best is None or x - start > best[1] - best[0]:
                best = (start, x)
            start = None
    if best is None:
        return region
    return (left0 + best[0], top0, left0 + best[1], bottom0)


def same_rows(a, b, region, top, bottom, shift=0):
    """Whether rows top..bottom of b are in a, shift rows further down."""
    left0, _, right0, _ = region
    return all(a.rgb[3 * ((y + shift) * a.width + left0):3 * ((y + shift) * a.width + right0)] ==
               b.rgb[3 * (y * b.width + left0):3 * (y * b.width + right0)] for y in range(top, bottom))


def diff_box(a, b, region=None, skip_rows=()):
    """The box of pixels that differ between two screenshots of one size."""
    left0, top0, right0, bottom0 = region or (0, 0, a.width, a.height)
    box = None
    for y in range(top0, bottom0):
        if y in skip_rows:
            continue
        s = 3 * (y * a.width + left0)
        e = 3 * (y * a.width + right0)
        ra, rb = a.rgb[s:e], b.rgb[s:e]
        if ra == rb:
            continue
        first = next(i for i in range(len(ra)) if ra[i] != rb[i])
        last = next(i for i in range(len(ra) - 1, -1, -1) if ra[i] != rb[i])
        x0, x1 = left0 + first // 3, left0 + last // 3 + 1
        box = (x0, y, x1, y + 1) if box is None else (min(box[0], x0), box[1], max(box[2], x1), y + 1)
    return box

