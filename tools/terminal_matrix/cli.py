"""The command line: the cases (set-ups at window sizes), run a few at a
time, and the table."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from . import setups
from .extras import query_cost, sixel_colours
from .measure import codeset_of, run_case
from .relay import relay_main
from .report import COLUMNS, compare, faults, judge, short_cells, summary, table
from .screens import SshServer


def make_locales(work):
    """Japanese locales in a folder of our own (LOCPATH): the system needs
    none of them installed."""
    locpath = os.path.join(work, "locales")
    os.makedirs(locpath, exist_ok=True)
    for name, charmap in (("ja_JP.UTF-8", "UTF-8"), ("ja_JP.EUC-JP", "EUC-JP"), ("ja_JP.SJIS", "SHIFT_JIS")):
        if not os.path.isdir(os.path.join(locpath, name)):
            subprocess.run(["localedef", "--no-warnings=ascii", "-i", "ja_JP", "-f", charmap,
                            os.path.join(locpath, name)], capture_output=True)
    return locpath


def make_photo(build, work):
    """The photo of the colour column: mirano-make-photo's, as a JPEG."""
    maker = os.path.join(build, "mirano-make-photo")
    if not os.access(maker, os.X_OK) or not shutil.which("cjpeg"):
        return None
    ppm, jpg = os.path.join(work, "photo.ppm"), os.path.join(work, "photo.jpg")
    with open(ppm, "wb") as f:
        subprocess.run([maker, "640", "400", "1"], stdout=f, check=True)
    subprocess.run(["cjpeg", "-quality", "90", "-outfile", jpg, ppm], check=True)
    return jpg


def cases_of(names, sizes):
    """name or name@size: the set-ups at their sizes."""
    out = []
    for n in names:
        name, _, size = n.partition("@")
        for s in [size] if size else sizes:
            if s in setups.SETUPS[name].get("sizes", setups.SIZES) and (name, s) not in out:
                out.append((name, s))
    return out


