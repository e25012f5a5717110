"""One case: a set-up at one window size, measured on a screen of its
own beside a reference terminal that prints the text the viewer should
print."""

import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from . import setups
from .pictures import (card_box, card_samples, diff_box, distinct_colours, find_card, read_png, same_rows,
                       text_area, text_bands)
from .relay import board_colour_set, palette_error, probes_of, protocol_of, sixel_palette
from .screens import screen_for, screen_size

TOOL = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "terminal-matrix")
SOURCE_DIR = os.path.dirname(os.path.dirname(TOOL))
CARD = os.path.join(SOURCE_DIR, "samples", "test-card.jpg")
# The relay runs as the Wayland set-ups' user too, who may not reach this
# interpreter's own folder.
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def codeset_of(locale_name):
    if locale_name.endswith("SJIS"):
        return "CP932"
    if locale_name.endswith("EUC-JP"):
        return "EUC-JP"
    return "UTF-8"


def write_script(case, reference):
    d = case["dir"]
    # The Japanese locales as if installed: setgid terminals (Eterm,
    # urxvt) and ssh do not pass LOCPATH on.
    lines = ["#!/bin/sh", f"cd '{d}' || exit 1", f"export LOCPATH='{case['locpath']}'",
             "echo \"$WINDOWID\" > window.part && mv window.part window",
             "while [ ! -e go ]; do sleep 0.1; done",
             "printf '== terminal-matrix ==\\n'"]
    if case["setup"].get("command_line"):
        # The line the shell shows for the command typed.
        lines.append(f"printf '%s\\n' '$ mirano {' '.join(case['opts'])} test-card.jpg'")
    viewer = os.path.join(case["build"], "mirano")
    opts = " ".join(f"'{o}'" for o in case["opts"])
    if reference:
        lines.append("cat expected.txt")
        lines.append("echo 0 > rc")
    else:
        lines.append(f"'{PYTHON}' '{TOOL}' --relay '{d}' '{viewer}' {opts} test-card.jpg")
        lines.append("echo $? > rc")
    lines.append("touch done")
    if case.get("photo") and not reference:
        # The photo next, from the same place on a cleared screen: where
        # the card was found, the photo is.
        lines += ["while [ ! -e go-photo ]; do sleep 0.1; done", "printf '\\033[H\\033[2J== terminal-matrix ==\\n'",
                  f"'{PYTHON}' '{TOOL}' --relay '{d}/photo' '{viewer}' {opts} photo.jpg",
                  "touch photo/done"]
    # The terminal stays open for the screenshots; it is ended long before.
    lines += ["exec sleep 120"]
    path = os.path.join(d, "reference.sh" if reference else "run.sh")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start_terminal(case, screen, reference, env):
    script = write_script(case, reference)
    argv = setups.terminal_argv(case, script)
    log = open(os.path.join(case["dir"], ("reference" if reference else "terminal") + ".log"), "w")
    return subprocess.Popen(argv, env=screen.terminal_env(env), cwd=case["dir"], stdout=log,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True,
                            **screen.popen_user())


