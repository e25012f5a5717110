"""The relay that runs the viewer on a pty of its own inside the terminal, and what its logs tell."""

import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import tty


def relay_main(result_dir, argv):
    log_out = open(os.path.join(result_dir, "out.bin"), "wb")
    log_in = open(os.path.join(result_dir, "in.bin"), "wb")
    outer = sys.stdin.fileno()
    outer_modes = termios.tcgetattr(outer)
    size = fcntl.ioctl(outer, termios.TIOCGWINSZ, b"\0" * 8)
    master, slave = pty.openpty()
    termios.tcsetattr(slave, termios.TCSANOW, outer_modes)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, size)
    modes_before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        os.execv(argv[0], argv)

    def resized(signum, frame):
        fcntl.ioctl(slave, termios.TIOCSWINSZ, fcntl.ioctl(outer, termios.TIOCGWINSZ, b"\0" * 8))
    signal.signal(signal.SIGWINCH, resized)
    tty.setraw(outer)
    started = time.monotonic()
    status = None
    try:
        while status is None:
            try:
                ready, _, _ = select.select([master, outer], [], [], 0.05)
            except InterruptedError:
                continue
            if master in ready:
                data = os.read(master, 65536)
                os.write(1, data)
                log_out.write(data)
            if outer in ready:
                data = os.read(outer, 4096)
                log_in.write(data)
                log_in.flush()
                os.write(master, data)
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
        elapsed = time.monotonic() - started
        # What the viewer wrote last, then what the terminal still sends.
        modes_after = termios.tcgetattr(slave)
        deadline = time.monotonic() + 0.5
        late = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master, outer], [], [], 0.05)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                os.write(1, data)
                log_out.write(data)
            if outer in ready:
                late += os.read(outer, 4096)
        # Input the viewer left unread would reach the shell.
        raw = termios.tcgetattr(slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(slave, termios.TCSANOW, raw)
        left = b""
        while True:
            r, _, _ = select.select([slave], [], [], 0)
            if not r:
                break
            chunk = os.read(slave, 4096)
            if not chunk:
                break
            left += chunk
    finally:
        termios.tcsetattr(outer, termios.TCSAFLUSH, outer_modes)
    rc = os.waitstatus_to_exitcode(status)
    differing = [name for i, name in enumerate(["iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed"])
                 if modes_before[i] != modes_after[i]]
    if modes_before[6] != modes_after[6]:
        differing.append("cc")
    rows, cols, xpixel, ypixel = struct.unpack("HHHH", size)
    result = dict(rc=rc, seconds=round(elapsed, 3), winsize=f"{cols}x{rows} cells, {xpixel}x{ypixel} pixels", modes_restored=not differing, modes_differ=differing,
                  lflag_before=modes_before[3], lflag_after=modes_after[3],
                  left_for_shell=left.hex(), late_replies=late.hex())
    with open(os.path.join(result_dir, "relay.json"), "w") as f:
        json.dump(result, f)
    return rc


def protocol_of(out):
    if b"\x1b_G" in out and any(k in out for k in (b"a=T", b"a=t", b"a=p", b"f=32", b"f=100")):
        kind = "kitty"
        chunks = [c for c in out.split(b"\x1b_G")[1:] if not c.startswith(b"i=31,s=1,v=1,a=q")]
        if any(b"o=z" in c[:80] for c in chunks):
            kind += " (zlib)"
        elif any(b"f=100" in c[:80] for c in chunks):
            kind += " (PNG)"
        return kind
    i = out.find(b"\x1bP")
    while i >= 0:
        j = i + 2
        while j < len(out) and out[j:j + 1] in b"0123456789;":
            j += 1
        if out[j:j + 1] == b"q":
            return "sixel"
        i = out.find(b"\x1bP", i + 2)
    if b"\x1b]1337;File=" in out:
        return "iTerm2"
    if b"\x1b[38;2;" in out or b"\x1b[48;2;" in out:
        return "symbols, true colour"
    if b"\x1b[38;5;" in out or b"\x1b[48;5;" in out:
        return "symbols, 256 colours"
    if b"\x1b[3" in out or b"\x1b[4" in out:
        return "symbols, 16 colours"
    return "none"


def sixel_palette(out):
    """The colours the first sixel image defines (#n;2;r;g;b in percent),
    0..255."""
    start = re.search(rb"\x1bP[0-9;]*q", out)
    if not start:
        return set()
    end = out.find(b"\x1b\\", start.end())
    image = out[start.end():end if end >= 0 else len(out)]
    colours = set()
    for m in re.finditer(rb"#\d+;2;(\d+);(\d+);(\d+)", image):
        colours.add(tuple(round(int(v) * 255 / 100) for v in m.groups()))
    return colours


def board_colour_set(image):
    return {image.pixel(x, y) for y in range(image.height) for x in range(image.width)}


def palette_error(board_colours, palette):
    """For every colour of the board, how far the nearest palette colour
    lies (the largest channel difference): the worst and the mean."""
    errors = []
    for c in board_colours:
        errors.append(min(max(abs(a - b) for a, b in zip(c, p)) for p in palette))
    return max(errors), sum(errors) / len(errors)


def probes_of(out):
    found = []
    for label, needle in (("kitty query", b"a=q"), ("DA1", b"\x1b[c"), ("DA1", b"\x1b[0c"),
                          ("XTSMGRAPHICS", b"\x1b[?2;1;0S"), ("XTSMGRAPHICS", b"\x1b[?1;1;0S"),
                          ("CSI 14 t", b"\x1b[14t"), ("CSI 16 t", b"\x1b[16t"), ("XTGETTCAP", b"\x1bP+q"),
                          ("DECRQSS", b"\x1bP$q")):
        if needle in out and label not in found:
            found.append(label)
    return found

