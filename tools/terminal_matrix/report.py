"""The table: each case judged, its cells short, and every fault in full
below it."""

import json

from .pictures import ASPECT_TOLERANCE_GRAPHICS, ASPECT_TOLERANCE_SYMBOLS, COLOUR_TOLERANCE, RAMP_STEPS

COLUMNS = ["picture", "protocol", "aspect", "colours", "photo", "text", "keys", "restored"]
HEADINGS = ["set-up", "size", "window", "picture", "protocol", "aspect", "bars: worst / mean", "photo: mean / worst",
            "text", "keys", "restored"]


def judge(res):
    """The table's cells, each "ok" or what is wrong with it."""
    cells = {}
    if res.get("error"):
        return {k: "-" for k in COLUMNS} | {"picture": "NO: " + res["error"]}
    relay = res.get("relay", {})
    if not res["shown"]:
        cells["picture"] = "NO: " + "; ".join(res["notes"][:1])
    elif res["recognised"]:
        cells["picture"] = f"ok {res['picture']}"
    else:
        cells["picture"] = f"NO: {res['picture']} drawn, not in the card's colours"
    probes = ", ".join(res.get("probes", []))
    cells["protocol"] = res["protocol"] + (f" (asked: {probes})" if probes else "")
    if res["shown"]:
        a, want = res["aspect"], res["want_aspect"]
        tol = ASPECT_TOLERANCE_SYMBOLS if res["protocol"].startswith("symbols") else ASPECT_TOLERANCE_GRAPHICS
        off = a / want - 1
        cells["aspect"] = ("ok " if abs(off) <= tol else "NO ") + f"{a:.3f} ({off:+.1%})"
        err, name, got, want_c = res["colour_max"]
        good = err <= COLOUR_TOLERANCE and res["ramp_distinct"] == RAMP_STEPS
        cells["colours"] = (("ok" if good else "NO") + f" max {err} ({name} {got} for {want_c}), mean "
                            f"{res['colour_mean']:.1f}, ramp {res['ramp_distinct']}/{RAMP_STEPS}, "
                            f"{res['screen_colours']} colours on the screen")
        sx = res.get("sixel")
        if sx:
            cells["colours"] += (f"; sixel palette {sx['palette']} colours for the board's {sx['board']}, "
                                 f"board colour off by up to {sx['worst']} (mean {sx['mean']:.1f})")
            if sx["board"] <= 256 and sx["worst"] > 2 and cells["colours"].startswith("ok"):
                cells["colours"] = "NO" + cells["colours"][2:]
    else:
        cells["aspect"] = cells["colours"] = "-"
    if "text_lines" not in res:
        cells["text"] = "? no reference"
    elif not res["text_lines"]:
        cells["text"] = "? the reference shows no text"
    elif res["text_wrong"]:
        cells["text"] = (f"NO: {len(res['text_wrong'])} of {res['text_lines']} lines differ from the reference "
                         f"(lines {', '.join(str(i + 1) for i in res['text_wrong'])})")
    elif len(res["text_gone"]) == res["text_lines"]:
        cells["text"] = "NO: no line of the text left" + (" (the picture fills the window)" if res.get("kept") else "")
    else:
        gone = len(res["text_gone"])
        cells["text"] = "ok" + (f" ({gone} of {res['text_lines']} lines scrolled off above the picture)"
                                if gone else "")
    rc = relay.get("rc")
    if res.get("ended_early"):
        cells["keys"] = f"NO: ended before the key (exit code {rc})"
    elif res.get("ended") and rc == 0 and res.get("kept") is False:
        cells["keys"] = "NO: the picture was not kept after ESC"
    elif res.get("ended") and rc == 0:
        cells["keys"] = "ok" + (" (picture kept)" if res.get("kept") else "")
    elif res.get("ended"):
        cells["keys"] = f"NO: exit code {rc}"
    elif res.get("ended_second_key"):
        cells["keys"] = "NO: needed a second key"
    else:
        cells["keys"] = "NO: did not end"
    wrong = []
    if relay and not relay.get("modes_restored"):
        wrong.append("modes " + ",".join(relay.get("modes_differ", [])))
    if relay.get("left_for_shell"):
        wrong.append("input left for the shell: " + repr(bytes.fromhex(relay["left_for_shell"]))[2:-1])
    if relay.get("late_replies"):
        wrong.append("late replies: " + repr(bytes.fromhex(relay["late_replies"]))[2:-1])
    before, after = res.get("title_changed", ("", ""))
    # A title that the terminal gives itself (terminator's, after the
    # command it runs) is the reference terminal's too.
    if before != after and after != res.get("ref_title"):
        wrong.append(f"window title {before!r} became {after!r}")
    pbefore, pafter = res.get("pane_title", (None, None))
    if pbefore != pafter:
        wrong.append(f"pane title {pbefore!r} became {pafter!r}")
    if res.get("residue") and "kept" not in res:
        wrong.append(f"screen differs outside the text in {box_text(res['residue'])}")
    cells["restored"] = "ok" if not wrong and relay else ("NO: " + "; ".join(wrong) if wrong else "? no relay")
    if "photo_error" not in res:
        cells["photo"] = "-"
    elif res["photo_error"] is None:
        cells["photo"] = "? the photo was not seen still" + ("" if res.get("photo_ended") else ", and did not end")
    else:
        mean, worst = res["photo_error"]
        cells["photo"] = f"mean {mean:.1f}, worst {worst:.0f}" + ("" if res.get("photo_ended") else
                                                                   "; NO: the photo's run did not end")
    only = res.get("only")
    if only:
        cells = {k: (v if k in only else "-") for k, v in cells.items()}
    return cells


