#!/usr/bin/env python3
"""An install under a prefix of its own, opened as a desktop opens it.

desktop_installed.py CMAKE BUILD_DIR SAMPLE_JPEG

Installs BUILD_DIR with `cmake --install --prefix P`, P a new folder whose
name has a space, a quote and a dollar sign, and checks: the desktop entry
and the launcher name the programs under P and nothing of the configured
prefix; nothing of Debian's package layout (changelog.Debian) is
installed; and `gio launch` of the installed entry, with XDG_DATA_DIRS
naming P/share, shows the picture in P's mirano-window until a key. Exits
77 (skipped) when no X server can be started or gio or xdotool is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_open import SKIP, start_xvfb, wait_for, window_ids  # noqa: E402


def installed_files(prefix):
    for folder, _, names in os.walk(prefix):
        for name in names:
            yield os.path.join(folder, name)


def check_install(cmake, build, prefix, failures):
    result = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"cmake --install failed: {result.stderr}")
        return None
    entry = os.path.join(prefix, "share", "applications", "mirano.desktop")
    launcher = os.path.join(prefix, "libexec", "mirano", "mirano-open")
    for path in (entry, launcher, os.path.join(prefix, "bin", "mirano-window")):
        if not os.path.exists(path):
            failures.append(f"not installed: {path}")
            return None
    for path in installed_files(prefix):
        if "changelog" in os.path.basename(path):
            failures.append(f"a package's file installed: {path}")
    text = open(entry, encoding="utf-8").read()
    if launcher.replace("$", "\\\\$") not in text:
        failures.append(f"the desktop entry does not name {launcher}: {text!r}")
    script = open(launcher, encoding="utf-8").read()
    if "/usr/local" in text or "/usr/local" in script:
        failures.append("the desktop entry or the launcher names /usr/local")
    return entry


def main(cmake, build, sample):
    if shutil.which("xdotool") is None or shutil.which("gio") is None:
        print("xdotool or gio is missing: skipped")
        return SKIP
    failures = []
    work = tempfile.mkdtemp(prefix="mirano-installed-")
    server = None
    try:
        prefix = os.path.join(work, "a $prefix's folder")
        entry = check_install(cmake, build, prefix, failures)
        if entry is not None:
            server, display = start_xvfb()
            if server is None:
                print("no X server could be started: skipped")
                return SKIP
            home = os.path.join(work, "home")
            os.mkdir(home)
            picture = os.path.join(home, "test card.jpg")
            shutil.copy(sample, picture)
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": display, "LANG": "C.UTF-8",
                   "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/share"}
            run = subprocess.Popen(["gio", "launch", entry, picture], cwd=home, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            ids = wait_for(lambda: window_ids(env, "test card.jpg"), 90)
            if not ids:
                run.kill()
                out, err = run.communicate()
                failures.append(f"no window titled 'test card.jpg' was mapped; gio said {err!r}")
            else:
                pid = subprocess.run(["xdotool", "getwindowpid", ids[0]], env=env, capture_output=True,
                                     text=True).stdout.strip()
                program = os.readlink(f"/proc/{pid}/exe") if pid.isdigit() else "(no process named)"
                if program != os.path.join(prefix, "bin", "mirano-window"):
                    failures.append(f"the window's program is {program}, not the prefix's mirano-window")
                subprocess.run(["xdotool", "windowfocus", "--sync", ids[0], "key", "space"], env=env)
                if not wait_for(lambda: not window_ids(env, "test card.jpg"), 30):
                    failures.append("the window stayed after the key")
                run.wait(timeout=30)
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print(f)
    print("desktop open from an install:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
