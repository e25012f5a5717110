"""The set-ups measured: a terminal, what runs inside it (a multiplexer,
ssh), the locale and the viewer's options. Every set-up is measured at
each window size of SIZES unless it names its own.

A terminal is a small description: how it runs a command (argv), and
what else it needs (an OpenGL renderer, a session bus, Wayland). What runs
inside it is one of INSIDE's names; the case's folder keeps its sockets
and settings."""

import os

# The terminal's own default, a window of 1000 x 700 pixels, and the whole
# screen (there is no window manager: the window is made as large as the
# screen, as maximising would).
SIZES = ["default", "1000x700", "max"]

CJK_FONT = "Noto Sans Mono CJK JP"
LATIN_FONT = "DejaVu Sans Mono"


def terminal(*argv, gl=False, needs=None, wayland=False, bus=False):
    """argv runs the command that follows it; "{cmd}" in it stands for
    the command as one string, for terminals that take it so."""
    return dict(argv=list(argv), gl=gl, needs=needs or [argv[0]], wayland=wayland, bus=bus)


def mlterm(encoding=None):
    return terminal("mlterm", "--bg", "black", "--fg", "white", "--type", "xft", "--sb=false", "-w", "14",
                    *(["-E", encoding] if encoding else []), "-e")


GNOME_PROFILE = ("org.gnome.Terminal.Legacy.Profile:"
                 "/org/gnome/terminal/legacy/profiles:/:b1dcc9dd-5262-4d8d-a863-c897e6d979b9/")
GNOME_SETTINGS = "; ".join(f"gsettings set {GNOME_PROFILE} {k} {v}" for k, v in (
    ("use-theme-colors", "false"), ("background-color", "'#000000'"), ("foreground-color", "'#ffffff'"),
    ("scrollbar-policy", "never"), ("cursor-blink-mode", "off")))
MATE_PROFILE = "org.mate.terminal.profile:/org/mate/terminal/profiles/default/"
MATE_SETTINGS = "; ".join(f"gsettings set {MATE_PROFILE} {k} {v}" for k, v in (
    ("use-theme-colors", "false"), ("background-color", "'#000000'"), ("foreground-color", "'#ffffff'"),
    ("scrollbar-position", "hidden"), ("cursor-blink-mode", "off")))
TILIX_PROFILE = "com.gexperts.Tilix.Profile:/com/gexperts/Tilix/profiles/2b7c4080-0ddd-46c5-8f23-563fd3ba789d/"
TILIX_SETTINGS = "; ".join(f"gsettings set {TILIX_PROFILE} {k} {v}" for k, v in (
    ("use-theme-colors", "false"), ("background-color", "'#000000'"), ("foreground-color", "'#ffffff'"),
    ("show-scrollbar", "false"), ("cursor-blink-mode", "off")))