def box_text(b):
    return f"{b[2] - b[0]}x{b[3] - b[1]} at ({b[0]},{b[1]})"


def short(column, cell, res):
    if cell in ("-", "") or cell.startswith("?"):
        return cell[:1] or "-"
    verdict = "NO" if cell.startswith("NO") else "ok"
    if column == "protocol":
        return cell.split(" (asked")[0].replace("symbols, ", "symbols ")
    if column == "aspect":
        return f"{verdict} {res['aspect']:.3f}"
    if column == "colours":
        return f"{verdict} {res['colour_max'][0]} / {res['colour_mean']:.1f}"
    if column == "photo":
        mean, worst = res["photo_error"]
        return f"{mean:.1f} / {worst:.0f}"
    return verdict


def short_cells(res, cells):
    return [short(c, cells.get(c, "-"), res) for c in COLUMNS]


def compare(before_path, after_path):
    """The cells of two runs' --json files that differ, case by case."""
    before = {r["name"]: r for r in json.load(open(before_path))}
    after = {r["name"]: r for r in json.load(open(after_path))}
    lines = ["| case | column | before | after |", "|---|---|---|---|"]
    same = 0
    for name in list(before) + [n for n in after if n not in before]:
        b, a = before.get(name), after.get(name)
        if not b or not a:
            lines.append(f"| {name} | - | {'measured' if b else '-'} | {'measured' if a else '-'} |")
            continue
        changed = [c for c in COLUMNS if b["short"].get(c) != a["short"].get(c)]
        same += not changed
        for c in changed:
            lines.append(f"| {name} | {c} | {b['short'].get(c)} | {a['short'].get(c)} |")
    return "\n".join(lines) + f"\n\n{same} cases the same."


def summary(path):
    """A --json file as one row per set-up, its sizes side by side in each
    cell (default ; 1000x700 ; max) where they differ, for a closing
    note."""
    runs = json.load(open(path))
    by_setup = {}
    for r in runs:
        name, _, size = r["name"].partition("@")
        by_setup.setdefault(name, {})[size] = r
    heads = ["set-up", "picture", "protocol", "aspect", "bars worst / mean", "photo mean", "text", "keys", "restored"]
    lines = ["| " + " | ".join(heads) + " |", "|" + "---|" * len(heads)]
    for name, sizes in by_setup.items():
        runs_ = [sizes[s] for s in ("default", "1000x700", "max") if s in sizes] or list(sizes.values())

        def joined(column, strip=False):
            values = [r["short"].get(column, "-") for r in runs_]
            if strip:
                values = [v.replace("ok ", "") for v in values]
            return values[0] if len(set(values)) == 1 else " ; ".join(values)

        def verdicts(column):
            bad = [s for s, r in sizes.items() if r["short"].get(column, "-").startswith("NO")]
            if not bad:
                return joined(column)
            return "NO" + ("" if len(bad) == len(sizes) else " at " + ", ".join(bad))
        photo = " ; ".join(r["short"].get("photo", "-").split(" / ")[0] for r in runs_)
        lines.append("| " + " | ".join([name, verdicts("picture"), joined("protocol"), joined("aspect", True), joined("colours", True), photo,
                                        verdicts("text"), verdicts("keys"), verdicts("restored")]) + " |")
    return "\n".join(lines)


def table(rows):
    """rows: (case, its result, its cells)."""
    lines = ["| " + " | ".join(HEADINGS) + " |", "|" + "---|" * len(HEADINGS)]
    for case, res, cells in rows:
        line = [case["setup_name"], case["size"], res.get("window", "-")]
        line += short_cells(res, cells)
        lines.append("| " + " | ".join(v.replace("|", "\\|") for v in line) + " |")
    return "\n".join(lines)


def faults(rows):
    out = []
    for case, res, cells in rows:
        for c in COLUMNS:
            v = cells.get(c, "-")
            if v.startswith("NO") or v.startswith("?") or "NO:" in v:
                out.append(f"- {case['name']}: {c}: {v}")
    return out