def main(doc):
    if len(sys.argv) > 2 and sys.argv[1] == "--relay":
        sys.exit(relay_main(sys.argv[2], sys.argv[3:]))
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?")
    parser.add_argument("setups", nargs="*", help="set-ups, each NAME or NAME@SIZE (default: all)")
    parser.add_argument("--list", action="store_true", help="list the set-ups")
    parser.add_argument("--sizes", default=",".join(setups.SIZES),
                        help="window sizes: default, WxH pixels, max (default: %(default)s)")
    parser.add_argument("--no-photo", action="store_true", help="leave out the photo's colours")
    parser.add_argument("--query-cost", action="store_true", help="only measure the query cost")
    parser.add_argument("--sixel-colours", action="store_true",
                        help="only measure the sixel images' colours (card and photos) against libsixel's")
    parser.add_argument("--opts", default="", help="viewer options, e.g. '-m8' (default: none)")
    parser.add_argument("--key", default="space",
                        help="the key that ends the wait, an X key name (default space; Escape, Return, Up, F5)")
    parser.add_argument("--keep", help="keep work files in this folder")
    parser.add_argument("--jobs", type=int, default=4, help="cases measured at once (default 4)")
    parser.add_argument("--json", help="also write the cells to this file, for --compare")
    parser.add_argument("--compare", nargs=2, metavar=("BEFORE", "AFTER"),
                        help="only compare two --json files: the cells that changed")
    parser.add_argument("--summary", metavar="JSON", help="only print a --json file as one row per set-up")
    args = parser.parse_intermixed_args()
    if args.summary:
        print(summary(args.summary))
        return
    if args.compare:
        print(compare(*args.compare))
        return
    if args.list:
        for name, s in setups.SETUPS.items():
            inside = f" inside {s['terminal']}" if s["inside"] else ""
            print(f"{name}: {s['inside'] or s['terminal']}{inside}, sizes {', '.join(s.get('sizes', setups.SIZES))}")
        return
    if not args.build:
        parser.error("BUILD_DIR is needed")
    build = os.path.abspath(args.build)
    if args.query_cost:
        query_cost(build)
        return
    if args.sixel_colours:
        sixel_colours(build)
        return
    tools = [t for t in ("Xvfb", "xwd", "xdotool", "localedef") if shutil.which(t) is None]
    tools += [p for p in ("mirano", "mirano-shot") if not os.access(os.path.join(build, p), os.X_OK)]
    if tools:
        sys.exit("terminal-matrix: missing " + ", ".join(tools))
    names = args.setups or list(setups.SETUPS)
    unknown = [n for n in names if n.partition("@")[0] not in setups.SETUPS]
    if unknown:
        parser.error("unknown set-up: " + ", ".join(unknown) + " (see --list)")
    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="terminal-matrix-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)
    locpath = make_locales(work)
    photo = None if args.no_photo else make_photo(build, work)
    started = time.monotonic()
    cases = []
    for name, size in cases_of(names, args.sizes.split(",")):
        s = setups.SETUPS[name]
        locale_name = s.get("locale", "C.UTF-8")
        cases.append(dict(name=f"{name}@{size}", setup_name=name, setup=s, size=size, build=build,
                          dir=os.path.join(work, f"{name}@{size}"), opts=s.get("opts", []) + args.opts.split(),
                          locale=locale_name, codeset=codeset_of(locale_name), locpath=locpath, key=args.key,
                          photo=None if "colours" not in s.get("only", ["colours"]) or s.get("shrink") else photo))
    ssh = None
    if any(c["setup"]["inside"] == "ssh" for c in cases) and shutil.which("/usr/sbin/sshd"):
        ssh = SshServer(work)
        for c in cases:
            c["ssh"] = dict(port=ssh.port, key=ssh.key)
    results = {}
    lock = threading.Lock()
    queue = list(cases)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                case = queue.pop(0)
            missing = [p for p in setups.programs(case["setup"]) if shutil.which(p) is None]
            if missing:
                res = dict(name=case["name"], error="not installed: " + ", ".join(missing), notes=[])
            else:
                try:
                    res = run_case(case)
                except Exception as e:  # a broken terminal must not stop the others
                    res = dict(name=case["name"], error=f"{type(e).__name__}: {e}", notes=[])
            res["only"] = case["setup"].get("only")
            with lock:
                results[case["name"]] = res
                print(f"{case['name']}: measured", file=sys.stderr)
    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        if ssh:
            ssh.close()
    rows = [(c, results[c["name"]], judge(results[c["name"]])) for c in cases]
    if args.json:
        with open(args.json, "w") as f:
            json.dump([dict(name=c["name"], window=r.get("window", "-"), cells=cells,
                            short=dict(zip(COLUMNS, short_cells(r, cells)))) for c, r, cells in rows], f, indent=1)
    print(f"Build {build}, options {args.opts or '(none)'}, test card" + (" and photo" if photo else "")
          + f", key: {args.key}\n")
    print(table(rows))
    print("\nFaults:\n")
    print("\n".join(faults(rows)) or "none")
    print("\nDetails:\n")
    for c, r, _ in rows:
        extra = []
        if r.get("window"):
            extra.append(f"window {r['window']}")
        if r.get("bytes"):
            extra.append(f"{r['bytes']} bytes written")
        if r.get("protocol"):
            probes = ", ".join(r.get("probes", []))
            extra.append(r["protocol"] + (f" (asked: {probes})" if probes else ""))
        if r.get("relay"):
            extra.append(f"TIOCGWINSZ {r['relay'].get('winsize')}")
            extra.append(f"{r['relay']['seconds']} s from start to exit")
        extra += r.get("notes", [])
        print(f"- {c['name']}: " + ", ".join(extra))
    print(f"\n{len(cases)} cases in {time.monotonic() - started:.0f} s; work files in {work}"
          + ("" if args.keep else " (removed)"))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
