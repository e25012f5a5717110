#!/usr/bin/env python3
"""Every name a Linux file can have opens from "Open With".

open_every_name.py DESKTOP_FILE LAUNCHER MIRANO_WINDOW SAMPLE_JPEG

The desktop entry's Exec line, run as desktop_open.py runs it, on the test
card under names that the viewer's own rules for its command line would
change or refuse: a ":" or "\\" with no dot after it (beside a refused file
of the name with ".jpg" added, which must not be the one shown), a leading
"-", spaces, Japanese, no extension, bytes that are not UTF-8. Each shows
the picture in a window titled with the name (in UTF-8, stray bytes
replaced) and ends with exit code 0 after a key in it. A name that cannot
be opened (a dangling link) gives a window titled with the name and the
message. Exits 77 (skipped) when no X server can be started.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_open import SKIP, exec_line, start_xvfb, wait_for  # noqa: E402

CANNOT_OPEN = "ＪＰＥＧファイルをオープンできません。"


def visible_windows(env):
    """The names (UTF-8) of the visible windows, by id."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env, capture_output=True,
                         text=True).stdout.split()
    names = {}
    for i in ids:
        names[i] = subprocess.run(["xdotool", "getwindowname", i], env=env, capture_output=True).stdout.decode(
            "utf-8", errors="replace").rstrip("\n")
    return names


def window_titled(env, title):
    return [i for i, name in visible_windows(env).items() if name == title]


def main(desktop_file, launcher, window_program, sample):
    if shutil.which("xdotool") is None:
        print("xdotool is missing: skipped")
        return SKIP
    server, display = start_xvfb()
    if server is None:
        print("no X server could be started: skipped")
        return SKIP
    failures = []
    home = tempfile.mkdtemp(prefix="mirano-names-")
    try:
        folder = os.path.join(home.encode(), b"Pictures")
        os.mkdir(folder)
        # name (bytes), the title the window shows, the exit code after the
        # key, and the name the viewer's report gives the file: its own where
        # "./NAME" keeps it, else the descriptor the launcher opened (None:
        # not checked: the name's bytes are not text, or the viewer names no
        # file it could not open)
        fd_name = "./proc/self/fd/3"
        cases = [
            (b"photo:1", "photo:1", 0, fd_name),
            (b"back\\slash", "back\\slash", 0, fd_name),
            (b"-leading dash.jpg", "-leading dash.jpg", 0, "./-leading dash.jpg"),
            (b"with  two spaces", "with  two spaces", 0, "./with  two spaces"),
            ("写真 一枚.jpg".encode(), "写真 一枚.jpg", 0, "./写真 一枚.jpg"),
            (b"no extension", "no extension", 0, "./no extension"),
            (b"caf\xff\xfe", "caf\ufffd\ufffd", 0, None),
            (b"photo:2", "photo:2: " + CANNOT_OPEN, 2, None),
            (b"gone.jpg", "gone.jpg: " + CANNOT_OPEN, 2, None),
        ]
        for name, _, code, _ in cases:
            path = os.path.join(folder, name)
            if code == 0:
                shutil.copy(sample, path)
            else:
                os.symlink(b"gone", path)
        # What the viewer's extension rule would make of "photo:1": a file it
        # refuses, so that opening it in its place shows.
        with open(os.path.join(folder, b"photo:1.jpg"), "wb") as out:
            subprocess.run(["jpegtran", "-progressive", sample], stdout=out, check=True)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "LANG": "C.UTF-8",
               "MIRANO_WINDOW": window_program}
        command = [launcher] + exec_line(desktop_file)[1:-1]
        for name, title, code, reported in cases:
            label = repr(name)
            run = subprocess.Popen(command + [os.path.join(folder, name)], cwd=home, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
            ids = wait_for(lambda: window_titled(env, title), 20)
            if not ids:
                failures.append(f"{label}: no window titled {title!r}; there are {list(visible_windows(env).values())}")
            else:
                subprocess.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "space"], env=env)
            try:
                out, err = run.communicate(timeout=30)
            except subprocess.TimeoutExpired:
                run.kill()
                out, err = run.communicate()
                failures.append(f"{label}: the run did not end")
            if reported is not None and f"ファイル名 = {reported}\n".encode() not in out:
                failures.append(f"{label}: the report does not name {reported!r}: {out[:160]!r}")
            if run.returncode != code:
                failures.append(f"{label}: exit code {run.returncode}, not {code}; stderr {err!r}")
            if ids and not wait_for(lambda: not window_titled(env, title), 10):
                failures.append(f"{label}: the window stayed after the key")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print(f)
    print("every name:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:]]))
