"""Two measurements without a terminal emulator: the cost of the terminal queries, and the sixel images'
colours against the board and libsixel."""

import colorsys
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

from .measure import CARD
from .pictures import Image, read_png
from .relay import board_colour_set, protocol_of


# Query cost: the viewer on a pty that never answers, and on one that
# answers the primary device attributes

# What xterm -ti vt340 in a 1000 x 800 pixel window answers.
VT340_ANSWERS = [
    (b"\x1b[c", b"\x1b[?63;1;2;4;6;9;15;22c"),
    (b"\x1b[0c", b"\x1b[?63;1;2;4;6;9;15;22c"),
    (b"\x1b[?2;1;0S", b"\x1b[?2;0;1000;1000S"),
    (b"\x1b[?2;4;0S", b"\x1b[?2;0;1000;1000S"),
    (b"\x1b[?1;1;0S", b"\x1b[?1;0;1024S"),
    (b"\x1b[14t", b"\x1b[4;800;1000t"),
    (b"\x1b[16t", b"\x1b[6;20;10t"),
]
DA1_ONLY = [(b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[0c", b"\x1b[?62;22c")]


def run_on_pty(build, cwd, args, answers, keep_output=False):
    """Runs the viewer on a pty of 100 x 40 cells (1000 x 800 pixels) that
    answers each query of answers once; its time and, if asked, its bytes."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 1000, 800))
    env = dict(PATH="/usr/bin:/bin", TERM="xterm", LANG="C.UTF-8")
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.chdir(cwd)
        os.execve(os.path.join(build, "mirano"), ["mirano", *args], env)
    os.close(slave)
    tail, out = b"", bytearray()
    pending = list(answers)
    while True:
        try:
            r, _, _ = select.select([master], [], [], 0.01)
        except InterruptedError:
            continue
        if r:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if keep_output:
                out += data
            tail = (tail + data)[-256:]
            for needle, reply in list(pending):
                if needle in tail:
                    os.write(master, reply)
                    pending.remove((needle, reply))
            if not data:
                # The pty closes when the viewer has ended: all it wrote
                # has been read.
                os.waitpid(pid, 0)
                break
    elapsed = time.monotonic() - started
    os.close(master)
    return elapsed, bytes(out)


def time_on_pty(build, card_dir, answer):
    return run_on_pty(build, card_dir, ["-i0", "test-card.jpg"], DA1_ONLY if answer else [])[0]


def query_cost(build):
    card_dir = tempfile.mkdtemp(prefix="terminal-matrix-q-")
    shutil.copy(CARD, card_dir)
    try:
        runs = 5
        silent = sorted(time_on_pty(build, card_dir, False) for _ in range(runs))
        answering = sorted(time_on_pty(build, card_dir, True) for _ in range(runs))
        started = time.monotonic()
        for _ in range(runs):
            subprocess.run([os.path.join(build, "mirano"), "-i0", "test-card.jpg"], cwd=card_dir,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
        no_tty = (time.monotonic() - started) / runs
    finally:
        shutil.rmtree(card_dir)
    med = lambda v: v[len(v) // 2]
    print(f"query cost, `mirano -i0 test-card.jpg`, median of {runs} runs:")
    print(f"- pty that never answers: {med(silent):.3f} s (min {silent[0]:.3f}, max {silent[-1]:.3f})")
    print(f"- pty that answers DA1:   {med(answering):.3f} s (min {answering[0]:.3f}, max {answering[-1]:.3f})")
    print(f"- no terminal at all:     {no_tty:.3f} s (mean)")
    print(f"- cost of silence:        {med(silent) - med(answering):+.3f} s")


# ---------------------------------------------------------------------------
# Sixel colours: the viewer's first sixel image, decoded, against the board
# and against libsixel's img2sixel given the same board at the same size

def decode_sixel(data):
    """The first sixel image in data as an Image (undrawn pixels black)."""
    start = re.search(rb"\x1bP[0-9;]*q", data)
    if not start:
        return None
    end = data.find(b"\x1b\\", start.end())
    body = data[start.end():end if end >= 0 else len(data)]
    width = height = 0
    m = re.match(rb'"(\d+);(\d+);(\d+);(\d+)', body)
    pos = 0
    if m:
        width, height = int(m.group(3)), int(m.group(4))
        pos = m.end()
    palette = {}
    pixels = {}
    x = band = 0
    colour = (0, 0, 0)
    n = len(body)
    rows = []  # (band, x, bits, colour, count)
    max_x = 0
    while pos < n:
        c = body[pos]
        if c == 0x23:  # '#'
            m = re.match(rb"#(\d+)(?:;(\d+);(\d+);(\d+);(\d+))?", body[pos:])
            pos += m.end()
            index = int(m.group(1))
            if m.group(2) is not None:
                if m.group(2) == b"2":
                    palette[index] = tuple(round(int(v) * 255 / 100) for v in m.group(3, 4, 5))
                else:  # HLS, seldom sent
                    h, l, s_ = (int(v) for v in m.group(3, 4, 5))
                    rgb = colorsys.hls_to_rgb(((h + 240) % 360) / 360, l / 100, s_ / 100)
                    palette[index] = tuple(round(v * 255) for v in rgb)
            colour = palette.get(index, (0, 0, 0))
            continue
        if c == 0x21:  # '!'
            m = re.match(rb"!(\d+)", body[pos:])
            pos += m.end()
            count = int(m.group(1))
            c = body[pos]
            pos += 1
            if 63 <= c <= 126:
                if c != 63:
                    rows.append((band, x, c - 63, colour, count))
                x += count
                max_x = max(max_x, x)
            continue
        pos += 1
        if c == 0x24:  # '$'
            x = 0
        elif c == 0x2D:  # '-'
            x = 0
            band += 1
        elif 63 <= c <= 126:
            if c != 63:
                rows.append((band, x, c - 63, colour, 1))
            x += 1
            max_x = max(max_x, x)
    width = width or max_x
    height = height or 6 * (band + 1)
    rgb = bytearray(3 * width * height)
    for b, x0, bits, col, count in rows:
        px = bytes(col) * count
        for bit in range(6):
            if bits >> bit & 1:
                y = 6 * b + bit
                if y < height and x0 < width:
                    i = 3 * (y * width + x0)
                    end_i = min(i + 3 * count, 3 * (y * width + width))
                    rgb[i:end_i] = px[:end_i - i]
    return Image(width, height, bytes(rgb)), set(palette.values())


def grid_samples(board, step=4):
    return [(x, y) for y in range(1, board.height - 1, step) for x in range(1, board.width - 1, step)]


def image_error(board, samples, image):
    """How far the sixel image's pixels lie from the board's: at each
    sample, the nearest of the board pixel and its eight neighbours (so
    that where two scalers put an edge half a pixel apart only the colours
    count); the worst and the mean of the largest channel difference."""
    errs = []
    for x, y in samples:
        sx = min(image.width - 1, int((x + 0.5) * image.width / board.width))
        sy = min(image.height - 1, int((y + 0.5) * image.height / board.height))
        got = image.pixel(sx, sy)
        errs.append(min(max(abs(a - b) for a, b in zip(got, board.pixel(x + dx, y + dy)))
                        for dx in (-1, 0, 1) for dy in (-1, 0, 1)))
    return max(errs), sum(errs) / len(errs)


def palette_coverage(board, samples, palette):
    """How near the palette comes to the board's colours at the samples:
    the worst and the mean distance to the nearest palette colour."""
    cache, errs = {}, []
    pal = list(palette)
    for x, y in samples:
        c = board.pixel(x, y)
        if c not in cache:
            cache[c] = min(max(abs(c[0] - p[0]), abs(c[1] - p[1]), abs(c[2] - p[2])) for p in pal)
        errs.append(cache[c])
    return max(errs), sum(errs) / len(errs)


def sixel_colours(build):
    work = tempfile.mkdtemp(prefix="terminal-matrix-s-")
    try:
        shutil.copy(CARD, work)
        inputs = [("test-card.jpg", m) for m in ("-m0", "-m1", "-m2", "-m3", "-m8")]
        maker = os.path.join(build, "mirano-make-photo")
        if os.access(maker, os.X_OK) and shutil.which("cjpeg"):
            for seed in (1, 2):
                ppm = os.path.join(work, f"photo{seed}.ppm")
                with open(ppm, "wb") as f:
                    subprocess.run([maker, "640", "400", str(seed)], stdout=f, check=True)
                with open(os.path.join(work, f"photo{seed}.jpg"), "wb") as f:
                    subprocess.run(["cjpeg", "-quality", "90", ppm], stdout=f, check=True)
                inputs += [(f"photo{seed}.jpg", "-m0")]
        have_libsixel = shutil.which("img2sixel") is not None
        print("Sixel colours: the viewer on a pty answering like xterm -ti vt340 (1000 x 800 pixels); its "
              "first sixel image against mirano-shot's board at every fourth pixel (largest channel "
              "difference, worst / mean; the image's pixel against the nearest of the board pixel and its "
              "neighbours, the palette's nearest colour against the board pixel)" + (", and libsixel's img2sixel (-d none) given the same board "
              "at the same size" if have_libsixel else "") + ".\n")
        print("| picture | board colours | sixel size | palette | image worst / mean | palette worst / mean"
              + (" | libsixel palette | libsixel image worst / mean | libsixel palette worst / mean |"
                 if have_libsixel else " |"))
        print("|" + "---|" * (9 if have_libsixel else 6))
        for name, mode in inputs:
            board_png = os.path.join(work, "board.png")
            shot = subprocess.run([os.path.join(build, "mirano-shot"), board_png, mode, name], cwd=work,
                                  capture_output=True)
            if shot.returncode != 0 or not os.path.exists(board_png):
                print(f"| {name} {mode} | mirano-shot failed ({shot.returncode}) |")
                continue
            board = read_png(board_png)
            _, out = run_on_pty(build, work, ["-i0", mode, name], VT340_ANSWERS, keep_output=True)
            decoded = decode_sixel(out)
            colours = board_colour_set(board)
            if not decoded:
                print(f"| {name} {mode} | {len(colours)} | no sixel image ({protocol_of(out)}) |")
                continue
            image, palette = decoded
            samples = grid_samples(board)

            def pair(v):
                return f"{v[0]} / {v[1]:.2f}"
            row = [f"{name} {mode}", str(len(colours)), f"{image.width}x{image.height}", str(len(palette)),
                   pair(image_error(board, samples, image)), pair(palette_coverage(board, samples, palette))]
            if have_libsixel:
                r = subprocess.run(["img2sixel", "-d", "none", "-w", str(image.width), "-h", str(image.height),
                                    board_png], capture_output=True)
                lib = decode_sixel(r.stdout)
                if lib:
                    row += [str(len(lib[1])), pair(image_error(board, samples, lib[0])),
                            pair(palette_coverage(board, samples, lib[1]))]
                else:
                    row += ["-", "-", "-"]
            print("| " + " | ".join(row) + " |")
    finally:
        shutil.rmtree(work, ignore_errors=True)