def terminal_env(case):
    # C.UTF-8 is always there; the Japanese locales come from our own
    # folder (LOCPATH), which setgid terminals such as urxvt ignore.
    home = os.path.join(case["dir"], "home")
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    runtime = os.path.join(case["dir"], "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(PATH="/usr/local/bin:/usr/bin:/bin", HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), LANG=case["locale"], LC_ALL=case["locale"],
               LOCPATH=case["locpath"], USER="root", SHELL="/bin/sh", SCREENDIR=os.path.join(home, "screen"))
    os.makedirs(env["SCREENDIR"], mode=0o700, exist_ok=True)
    if setups.TERMINALS[case["setup"]["terminal"]]["gl"] and not os.environ.get("MATRIX_NO_SOFTWARE_GL"):
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    qterminal = os.path.join(home, ".config", "qterminal.org")
    os.makedirs(qterminal, exist_ok=True)
    with open(os.path.join(qterminal, "qterminal.ini"), "w") as f:
        f.write("[General]\nHideTabBarWithOneTab=true\nMenuVisible=false\nScrollbarPosition=0\n"
                "highlightCurrentTerminal=false\ncolorScheme=WhiteOnBlack\n")
    config = os.path.join(home, ".config", "terminator")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "config"), "w") as f:
        f.write("[profiles]\n  [[default]]\n    cursor_blink = False\n    scrollbar_position = hidden\n"
                "    use_theme_colors = False\n    background_color = \"#000000\"\n"
                "    foreground_color = \"#ffffff\"\n    show_titlebar = False\n")
    config = os.path.join(home, ".config", "xfce4", "terminal")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "terminalrc"), "w") as f:
        f.write("[Configuration]\nMiscCursorBlinks=FALSE\nColorBackground=#000000\nColorForeground=#ffffff\n"
                "MiscAlwaysShowTabs=FALSE\nMiscShowUnsafePasteDialog=FALSE\nScrollingBar=TERMINAL_SCROLLBAR_NONE\n")
    return env


def stop_multiplexer(case, env):
    """tmux and screen servers leave the terminal's process group: ended
    through their own sockets."""
    mux = setups.multiplexer(case)
    if mux == "tmux":
        subprocess.run(["tmux", "-S", os.path.join(case["dir"], "mux"), "kill-server"], capture_output=True)
    elif mux == "screen":
        subprocess.run(["screen", "-S", "matrix", "-X", "quit"], env=env, capture_output=True)


def stop_terminal(proc):
    if proc is None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired, PermissionError):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def prepare(case, screen, reference, env):
    proc = start_terminal(case, screen, reference, env)
    for _ in range(2):
        if wait_for(os.path.join(case["dir"], "window"), 20) or proc.poll() is None:
            break
        # A terminal that ended without running the script may have met a
        # race of its own at start-up (terminator's scan of the process
        # list): a user would start it again.
        case.setdefault("restarts", 0)
        case["restarts"] += 1
        proc = start_terminal(case, screen, reference, env)
    if not os.path.exists(os.path.join(case["dir"], "window")):
        return proc, None, None
    if setups.multiplexer(case) == "screen":
        # The startup message of screen's default settings waits for a key.
        time.sleep(1.0)
        w, _ = screen.main_window()
        if w:
            screen.key(w, "Return")
    time.sleep(0.8)
    w, geom = screen.main_window()
    size = case.get("resize_to") or screen_size(case["size"])
    if w and size:
        screen.resize(w, size)
        time.sleep(1.0)
        w, geom = screen.main_window()
    return proc, w, geom


def mux_title(case):
    if setups.multiplexer(case) != "tmux":
        return None
    r = subprocess.run(["tmux", "-S", os.path.join(case["dir"], "mux"), "display", "-p", "#{pane_title}"],
                       capture_output=True, text=True)
    return r.stdout.strip()


def block_means(image, box, blocks=(32, 20)):
    """The mean colour of each of blocks[0] x blocks[1] blocks of box."""
    left, top, right, bottom = box
    nx, ny = blocks
    out = []
    for by in range(ny):
        y0, y1 = top + (bottom - top) * by // ny, top + (bottom - top) * (by + 1) // ny
        for bx in range(nx):
            x0, x1 = left + (right - left) * bx // nx, left + (right - left) * (bx + 1) // nx
            sums, n = [0, 0, 0], max(1, (x1 - x0) * (y1 - y0))
            for y in range(y0, y1):
                row = image.rgb[3 * (y * image.width + x0):3 * (y * image.width + x1)]
                for c in range(3):
                    sums[c] += sum(row[c::3])
            out.append(tuple(s / n for s in sums))
    return out


def photo_error(screen_means, board_means):
    """How far the photo on the screen lies from the board's, block by
    block (the largest channel difference of the blocks' means): the mean
    and the worst. Blocks of a few cells each, so that symbols' cells and
    dithering count by the colour they give, as the eye sees them."""
    errs = [max(abs(a - b) for a, b in zip(s, w)) for s, w in zip(screen_means, board_means)]
    return sum(errs) / len(errs), max(errs)