TERMINALS = {
    "xterm": terminal("xterm", "+sb", "-bg", "black", "-fg", "white", "-fa", LATIN_FONT, "-fs", "10", "-e"),
    "xterm-vt340": terminal("xterm", "-ti", "vt340", "+sb", "-bg", "black", "-fg", "white", "-fa", LATIN_FONT,
                            "-fs", "10", "-e"),
    # mlterm picks its Japanese fonts by the locale's language.
    "mlterm": mlterm(),
    "mlterm-sjis": mlterm("SJIS"),
    "mlterm-eucjp": mlterm("EUC-JP"),
    "kitty": terminal("kitty", "-o", "cursor_blink_interval=0", "-o", "background=#000000", "-o",
                      "foreground=#ffffff", "-o", "remember_window_size=no", gl=True),
    "konsole": terminal("konsole", "--nofork", "--separate", "--hide-menubar", "--hide-tabbar", "-p",
                        "ColorScheme=WhiteOnBlack", "-p", "ScrollBarPosition=2", "-e"),
    "xfce4-terminal": terminal("xfce4-terminal", "--disable-server", "--hide-menubar", "--hide-toolbar",
                               "--hide-scrollbar", "-x"),
    "st": terminal("stterm", "-f", "DejaVu Sans Mono:pixelsize=14", "-e"),
    "urxvt": terminal("urxvt", "-bg", "black", "-fg", "white", "+sb", "-fn",
                      f"xft:DejaVu Sans Mono:pixelsize=14,xft:{CJK_FONT}:pixelsize=14", "-e"),
    "alacritty": terminal("alacritty", "-o", "colors.primary.background='#000000'", "-o",
                          "colors.primary.foreground='#ffffff'", "-e", gl=True),
    # qterminal's settings are written for it (measure.terminal_env).
    "qterminal": terminal("qterminal", "-e"),
    # GNOME Terminal's and MATE Terminal's servers run on a session bus of
    # their own, with their profiles' colours set there first.
    "gnome-terminal": terminal("sh", "-c", GNOME_SETTINGS + "; exec gnome-terminal --wait --hide-menubar -- {cmd}",
                               needs=["dbus-run-session", "gnome-terminal"], bus=True),
    "mate-terminal": terminal("sh", "-c", MATE_SETTINGS + "; exec mate-terminal --disable-factory --hide-menubar "
                              "-x {cmd}", needs=["dbus-run-session", "mate-terminal"], bus=True),
    "pterm": terminal("pterm", "-e"),
    "lxterminal": terminal("lxterminal", "--no-remote", "-e", "{cmd}"),
    "terminator": terminal("terminator", "-u", "-x"),
    "tilix": terminal("sh", "-c", TILIX_SETTINGS + "; exec tilix --new-process -e \"{cmd}\"",
                      needs=["dbus-run-session", "tilix"], bus=True),
    "sakura": terminal("sakura", "-x", "{cmd}"),
    "zutty": terminal("zutty", "-quiet", "-e", gl=True),
    # Eterm knows no UTF-8: EUC-JP with its Japanese X fonts.
    "Eterm": terminal("Eterm", "-P", "", "-b", "black", "-f", "white", "--scrollbar", "0", "--buttonbar", "0",
                      "--mencoding", "eucj", "-F", "7x14", "-M", "k14", "-e"),
    "cool-retro-term": terminal("cool-retro-term", "-e", gl=True),
    "foot": terminal("foot", "-o", "colors.background=000000", "-o", "colors.foreground=ffffff", wayland=True),
}


def setup(terminal_name, inside=None, **more):
    return dict(terminal=terminal_name, inside=inside, **more)


# name: the set-up. Besides terminal and inside: locale, opts (the
# viewer's), args (more for the terminal), sizes, shrink (the window made
# this small during the wait), command_line (a shell's line before the
# viewer's report), only (the columns that mean something there),
# still_screen (False: the screen is never the same twice, so it is not
# compared).
SETUPS = {
    "xterm": setup("xterm"),
    "xterm-vt340": setup("xterm-vt340"),
    # Shrunk from 100x40 to 75x28 cells while the picture is shown.
    "xterm-shrink": setup("xterm", args=["-geometry", "100x40"], sizes=["default"],
                          shrink=(75 * 8 + 4, 28 * 17 + 4)),
    "mlterm": setup("mlterm", locale="ja_JP.UTF-8"),
    "mlterm-sjis": setup("mlterm-sjis", locale="ja_JP.SJIS"),
    "mlterm-eucjp": setup("mlterm-eucjp", locale="ja_JP.EUC-JP"),
    # Shrunk during the wait at the trace level, whose report fills more
    # than the window: the report's last line must stay above the prompt.
    # (EUC-JP's wider cells keep the banner on one line at 700 pixels:
    # mlterm does not rewrap the lines it already shows.)
    "mlterm-shrink": setup("mlterm", args=["--geometry", "100x32"], locale="ja_JP.UTF-8", opts=["-i2"],
                           sizes=["default"], shrink=(600, 352), command_line=True),
    "mlterm-eucjp-shrink": setup("mlterm-eucjp", args=["--geometry", "100x32"], locale="ja_JP.EUC-JP",
                                 opts=["-i2"], sizes=["default"], shrink=(700, 352), command_line=True),
    "kitty": setup("kitty"),
    "konsole": setup("konsole"),
    "xfce4-terminal": setup("xfce4-terminal"),
    "st": setup("st"),
    "urxvt": setup("urxvt"),
    "alacritty": setup("alacritty"),
    "qterminal": setup("qterminal"),
    "gnome-terminal": setup("gnome-terminal"),
    "pterm": setup("pterm"),
    "lxterminal": setup("lxterminal"),
    "terminator": setup("terminator"),
    "tilix": setup("tilix"),
    "sakura": setup("sakura"),
    "zutty": setup("zutty"),
    "mate-terminal": setup("mate-terminal"),
    "Eterm": setup("Eterm", locale="ja_JP.EUC-JP"),
    # Its screen flickers and has noise on purpose: measured for the keys
    # and the terminal's modes only, after a fixed wait.
    "cool-retro-term": setup("cool-retro-term", only=["keys", "restored"], still_screen=False),
    "foot": setup("foot"),
    "tmux": setup("xterm", "tmux"),
    "tmux-vt340": setup("xterm-vt340", "tmux"),
    "tmux-kitty": setup("kitty", "tmux"),
    "tmux-konsole": setup("konsole", "tmux"),
    # tmux passes on what its outer terminal tells: here VTE's cell size.
    "tmux-xfce4": setup("xfce4-terminal", "tmux"),
    "tmux-gnome": setup("gnome-terminal", "tmux"),
    # tmux passing graphics on to the terminal around it.
    "tmux-pass-kitty": setup("kitty", "tmux-passthrough"),
    "tmux-pass-konsole": setup("konsole", "tmux-passthrough"),
    "tmux-pass-vt340": setup("xterm-vt340", "tmux-passthrough"),
    "tmux-pass-mlterm": setup("mlterm", "tmux-passthrough", locale="ja_JP.UTF-8"),
    "screen": setup("xterm", "screen"),
    "screen-altscreen": setup("xterm", "screen-altscreen"),
    "screen-kitty": setup("kitty", "screen"),
    "screen-kitty-altscreen": setup("kitty", "screen-altscreen"),
    "ssh": setup("xterm", "ssh"),
    "ssh-kitty": setup("kitty", "ssh"),
}


