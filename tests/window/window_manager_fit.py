#!/usr/bin/env python3
"""mirano-window under real window managers, on private Xvfb servers.

window_manager_fit.py MIRANO_WINDOW SAMPLE_JPEG

For openbox and xfwm4, each on a 1280x1024 and a 1920x1200 screen: the
window shows the board at a whole multiple, its frame (as the window
manager tells it in _NET_FRAME_EXTENTS) lies inside the work area
(_NET_WORKAREA), and one multiple more would not fit; after a resize and
back it is that size again. And a key held down since before a
desktop-started window opened (and got the focus from the window manager)
does not end its wait; the next key does. A window manager that is not installed is
reported and left out; exits 77 (skipped) when none is, or no X server
starts.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# The desktop tests' private X server and waiting.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from desktop_open import SKIP, start_xvfb, wait_for  # noqa: E402

BOARD = (640, 400)


def x_command(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, text=True).stdout


def cardinals(env, window, name):
    """The CARDINAL values of a property, [] while it is not set."""
    target = ["-root"] if window is None else ["-id", window]
    out = x_command(env, "xprop", *target, name)
    if "=" not in out:
        return []
    return [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]


def geometry(env, window):
    """The window's inside: x, y, width, height on the root window."""
    out = x_command(env, "xwininfo", "-id", window)
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))
    except (KeyError, ValueError):
        return None


def settled(env, window):
    """The geometry once it has stayed the same for a second."""
    last, since = None, time.monotonic()
    end = time.monotonic() + 10
    while time.monotonic() < end:
        now = geometry(env, window)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            break
        time.sleep(0.1)
    return last


def check_fit(env, window, failures, label):
    g = settled(env, window)
    frame = cardinals(env, window, "_NET_FRAME_EXTENTS")  # left, right, top, bottom
    area = cardinals(env, None, "_NET_WORKAREA")[:4]
    if g is None or len(frame) != 4 or len(area) != 4:
        failures.append(f"{label}: no geometry, frame or work area: {g} {frame} {area}")
        return None
    x, y, w, h = g
    left, right, top, bottom = frame
    ax, ay, aw, ah = area
    scale = w // BOARD[0]
    if w != scale * BOARD[0] or h != scale * BOARD[1] or scale < 1:
        failures.append(f"{label}: the window is {w}x{h}, no whole multiple of the board")
    if x - left < ax or y - top < ay or x + w + right > ax + aw or y + h + bottom > ay + ah:
        failures.append(f"{label}: the window at {x},{y} {w}x{h} with its frame {frame} leaves the work area {area}")
    bigger = scale + 1
    if left + bigger * BOARD[0] + right <= aw and top + bigger * BOARD[1] + bottom <= ah:
        failures.append(f"{label}: {w}x{h}, though {bigger} times the board fits the work area {area} with its frame")
    return w, h


def check_held_key(env, window_program, sample, failures, label):
    x_command(env, "xdotool", "keydown", "space")
    run = subprocess.Popen([window_program, "card.jpg"], cwd=os.path.dirname(sample), env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           start_new_session=True)
    try:
        ids = wait_for(lambda: x_command(env, "xdotool", "search", "--onlyvisible", "--name", "card.jpg").split(), 20)
        # Long past the X server's first repeat of the held key.
        time.sleep(2)
        x_command(env, "xdotool", "keyup", "space")
        if run.poll() is not None:
            failures.append(f"{label}: a key held since the start ended the wait (exit code {run.returncode})")
            return
        if not ids:
            failures.append(f"{label}: no window for the held key")
            return
        x_command(env, "xdotool", "windowfocus", "--sync", ids[0], "key", "x")
        try:
            run.wait(timeout=20)
        except subprocess.TimeoutExpired:
            failures.append(f"{label}: the key after the held one did not end the wait")
            return
        if run.returncode != 0:
            failures.append(f"{label}: exit code {run.returncode} after the key")
    finally:
        x_command(env, "xdotool", "keyup", "space")
        if run.poll() is None:
            run.kill()
        run.communicate()


def run_case(wm_name, wm_command, screen, window_program, sample, home, failures):
    label = f"{wm_name} at {screen}"
    server, display = start_xvfb(screen + "x24")
    if server is None:
        failures.append(f"{label}: no X server")
        return
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "LANG": "C.UTF-8", "MIRANO_WINDOW_TEXT": "off"}
    wm = subprocess.Popen(wm_command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        # The window manager has taken the screen once it names itself.
        if not wait_for(lambda: "window id" in x_command(env, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 20):
            failures.append(f"{label}: the window manager did not start")
            return
        run = subprocess.run([window_program, "-i0", "card.jpg"], cwd=os.path.dirname(sample), env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if run.returncode != 0:
            failures.append(f"{label}: exit code {run.returncode}: {run.stderr!r}")
        ids = wait_for(lambda: x_command(env, "xdotool", "search", "--onlyvisible", "--name", "card.jpg").split(), 20)
        if not ids:
            failures.append(f"{label}: no window titled card.jpg")
            return
        window = ids[0]
        size = check_fit(env, window, failures, label)
        if size is None:
            return
        # A resize and back: the window takes the size again.
        x_command(env, "xdotool", "windowsize", window, "700", "500")
        time.sleep(0.5)
        x_command(env, "xdotool", "windowsize", window, str(size[0]), str(size[1]))
        g = settled(env, window)
        if g is None or (g[2], g[3]) != size:
            failures.append(f"{label}: resized and back, the window is {g}, not {size[0]}x{size[1]}")
        x_command(env, "xdotool", "windowclose", window)
        check_held_key(env, window_program, sample, failures, label)
    finally:
        os.killpg(wm.pid, 15)
        wm.wait()
        server.terminate()
        server.wait()


def main(window_program, sample):
    if shutil.which("Xvfb") is None or shutil.which("xdotool") is None or shutil.which("xprop") is None:
        print("Xvfb, xdotool or xprop is missing: skipped")
        return SKIP
    managers = {
        "openbox": ["openbox"],
        # xfwm4 asks the session bus for its settings: a bus of its own.
        "xfwm4": ["dbus-run-session", "xfwm4", "--compositor=off"],
    }
    found = {name: command for name, command in managers.items() if shutil.which(name)}
    for name in managers:
        if name not in found:
            print(f"{name} is not installed: left out")
    if not found:
        return SKIP
    failures = []
    home = tempfile.mkdtemp(prefix="mirano-wm-")
    try:
        shutil.copy(sample, os.path.join(home, "card.jpg"))
        for name, command in found.items():
            for screen in ("1280x1024", "1920x1200"):
                run_case(name, command, screen, window_program, os.path.join(home, "card.jpg"), home, failures)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print(f)
    print("window managers:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
