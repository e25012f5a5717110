#!/usr/bin/env python3
"""mirano-window under a headless sway, with SDL's Wayland driver.

sway_window.py MIRANO_WINDOW SAMPLE_JPEG

sway runs headless (WLR_BACKENDS=headless, the pixman renderer, one
1280x800 output) as the user "nobody" (sway refuses root, and XWayland
needs a user with a passwd entry), with a private 0700 XDG_RUNTIME_DIR.
The viewer runs in a pseudo-terminal; its window is found in sway's tree
(swaymsg), and wtype types a key. Checks, over a few runs: the run ends
with exit code 0, never 130 (a window whose process died is no close by
the user); the window's process is gone when the viewer returns (reaped
by it, not left to sway or init). A key lost on its way to the window
(SDL 2.26 drops or crashes on some keys of wtype's virtual keyboard) is
then typed in the terminal, and reported. Exits 77 (skipped) where sway,
wtype or swaymsg is missing, or sway does not start.
"""

import json
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
RUNS = 5


def read_for(fd, seconds, seen):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        if not data:
            return False
        seen.extend(data)
    return True


def find_window(env, title):
    """(pid, rect) of the view titled `title` in sway's tree, or None."""
    out = subprocess.run(["swaymsg", "-t", "get_tree"], env=env, capture_output=True, text=True).stdout
    try:
        tree = json.loads(out)
    except json.JSONDecodeError:
        return None
    stack = [tree]
    while stack:
        node = stack.pop()
        if node.get("name") == title and node.get("pid"):
            return node["pid"], node.get("rect")
        stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
    return None


def one_run(window_program, folder, env, failures, lost):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(window_program, [window_program, "card.jpg"], env)
    seen = bytearray()
    try:
        end = time.monotonic() + 20
        while b"\a" not in seen and time.monotonic() < end and read_for(fd, 0.1, seen):
            pass
        found = None
        end = time.monotonic() + 10
        while found is None and time.monotonic() < end:
            found = find_window(env, "card.jpg")
            time.sleep(0.05)
        if b"\a" not in seen or found is None:
            failures.append(f"no key wait with a window: {bytes(seen[-300:])!r}")
            return
        holder = found[0]
        subprocess.run(["wtype", " "], env=env, capture_output=True)
        ended = None
        end = time.monotonic() + 3
        while ended is None and time.monotonic() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                ended = status
            else:
                read_for(fd, 0.05, seen)
        if ended is None:
            lost.append(b"the window's process ended" in seen)
            os.write(fd, b"x")
            read_for(fd, 1, seen)
            _, ended = os.waitpid(pid, 0)
        pid = 0
        code = os.waitstatus_to_exitcode(ended)
        if code != 0:
            failures.append(f"exit code {code} after the key (-2 is SIGINT, a shell's 130): {bytes(seen[-300:])!r}")
        try:
            os.kill(holder, 0)
            failures.append(f"the window's process {holder} is still there after the viewer returned")
        except ProcessLookupError:
            pass
    finally:
        if pid:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(fd)


def main(window_program, sample):
    for tool in ("sway", "swaymsg", "wtype", "setpriv"):
        if shutil.which(tool) is None:
            print(f"{tool} is missing: skipped")
            return SKIP
    if os.geteuid() != 0:
        print("sway is run as nobody, which needs root: skipped")
        return SKIP
    failures = []
    lost = []
    home = tempfile.mkdtemp(prefix="mirano-sway-")
    os.chmod(home, 0o755)
    runtime = os.path.join(home, "runtime")
    os.mkdir(runtime, 0o700)
    os.chown(runtime, 65534, 65534)
    config = os.path.join(home, "config")
    with open(config, "w") as out:
        out.write("output HEADLESS-1 resolution 1280x800\nxwayland enable\n")
    os.chmod(config, 0o644)
    shutil.copy(sample, os.path.join(home, "card.jpg"))
    os.chmod(os.path.join(home, "card.jpg"), 0o644)
    sway_env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
                "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
    sway = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sway", "-c", config],
                            env=sway_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        end = time.monotonic() + 20
        names = []
        while time.monotonic() < end:
            names = os.listdir(runtime)
            if any(n.startswith("wayland-") and not n.endswith(".lock") for n in names) and any(
                    n.startswith("sway-ipc") for n in names):
                break
            time.sleep(0.1)
        display = next((n for n in names if n.startswith("wayland-") and not n.endswith(".lock")), None)
        ipc = next((n for n in names if n.startswith("sway-ipc")), None)
        if display is None or ipc is None or sway.poll() is not None:
            print("sway did not start: skipped")
            return SKIP
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": display,
               "SWAYSOCK": os.path.join(runtime, ipc), "SDL_VIDEODRIVER": "wayland", "TERM": "dumb",
               "LANG": "C.UTF-8"}
        for _ in range(RUNS):
            one_run(window_program, home, env, failures, lost)
    finally:
        os.killpg(sway.pid, 15)
        sway.wait()
        shutil.rmtree(home, ignore_errors=True)
    if lost:
        crashed = sum(1 for c in lost if c)
        print(f"{len(lost)} of {RUNS} keys typed by wtype did not reach the viewer "
              f"({crashed} of them with the window's process ended); the terminal's key ended those runs")
    for f in failures:
        print(f)
    print("sway:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