def inner_command(case, script):
    """What the terminal runs: the script, or the script inside a
    multiplexer or over ssh."""
    inside = case["setup"]["inside"]
    plain = ["/bin/sh", script]
    if inside in ("tmux", "tmux-passthrough"):
        # tmux's own defaults, or with allow-passthrough on.
        conf = os.devnull
        if inside == "tmux-passthrough":
            conf = os.path.join(case["dir"], "tmux.conf")
            with open(conf, "w") as f:
                f.write("set -g allow-passthrough on\n")
        return ["tmux", "-S", os.path.join(case["dir"], "mux"), "-f", conf, "new-session", *plain]
    if inside in ("screen", "screen-altscreen"):
        # screen's own default settings and Debian's, with or without its
        # alternate screen.
        rc = os.path.join(case["dir"], "screenrc")
        with open(rc, "w") as f:
            f.write("source /etc/screenrc\n" + ("altscreen on\n" if inside == "screen-altscreen" else ""))
        return ["screen", "-S", "matrix", "-c", rc, *plain]
    if inside == "ssh":
        ssh = case["ssh"]
        return ["ssh", "-t", "-p", str(ssh["port"]), "-i", ssh["key"], "-o", "StrictHostKeyChecking=no",
                "-o", f"UserKnownHostsFile={os.devnull}", "-o", "LogLevel=ERROR", "root@127.0.0.1", *plain]
    return plain


def terminal_argv(case, script):
    entry = TERMINALS[case["setup"]["terminal"]]
    cmd = inner_command(case, script)
    joined = " ".join(f"'{a}'" for a in cmd)
    argv = [a.replace("{cmd}", joined) for a in entry["argv"]]
    extra = case["setup"].get("args", [])
    if "{cmd}" in " ".join(entry["argv"]):
        argv = argv[:1] + extra + argv[1:]
    else:
        argv = argv[:1] + extra + argv[1:] + cmd
    if entry["bus"]:
        argv = ["dbus-run-session", "--", *argv]
    return argv


def multiplexer(case):
    inside = case["setup"]["inside"] or ""
    return "tmux" if inside.startswith("tmux") else "screen" if inside.startswith("screen") else None


def programs(setup_):
    entry = TERMINALS[setup_["terminal"]]
    inside = setup_["inside"] or ""
    extra = {"ssh": ["ssh", "/usr/sbin/sshd", "ssh-keygen"]}.get(inside, [])
    if inside.startswith("screen") or inside.startswith("tmux"):
        extra = [inside.split("-")[0]]
    if entry["wayland"]:
        extra += ["sway", "grim", "wtype", "swaymsg"]
    return entry["needs"] + extra
