#!/usr/bin/env python3
"""mirano-window under a headless sway, with SDL's Wayland driver and on
sway's XWayland with SDL's X11 driver.

sway_window.py MIRANO_WINDOW SAMPLE_JPEG

sway runs headless (WLR_BACKENDS=headless, the pixman renderer, one
1280x800 output) as the user "nobody" (sway refuses root, and XWayland
needs a user with a passwd entry), with a private 0700 XDG_RUNTIME_DIR.
The viewer runs as the same user, as a desktop's own programs do:
XWayland admits only its own user's clients. Its DISPLAY is the one sway
hands its programs (XWayland starts when the first client connects).
The viewer runs in a pseudo-terminal; its window is found in sway's tree
(swaymsg), with the shell of the driver asked for, and wtype types a key.

A desktop's seat has its keyboard from before a window opens until long
after its key. The headless one has none, and each wtype brings a
keyboard of its own that lives only while it types: a client learns of it
after the key has gone to no one, and a client that connects once it has
gone is handed its dead keymap (on which SDL 2.26 dies). So each run
holds a virtual keyboard open from before the viewer starts until it has
ended, and the key still comes from a wtype of its own (with its own
keymap, as from a second keyboard).

Checks, over a few runs with each driver: the key reaches the viewer and
the run ends with exit code 0, never 130 (a window whose process died is
no close by the user); the window's process is gone when the viewer
returns (reaped by it, not left to sway or init). A run whose key did not
arrive is ended by a key in the terminal, and fails the test.
Exits 77 (skipped) where sway, wtype or swaymsg is missing, or sway does
not start.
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
    """(pid, shell) of the view titled `title` in sway's tree, or None."""
    out = subprocess.run(["swaymsg", "-t", "get_tree"], env=env, capture_output=True, text=True).stdout
    try:
        tree = json.loads(out)
    except json.JSONDecodeError:
        return None
    stack = [tree]
    while stack:
        node = stack.pop()
        if node.get("name") == title and node.get("pid"):
            return node["pid"], node.get("shell")
        stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
    return None


def sways_x_display(env, runtime):
    """The DISPLAY sway hands the programs it starts (its XWayland's), or ''."""
    said = os.path.join(runtime, "display")
    subprocess.run(["swaymsg", "exec", 'echo "$DISPLAY" > "$XDG_RUNTIME_DIR/display.new" && '
                    'mv "$XDG_RUNTIME_DIR/display.new" "$XDG_RUNTIME_DIR/display"'], env=env, capture_output=True)
    end = time.monotonic() + 10
    while not os.path.exists(said) and time.monotonic() < end:
        time.sleep(0.05)
    try:
        with open(said) as given:
            return given.read().strip()
    except OSError:
        return ""


ENDED = b"the window's process ended"


def one_run(window_program, folder, env, shell, failures):
    """One run of the viewer with the driver whose windows sway lists under
    `shell`. A run whose key did not reach the viewer is ended by a key in
    the terminal, as the viewer then asks."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(folder)
            os.execve("/usr/bin/setpriv", ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                           window_program, "card.jpg"], env)
        finally:
            os._exit(127)
    seen = bytearray()
    holder = None
    try:
        end = time.monotonic() + 20
        while b"\a" not in seen and time.monotonic() < end and read_for(fd, 0.1, seen):
            pass
        found = None
        end = time.monotonic() + 10
        while found is None and ENDED not in seen and time.monotonic() < end:
            found = find_window(env, "card.jpg")
            read_for(fd, 0.05, seen)
        if b"\a" not in seen:
            failures.append(f"{shell}: no key wait: {bytes(seen[-300:])!r}")
            return
        if found is not None:
            holder, shown_by = found
            if shown_by != shell:
                failures.append(f"{shell}: the window is shown by {shown_by}")
            subprocess.run(["wtype", " "], env=env, capture_output=True)
        elif ENDED not in seen:
            failures.append(f"{shell}: no key wait with a window: {bytes(seen[-300:])!r}")
            return
        else:
            failures.append(f"{shell}: the window's process ended before its window was seen: "
                            f"{bytes(seen[-120:])!r}")
        ended = None
        end = time.monotonic() + 3
        while found is not None and ended is None and time.monotonic() < end:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                ended = status
            else:
                read_for(fd, 0.05, seen)
        if ended is None:
            if found is not None:
                failures.append(f"{shell}: the key typed by wtype did not reach the viewer"
                                + (" (the window's process ended)" if ENDED in seen else ""))
            os.write(fd, b"x")
            read_for(fd, 1, seen)
            _, ended = os.waitpid(pid, 0)
        pid = 0
        code = os.waitstatus_to_exitcode(ended)
        if code != 0:
            failures.append(f"{shell}: exit code {code} after the key (-2 is SIGINT, a shell's 130): {bytes(seen[-300:])!r}")
        try:
            if holder is not None:
                os.kill(holder, 0)
                failures.append(f"{shell}: the window's process {holder} is still there after the viewer returned")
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
               "SWAYSOCK": os.path.join(runtime, ipc), "TERM": "dumb", "LANG": "C.UTF-8"}
        x_display = sways_x_display(env, runtime)
        drivers = [("wayland", {}, "xdg_shell")]
        if x_display:
            drivers.append(("x11", {"DISPLAY": x_display}, "xwayland"))
        else:
            failures.append("sway hands its programs no DISPLAY")
        for driver, more, shell in drivers:
            for _ in range(RUNS):
                keyboard = subprocess.Popen(["wtype", "-s", "3600000", "-k", "Shift_L"], env=env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    time.sleep(0.3)
                    if keyboard.poll() is not None:
                        failures.append("wtype's held keyboard ended at once")
                    one_run(window_program, home, dict(env, SDL_VIDEODRIVER=driver, **more), shell, failures)
                finally:
                    keyboard.kill()
                    keyboard.wait()
    finally:
        os.killpg(sway.pid, 15)
        sway.wait()
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print(f)
    print("sway:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