def measure_photo(case, screen, w, box, board_box):
    """The second run's photo, where the card was: its error against the
    photo's board."""
    d = case["dir"]
    open(os.path.join(d, "go-photo"), "w").close()
    previous, got = None, None
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        time.sleep(0.5)
        if os.path.exists(os.path.join(d, "photo", "done")):
            break
        means = block_means(screen.shot("photo"), box)
        painted = sum(1 for m in means if max(m) > 8) > len(means) // 2
        if painted and means == previous:
            got = means
            break
        previous = means
    screen.key(w, "space")
    ended = wait_for(os.path.join(d, "photo", "done"), 10)
    if got is None:
        return dict(photo_error=None, photo_ended=ended)
    board = read_png(os.path.join(d, "photo-board.png"))
    mean, worst = photo_error(got, block_means(board, board_box))
    return dict(photo_error=(mean, worst), photo_ended=ended)


def run_case(case):
    d = case["dir"]
    # Marker files of an earlier run in a kept folder would end the waits.
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    shutil.copy(CARD, os.path.join(d, "test-card.jpg"))
    res = dict(name=case["name"], notes=[])
    # What the board shows and what the viewer prints, without a terminal.
    # In the C locale mirano-shot's text is Shift-JIS, the core's own,
    # whatever the build does with other locales.
    shot = subprocess.run([os.path.join(case["build"], "mirano-shot"), os.path.join(d, "board.png"),
                           *case["opts"], "test-card.jpg"], cwd=d, capture_output=True,
                          env=dict(os.environ, LC_ALL="C", LANG="C"))
    text = shot.stdout.decode("cp932", "replace")
    with open(os.path.join(d, "expected.txt"), "wb") as f:
        f.write(shot.stdout if case["codeset"] == "CP932" else text.encode(case["codeset"], "replace"))
    board = read_png(os.path.join(d, "board.png"))
    if case.get("photo"):
        shutil.copy(case["photo"], os.path.join(d, "photo.jpg"))
        os.makedirs(os.path.join(d, "photo"))
        subprocess.run([os.path.join(case["build"], "mirano-shot"), os.path.join(d, "photo-board.png"),
                        *case["opts"], "photo.jpg"], cwd=d, capture_output=True)
    board_box = find_card(board) or (0, 0, board.width, board.height)
    env = terminal_env(case)
    rd = os.path.join(d, "ref")
    ref_case = dict(case, dir=rd)
    if case["setup"].get("shrink"):
        ref_case["resize_to"] = case["setup"]["shrink"]
    os.makedirs(rd, exist_ok=True)
    shutil.copy(os.path.join(d, "expected.txt"), rd)
    ref_env = terminal_env(ref_case)
    displays, procs = [], []
    try:
        terminal = setups.TERMINALS[case["setup"]["terminal"]]
        main_display = screen_for(terminal, d)
        displays.append(main_display)
        ref_display = screen_for(terminal, rd)
        displays.append(ref_display)
        results = {}

        def do_ref():
            p, w, g = prepare(ref_case, ref_display, True, ref_env)
            procs.append(p)
            results["ref"] = (w, g)
            if w:
                # Focused like the measured one: xterm draws an unfocused
                # window's cursor hollow.
                ref_display.focus(w)
                open(os.path.join(rd, "go"), "w").close()
                if wait_for(os.path.join(rd, "done"), 10):
                    time.sleep(1.0)
                    results["ref_shot"] = ref_display.shot("reference")
                    results["ref_title"] = ref_display.title(w)
        ref_thread = threading.Thread(target=do_ref)
        ref_thread.start()
        proc, w, geom = prepare(case, main_display, False, env)
        procs.append(proc)
        if not w:
            res["error"] = "the terminal did not start (see terminal.log)"
            ref_thread.join()
            return res
        res["window"] = f"{geom[2]}x{geom[3]}"
        if case.get("restarts"):
            res["notes"].append(f"started {case['restarts'] + 1} times: it ended before running its command")
        # Some terminals name their window after the command a moment
        # after it starts (terminator).
        time.sleep(1.0)
        title_before = main_display.title(w)
        pane_title_before = mux_title(case)
        open(os.path.join(d, "go"), "w").close()
        # The picture is drawn once, just before the key wait: two
        # screenshots in a row that show the card at the same place mean
        # it is complete.
        wait_shot, previous, picture, res_wait_image = None, None, None, None
        # Without a card, a screen that has stayed the same for a few
        # seconds is taken as all there is.
        deadline = time.monotonic() + (25 if case["setup"].get("still_screen", True) else 8)
        unchanged, last_rgb = 0, None
        while time.monotonic() < deadline:
            time.sleep(0.4)
            if os.path.exists(os.path.join(d, "done")):
                break
            image = main_display.shot("during-wait")
            unchanged = unchanged + 1 if image.rgb == last_rgb else 0
            last_rgb = image.rgb
            res_wait_image = image
            if unchanged >= 8:
                break
            box = find_card(image)
            if box:
                samples = card_samples(image, box, board_box)
                if box == previous:
                    wait_shot, picture = image, (box, samples)
                    break
                previous = box
                continue
            previous = None
        recognised = picture is not None
        if not recognised and last_rgb is not None:
            # Something drawn whose colours are not the card's (a terminal
            # or multiplexer with only a few colours): measured where it is.
            wait_shot = image
            box = card_box(image, (geom[0], geom[1], geom[0] + geom[2], geom[1] + geom[3]))
            if box and box[2] - box[0] > 16 and box[3] - box[1] > 8:
                picture = (box, card_samples(image, box, board_box))
        if picture:
            box, samples = picture
            res["shown"] = True
            res["recognised"] = recognised
            w_px, h_px = box[2] - box[0], box[3] - box[1]
            res["picture"] = f"{w_px}x{h_px}"
            res["aspect"] = w_px / h_px
            res["want_aspect"] = (board_box[2] - board_box[0]) / (board_box[3] - board_box[1])
            want = card_samples(board, board_box, board_box)
            errs = []
            for (name, got), (_, ref) in zip(samples, want):
                errs.append((max(abs(a - b) for a, b in zip(got, ref)), name, got, ref))
            res["colour_max"] = max(errs)
            res["colour_mean"] = sum(e[0] for e in errs) / len(errs)
            ramp = [c for n, c in samples if n.startswith("ramp")]
            res["ramp_distinct"] = len(set(ramp))
            res["screen_colours"] = distinct_colours(wait_shot, box)
            res["board_colours"] = distinct_colours(board, board_box)
        else:
            res["shown"] = False
            res["notes"].append("nothing drawn during the wait")
        shrink = case["setup"].get("shrink")
        if shrink:
            main_display.resize(w, shrink)
            time.sleep(1.5)
            main_display.shot("shrunk")
        # A real key press through the X server into the terminal.
        time.sleep(0.3)
        res["ended_early"] = os.path.exists(os.path.join(d, "done"))
        main_display.key(w, case["key"])
        res["ended"] = wait_for(os.path.join(d, "done"), 10)
        if not res["ended"]:
            main_display.key(w, case["key"])
            res["ended_second_key"] = wait_for(os.path.join(d, "done"), 5)
        time.sleep(1.0)
        after = main_display.shot("after-key")
        if case["key"] == "Escape":
            res["kept"] = find_card(after) is not None
        res["title_changed"] = (title_before, main_display.title(w))
        res["pane_title"] = (pane_title_before, mux_title(case))
        relay = os.path.join(d, "relay.json")
        if os.path.exists(relay):
            res["relay"] = json.load(open(relay))
        out_path = os.path.join(d, "out.bin")
        out = open(out_path, "rb").read() if os.path.exists(out_path) else b""
        res["protocol"] = protocol_of(out)
        res["probes"] = probes_of(out)
        if res["protocol"] == "sixel":
            palette = sixel_palette(out)
            colours = board_colour_set(board)
            if palette:
                worst, mean = palette_error(colours, palette)
                res["sixel"] = dict(palette=len(palette), board=len(colours), worst=worst, mean=mean)
        res["bytes"] = len(out)
        # The photo where the card was, when its box can be trusted.
        plausible = picture and abs(res["aspect"] / res["want_aspect"] - 1) < 0.25
        if case.get("photo") and plausible and not res["ended_early"] and res["ended"]:
            res.update(measure_photo(case, main_display, w, picture[0], board_box))
        ref_thread.join()
        ref_shot = results.get("ref_shot")
        res["ref_title"] = results.get("ref_title")
        if ref_shot is None:
            res["notes"].append("the reference terminal gave no screenshot")
        else:
            region = text_area(ref_shot, (geom[0], geom[1], geom[0] + geom[2], geom[1] + geom[3]))
            if setups.multiplexer(case):
                # The status line's clock may tick between the two runs.
                rows = int(res.get("relay", {}).get("winsize", "x24 ").split("x")[1].split()[0] or 24)
                region = (region[0], region[1], region[2], region[3] - (geom[3] // (rows + 1)) - 4)
            bands = text_bands(ref_shot, region)
            # The last band is the cursor on the line after the text, when
            # it is narrow (glyphs as tall as their cells join it to the
            # text); bands that the picture screen shows too are the
            # window's own (a toolbar), not text.
            if bands:
                last = card_box(ref_shot, (region[0], bands[-1][0], region[2], bands[-1][1]))
                if last and last[2] - last[0] <= 24:
                    bands = bands[:-1]
            text_lines = [(t, b) for t, b in bands
                          if res_wait_image is None or not same_rows(res_wait_image, ref_shot, region, t, b)]
            res["text_lines"] = len(text_lines)
            shift = 0
            # Where the first line of text stands: lines shifted above it
            # have scrolled off (or under a toolbar).
            # (Band tops follow the glyphs: half a line of slack.)
            area_top = region[1]
            if text_lines:
                pitch = ((text_lines[-1][0] - text_lines[0][0]) / (len(text_lines) - 1) if len(text_lines) > 1
                         else text_lines[0][1] - text_lines[0][0])
                area_top = text_lines[0][0] - pitch / 2
            if case["key"] == "Escape" and text_lines:
                # The picture stays below the text, which scrolls up as
                # far as it needs: the text is found where it went.
                best = None
                for a_top, _ in text_bands(after, region):
                    for r_top, _ in text_lines:
                        dy = a_top - r_top
                        if dy > 0:
                            continue
                        seen = [i for i, (t, b) in enumerate(text_lines) if t + dy >= area_top]
                        good = [i for i in seen if same_rows(after, ref_shot, region, text_lines[i][0] + 1,
                                                             text_lines[i][1] - 1, dy)]
                        if best is None or len(good) > len(best[1]):
                            best = (dy, good, seen)
                if best and best[1]:
                    shift = best[0]
                else:
                    # No line found: all of them may have gone up, when
                    # the picture takes the whole height.
                    kept = find_card(after)
                    if kept and kept[1] - area_top < text_lines[-1][1] - text_lines[-1][0]:
                        shift = area_top - text_lines[-1][1] - 1
            res["text_shift"] = shift
            res["text_gone"] = [i for i, (t, b) in enumerate(text_lines) if t + shift < area_top]
            res["text_wrong"] = [i for i, (top, bottom) in enumerate(text_lines)
                                 if i not in res["text_gone"] and
                                 not same_rows(after, ref_shot, region, top + 1, bottom - 1, shift)]
            # Whatever differs besides the text lines' inner rows: residue.
            mask_rows = set()
            for top, bottom in text_lines:
                mask_rows.update(range(top, bottom))
            if case["setup"].get("still_screen", True):
                res["residue"] = diff_box(after, ref_shot, region, skip_rows=mask_rows)
    finally:
        stop_multiplexer(case, env)
        stop_multiplexer(ref_case, ref_env)
        for p in procs:
            stop_terminal(p)
        for disp in displays:
            disp.close()
    return res

