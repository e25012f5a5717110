#!/usr/bin/env python3
"""The desktop entry's "Open With", run as a desktop runs it.

desktop_open.py DESKTOP_FILE LAUNCHER MIRANO_WINDOW SAMPLE_JPEG

The Exec line of DESKTOP_FILE is run with its program replaced by the
build's LAUNCHER (which is told where the build's mirano-window is), with an
absolute path for %f, standard input on /dev/null, the home folder as the
working folder and no controlling terminal (setsid), on a private Xvfb
server. Checks: the window stays mapped until a key is pressed in it; the
viewer got the file on a descriptor, by a relative name; a refused file's
message is the title of a window that also waits for a key. Exits 77
(skipped) when no X server can be started.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def start_xvfb(screen="1280x1024x24"):
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        return None, None
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", screen],
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as r:
        while not number.endswith(b"\n"):
            c = r.read(1)
            if not c:
                break
            number += c
    if not number.strip():
        server.kill()
        return None, None
    return server, ":" + number.decode().strip()


def exec_line(desktop_file):
    for line in open(desktop_file, encoding="utf-8"):
        if line.startswith("Exec="):
            return shlex.split(line[len("Exec="):].strip())
    raise SystemExit(f"{desktop_file}: no Exec line")


def window_ids(env, name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                         capture_output=True, text=True).stdout
    return out.split()


# Each wait below ends when what it waits for has happened; this bound only
# keeps a run that hangs from outliving the test's own time limit, and is
# no measure of how long anything may take on a loaded machine.
HANG = 90


def wait_for(condition, seconds=HANG):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


POLL, PPOLL = 7, 271  # x86-64 system call numbers


def in_key_wait(pid):
    """The process sleeps in a poll with no time limit: the key wait, the
    one such poll of the viewer (opening the window polls in 100 ms steps,
    decoding not at all). A wait that took standard input (/dev/null, read
    at once) for a key would never sleep there."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if state != "S":
            return False
        try:
            with open(f"/proc/{pid}/syscall") as f:
                fields = f.read().split()
        except PermissionError:  # no ptrace access: the kernel's word for where it sleeps
            with open(f"/proc/{pid}/wchan") as f:
                return "poll" in f.read()
        if not fields or not fields[0].isdigit():
            return False
        number, timeout = int(fields[0]), int(fields[3], 16)
        # poll's int timeout of -1 shows in its lower 32 bits.
        return (number == POLL and (timeout & 0xFFFFFFFF) == 0xFFFFFFFF) or (number == PPOLL and timeout == 0)
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return False


def main(desktop_file, launcher, window_program, sample):
    if shutil.which("xdotool") is None:
        print("xdotool is missing: skipped")
        return SKIP
    server, display = start_xvfb()
    if server is None:
        print("no X server could be started: skipped")
        return SKIP
    failures = []
    home = tempfile.mkdtemp(prefix="mirano-desktop-")
    try:
        pictures = os.path.join(home, "My Pictures")
        os.mkdir(pictures)
        picture = os.path.join(pictures, "test card.jpg")
        shutil.copy(sample, picture)
        # A progressive copy, which the viewer refuses before any window opens.
        refused = os.path.join(pictures, "progressive.jpg")
        with open(refused, "wb") as out:
            subprocess.run(["jpegtran", "-progressive", sample], stdout=out, check=True)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "LANG": "C.UTF-8",
               "MIRANO_WINDOW": window_program}
        command = exec_line(desktop_file)
        if command[-1] != "%f":
            failures.append(f"the Exec line ends in {command[-1]!r}, not %f")
        command = [launcher] + command[1:-1]

        def open_with(path):
            return subprocess.Popen(command + [path], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

        # The picture stays until a key is pressed in its window.
        run = open_with(picture)
        ids = wait_for(lambda: window_ids(env, "test card.jpg"))
        if not ids:
            failures.append("no window titled 'test card.jpg' was mapped")
        else:
            # The viewer has come to its key wait and sleeps there: standard
            # input, /dev/null, gave it no key.
            if not wait_for(lambda: in_key_wait(run.pid) or run.poll() is not None) or run.poll() is not None:
                failures.append(f"the viewer ended with {run.returncode} before any key")
            elif not window_ids(env, "test card.jpg"):
                failures.append("the window was unmapped before any key")
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "space"], env=env)
        try:
            out, err = run.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
            failures.append("the viewer did not end after the key")
        if run.returncode != 0:
            failures.append(f"exit code {run.returncode} for the picture; stderr: {err.decode(errors='replace')}")
        # The launcher hands the viewer a name its rules keep as it is, the
        # file's own from its folder.
        if "ファイル名 = ./test card.jpg\n".encode("utf-8") not in out:
            failures.append(f"the viewer was not given './test card.jpg': {out[:200]!r}")
        if wait_for(lambda: window_ids(env, "test card.jpg"), 0) and not wait_for(
                lambda: not window_ids(env, "test card.jpg")):
            failures.append("the window stayed after the key")

        # A refused file: its message is the title of a window that waits
        # for a key like the picture's.
        run = open_with(refused)
        message = "未サポートのｊｐｅｇフォーマット(194)です。"
        ids = wait_for(lambda: window_ids(env, "progressive.jpg"))
        titles = [subprocess.run(["xdotool", "getwindowname", i], env=env, capture_output=True,
                                 text=True).stdout for i in ids]
        if not ids:
            failures.append("no window named the refused file")
        elif not any(message in t for t in titles):
            failures.append(f"the refusal is not in the window's title: {titles!r}")
        else:
            # The viewer ends; the window's own process keeps the window.
            if not wait_for(lambda: run.poll() is not None):
                failures.append("the refused file's run did not end before any key")
            elif not window_ids(env, "progressive.jpg"):
                failures.append("the refusal's window was unmapped before any key")
            subprocess.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "space"], env=env)
            if not wait_for(lambda: not window_ids(env, "progressive.jpg")):
                failures.append("the refusal's window stayed after the key")
        try:
            out, err = run.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            run.kill()
            out, err = run.communicate()
            failures.append("the refused file's run did not end")
        if run.returncode != 3:
            failures.append(f"exit code {run.returncode} for the progressive file, not 3")
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait()
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print(f)
    print("desktop open:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
