"""Where a terminal runs: a private Xvfb server, or a headless sway for
the Wayland terminals; and the ssh server on the loopback for the ssh
set-ups. Both screens offer the same few things: start a program, find
the terminal's window, take a screenshot, press a key, resize."""

import json
import os
import pwd
import select
import shutil
import socket
import subprocess
import time

from .pictures import read_ppm, read_xwd

SCREEN_W, SCREEN_H = 1920, 1080


def screen_size(size):
    """The window size of a SIZES name: None for the terminal's own."""
    if size == "max":
        return SCREEN_W, SCREEN_H
    if size and size != "default":
        w, h = size.split("x")
        return int(w), int(h)
    return None


class Display:
    """A private Xvfb server without a window manager."""

    def __init__(self, work):
        self.work = work
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0",
                                      f"{SCREEN_W}x{SCREEN_H}x24"], pass_fds=[w],
                                     stdout=open(os.path.join(work, "xvfb.log"), "w"), stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], 10)
            if not ready:
                break
            c = os.read(r, 16)
            if not c:
                break
            number += c
        os.close(r)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def terminal_env(self, env):
        return dict(env, DISPLAY=self.name)

    def popen_user(self):
        return {}

    def run(self, *argv, timeout=10):
        return subprocess.run(list(argv), env=dict(os.environ, DISPLAY=self.name), capture_output=True, text=True,
                              timeout=timeout)

    def shot(self, name):
        path = os.path.join(self.work, name + ".xwd")
        self.run("xwd", "-root", "-silent", "-out", path)
        return read_xwd(path)

    def main_window(self, seconds=10):
        """The largest visible top-level window and its x, y, width and
        height."""
        root = self.run("xdotool", "search", "--maxdepth", "0", "--name", "").stdout.split()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            r = self.run("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "")
            best = None
            for w in r.stdout.split():
                if w in root:
                    continue
                g = self.run("xdotool", "getwindowgeometry", "--shell", w).stdout
                vals = dict(line.split("=") for line in g.split() if "=" in line)
                area = int(vals.get("WIDTH", 0)) * int(vals.get("HEIGHT", 0))
                if area and area <= SCREEN_W * SCREEN_H and (best is None or area > best[0]):
                    best = (area, w, tuple(int(vals[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
            if best:
                return best[1], best[2]
            time.sleep(0.2)
        return None, None

    def focus(self, w):
        self.run("xdotool", "windowfocus", "--sync", w)

    def key(self, w, key):
        self.focus(w)
        self.run("xdotool", "key", key)

    def resize(self, w, size):
        self.run("xdotool", "windowmove", w, "0", "0")
        self.run("xdotool", "windowsize", w, *map(str, size))

    def title(self, w):
        return self.run("xdotool", "getwindowname", w).stdout.strip() if w else ""

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# sway refuses to run as root, and XWayland wants a user with a passwd
# entry: the Wayland set-ups run as this one, made when missing.
WAYLAND_USER = "mirano-matrix"


def wayland_user():
    try:
        return pwd.getpwnam(WAYLAND_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", WAYLAND_USER],
                       check=True, capture_output=True)
        return pwd.getpwnam(WAYLAND_USER)


def give_to(path, user):
    for root, dirs, files in os.walk(path):
        for name in [root] + [os.path.join(root, n) for n in dirs + files]:
            os.lchown(name, user.pw_uid, user.pw_gid)


class Sway:
    """A headless sway with one output of the Xvfb screens' size, run as
    WAYLAND_USER with a private runtime folder. Windows float at their own
    size unless resized; "maximised" is the tiled window filling the
    output."""

    def __init__(self, work):
        self.work = work
        self.user = wayland_user()
        self.runtime = os.path.join(work, "sway-runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        config = os.path.join(work, "sway.conf")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN_W}x{SCREEN_H} position 0 0 bg #000000 solid_color\n"
                    "xwayland enable\ndefault_border none\ndefault_floating_border none\n"
                    "focus_follows_mouse no\nfor_window [app_id=\".*\"] floating enable, move position 0 0\n")
        give_to(work, self.user)
        # The work folder's parents must let the user in.
        parent = os.path.dirname(work)
        while parent not in ("/", ""):
            mode = os.stat(parent).st_mode
            if not mode & 0o001:
                os.chmod(parent, mode | 0o011)
            parent = os.path.dirname(parent)
        self.env = dict(PATH="/usr/local/bin:/usr/bin:/bin", HOME=work, XDG_RUNTIME_DIR=self.runtime,
                        WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                        USER=self.user.pw_name)
        self.proc = subprocess.Popen(["sway", "-c", config], env=self.env, **self.popen_user(),
                                     stdout=open(os.path.join(work, "sway.log"), "w"), stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 15
        self.socket = None
        while time.monotonic() < deadline and self.proc.poll() is None:
            names = os.listdir(self.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc")]
            way = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            if ipc and way:
                self.socket = os.path.join(self.runtime, ipc[0])
                self.wayland = way[0]
                break
            time.sleep(0.2)
        if not self.socket:
            raise RuntimeError("sway did not start (see sway.log)")
        time.sleep(0.5)

    def terminal_env(self, env):
        return dict(env, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland, USER=self.user.pw_name)

    def popen_user(self):
        return dict(user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])

    def run(self, *argv, timeout=10):
        env = dict(self.env, SWAYSOCK=self.socket, WAYLAND_DISPLAY=self.wayland)
        return subprocess.run(list(argv), env=env, capture_output=True, timeout=timeout, **self.popen_user())

    def swaymsg(self, *command):
        return self.run("swaymsg", *command).stdout.decode("utf-8", "replace")

    def shot(self, name):
        # PPM: read at once, where a PNG would be unfiltered pixel by pixel.
        path = os.path.join(self.work, name + ".ppm")
        data = self.run("grim", "-t", "ppm", "-").stdout
        with open(path, "wb") as f:
            f.write(data)
        return read_ppm(data)

    def views(self):
        try:
            tree = json.loads(self.swaymsg("-t", "get_tree"))
        except ValueError:
            return []
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def main_window(self, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            views = self.views()
            if views:
                v = max(views, key=lambda n: n["rect"]["width"] * n["rect"]["height"])
                r = v["rect"]
                return str(v["id"]), (r["x"], r["y"], r["width"], r["height"])
            time.sleep(0.2)
        return None, None

    def focus(self, w):
        self.swaymsg(f"[con_id={w}] focus")

    def key(self, w, key):
        self.focus(w)
        # Without the pause the client may meet the key before the keymap
        # of wtype's new virtual keyboard, and drop it.
        self.run("wtype", "-s", "300", "-k", key)

    def resize(self, w, size):
        if size == (SCREEN_W, SCREEN_H):
            self.swaymsg(f"[con_id={w}] floating disable")
        else:
            self.swaymsg(f"[con_id={w}] resize set {size[0]} {size[1]}, move position 0 0")

    def title(self, w):
        for v in self.views():
            if str(v["id"]) == w:
                return v.get("name") or ""
        return ""

    def close(self):
        try:
            os.killpg(self.proc.pid, 15)
            self.proc.wait(5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.proc.pid, 9)
            except ProcessLookupError:
                pass


def screen_for(terminal, work):
    return Sway(work) if terminal["wayland"] else Display(work)


class SshServer:
    """sshd on a free loopback port, with a host key and a client key made
    for the run and Debian's AcceptEnv (LANG, LC_*): ssh to localhost as
    a user would, with TERM and the locale carried over and nothing else."""

    def __init__(self, work):
        self.work = os.path.join(work, "ssh")
        os.makedirs(self.work, mode=0o700, exist_ok=True)
        host_key = os.path.join(self.work, "host_key")
        self.key = os.path.join(self.work, "client_key")
        for k in (host_key, self.key):
            if not os.path.exists(k):
                subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", k], check=True)
        shutil.copy(self.key + ".pub", os.path.join(self.work, "authorized_keys"))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        config = os.path.join(self.work, "sshd_config")
        with open(config, "w") as f:
            f.write(f"ListenAddress 127.0.0.1\nPort {self.port}\nHostKey {host_key}\n"
                    f"AuthorizedKeysFile {self.work}/authorized_keys\nStrictModes no\nUsePAM no\n"
                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                    f"PidFile {self.work}/sshd.pid\nPrintMotd no\nPrintLastLog no\nAcceptEnv LANG LC_*\n")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                                     stdout=open(os.path.join(self.work, "sshd.log"), "w"),
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    break
            time.sleep(0.1)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
