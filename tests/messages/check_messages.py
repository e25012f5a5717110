#!/usr/bin/env python3
"""The message tables of docs/messages.md and docs/mirano.1 against the sources.

check_messages.py SOURCE_DIR
    Reads every message format the programs print from SOURCE_DIR/src
    (say() and fail() formats, the two messages given to read_segment(),
    and the notes written with fprintf(stderr, ...)), and every message row
    of SOURCE_DIR/docs/messages.md and SOURCE_DIR/docs/mirano.1, and fails
    naming each message that is printed but has no row, and each row whose
    message is no longer printed.

check_messages.py --self-test SOURCE_DIR
    Runs the check on altered copies of the sources and documents: a new
    message in the code, a row removed, a row whose message is gone, a
    message changed by one character. Each must be reported.
"""

import pathlib
import re
import shutil
import sys
import tempfile

# --- C++ sources ---------------------------------------------------------


def lex(text):
    """The tokens that matter: string literals, identifiers, ( ) and ,.

    Comments and character literals are dropped. Adjacent string literals
    are joined, as the compiler joins them."""
    tokens = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
        elif c == '"':
            j = i + 1
            value = []
            while text[j] != '"':
                if text[j] == "\\":
                    value.append(text[j:j + 2])
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            literal = unescape("".join(value))
            if tokens and tokens[-1][0] == "str":
                tokens[-1] = ("str", tokens[-1][1] + literal)
            else:
                tokens.append(("str", literal))
            i = j + 1
        elif c == "'":
            j = i + 1
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            tokens.append(("other", "char"))
            i = j + 1
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            tokens.append(("id", text[i:j]))
            i = j
        elif c in "(),":
            tokens.append((c, c))
            i += 1
        elif c.isspace():
            i += 1
        else:
            tokens.append(("other", c))
            i += 1
    return tokens


def unescape(s):
    return (s.replace("\\n", "\n").replace("\\t", "\t").replace('\\"', '"')
            .replace("\\033", "\033").replace("\\\\", "\\"))


def call_arguments(tokens, start):
    """The top-level arguments of the call whose '(' is tokens[start]."""
    depth, args, current = 0, [], []
    for kind, value in tokens[start:]:
        if kind == "(":
            depth += 1
            if depth == 1:
                continue
        elif kind == ")":
            depth -= 1
            if depth == 0:
                args.append(current)
                return args
        elif kind == "," and depth == 1:
            args.append(current)
            current = []
            continue
        current.append((kind, value))
    return args


def lone_literal(arg):
    """The argument's text when the argument is one string literal."""
    if len(arg) == 1 and arg[0][0] == "str":
        return arg[0][1]
    return None


def string_macros(token_lists):
    """NAME -> text of each `#define NAME "literal"...` (a message's piece)."""
    macros = {}
    for tokens in token_lists:
        for k in range(len(tokens) - 3):
            if (tokens[k] == ("other", "#") and tokens[k + 1] == ("id", "define")
                    and tokens[k + 2][0] == "id" and tokens[k + 3][0] == "str"):
                macros[tokens[k + 2][1]] = tokens[k + 3][1]
    return macros


def expand(tokens, macros):
    """The tokens with each string macro put in as its literal, joined to
    the literals beside it as the compiler joins them."""
    out = []
    for kind, value in tokens:
        if kind == "id" and value in macros and not (out and out[-1] == ("id", "define")):
            kind, value = "str", macros[value]
        if kind == "str" and out and out[-1][0] == "str":
            out[-1] = ("str", out[-1][1] + value)
        else:
            out.append((kind, value))
    return out


def source_messages(src_dir):
    """message text (without its final newline) -> the files printing it.
    A format of several lines is a message a line."""
    found = {}

    def add(text, path):
        if text is None:
            return
        lines = text[:-1].split("\n") if text.endswith("\n") else text.split("\n")
        for line in lines:
            if line != "%s":  # a pass-through of a message named elsewhere
                found.setdefault(line, set()).add(path.name)

    paths = sorted([*src_dir.rglob("*.cpp"), *src_dir.rglob("*.h")])
    lexed = {path: lex(path.read_text(encoding="utf-8")) for path in paths}
    macros = string_macros(lexed.values())
    for path in paths:
        tokens = expand(lexed[path], macros)
        for k, (kind, value) in enumerate(tokens[:-1]):
            if kind != "id" or tokens[k + 1][0] != "(":
                continue
            if k > 0 and tokens[k - 1] in (("id", "void"), ("id", "uint16_t")):
                continue  # a declaration, not a call
            args = call_arguments(tokens, k + 1)
            if value == "say" and args:
                add(lone_literal(args[0]), path)
            elif value == "fail" and len(args) >= 2:
                add(lone_literal(args[1]), path)
            elif value == "read_segment":
                for arg in args:
                    add(lone_literal(arg), path)
            elif value == "fprintf" and len(args) >= 2 and args[0] == [("id", "stderr")]:
                add(lone_literal(args[1]), path)
    return found


# --- documents -----------------------------------------------------------

# A message row of docs/messages.md: | `message` | meaning | remedy |
MD_ROW = re.compile(r"^\| `(?P<msg>[^`]+)` \|")
# A message of docs/mirano.1 is the `.B "..."` line that follows a comment
# line `.\" message` and its `.TP`.
MAN_MSG = ".\\\" message"


def markdown_messages(path):
    rows = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        m = MD_ROW.match(line)
        if m:
            rows.setdefault(m.group("msg"), number)
    return rows


def man_unescape(line):
    return (line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")
            .replace("\\(aq", "'").replace("\\ ", " "))


def man_messages(path):
    """Each line that follows a line `.\\" message` is one message."""
    rows = {}
    lines = path.read_text(encoding="utf-8").splitlines()
    for number, line in enumerate(lines, 1):
        if line.strip() != MAN_MSG:
            continue
        while number < len(lines) and lines[number] in (".TP", ".PD 0"):
            number += 1
        if number < len(lines):
            text = lines[number]
            if text.startswith(".B "):
                text = text[3:]
                if text.startswith('"') and text.endswith('"'):
                    text = text[1:-1]
            rows.setdefault(man_unescape(text), number + 1)
    return rows


def squeeze(text):
    """Blank runs as one blank: roff fills a line's leading blanks away."""
    return " ".join(text.split())


# --- the check -----------------------------------------------------------


def check(root):
    root = pathlib.Path(root)
    printed = source_messages(root / "src")
    problems = []
    if len(printed) < 20:
        problems.append(f"only {len(printed)} messages found in {root / 'src'}: is the extraction broken?")
    documents = [
        ("docs/messages.md", markdown_messages(root / "docs/messages.md"), lambda s: s),
        ("docs/mirano.1", man_messages(root / "docs/mirano.1"), squeeze),
    ]
    for name, rows, same in documents:
        documented = {same(text): line for text, line in rows.items()}
        wanted = {same(text): files for text, files in printed.items()}
        for text in sorted(set(wanted) - set(documented)):
            problems.append(f"{name}: no row for {text!r} (printed in {', '.join(sorted(wanted[text]))})")
        for text in sorted(set(documented) - set(wanted)):
            problems.append(f"{name}:{documented[text]}: {text!r} is printed nowhere in src/")
    return printed, problems


def self_test(root):
    root = pathlib.Path(root)
    failures = []

    def altered(description, change, expect):
        with tempfile.TemporaryDirectory() as work:
            copy = pathlib.Path(work)
            shutil.copytree(root / "src", copy / "src")
            shutil.copytree(root / "docs", copy / "docs")
            change(copy)
            _, problems = check(copy)
            text = "\n".join(problems)
            for needle in expect:
                if needle not in text:
                    failures.append(f"{description}: expected a report naming {needle!r}, got:\n{text}")
            return text

    def append(path, text):
        with open(path, "a", encoding="utf-8") as f:
            f.write(text)

    def edit(path, old, new):
        content = path.read_text(encoding="utf-8")
        if old not in content:
            failures.append(f"self-test: {old!r} not in {path}")
        path.write_text(content.replace(old, new, 1), encoding="utf-8")

    # A new error in the code, spread over two lines and two literals.
    altered("new message", lambda c: append(
        c / "src/parse/frame.cpp",
        '\nvoid extra() {\n    fail(EXIT_BAD_JPEG,\n         "新しい" "エラー(%d)です。\\n", 1);\n}\n'),
        ["docs/messages.md: no row for '新しいエラー(%d)です。'",
         "docs/mirano.1: no row for '新しいエラー(%d)です。'"])
    # A message removed from the code: its rows remain.
    altered("message gone", lambda c: edit(
        c / "src/picture/display.cpp", '"メモリーが足りません。\\n"', '"%s", "x"'),
        ["docs/messages.md:", "'メモリーが足りません。' is printed nowhere",
         "docs/mirano.1:"])
    # A row removed from the table.
    altered("row removed", lambda c: edit(
        c / "docs/messages.md", "| `色空間が未知なので表示できません。` |", "| 色空間 |"),
        ["docs/messages.md: no row for '色空間が未知なので表示できません。'"])
    # One character changed in a note on standard error.
    altered("note changed", lambda c: edit(
        c / "src/headless/platform_headless.cpp", "no picture saved", "no picture kept"),
        ["no row for 'mirano-shot: the board was not switched on; no picture kept'",
         "'mirano-shot: the board was not switched on; no picture saved' is printed nowhere"])
    # One character changed in a message shape that the core formats with.
    altered("shape changed", lambda c: edit(
        c / "src/main/message_shapes.h", '"ファイル名 = "', '"ファイル名= "'),
        ["no row for 'ファイル名= %s'", "'ファイル名 = %s' is printed nowhere"])
    # A commented-out message is not printed.
    text = altered("comment", lambda c: append(
        c / "src/parse/frame.cpp", '\n// say("注釈の中%d\\n", 1);\n/* fail(3, "注釈%d", 2); */\n'),
        [])
    if "注釈" in text:
        failures.append("a message inside a comment was taken as printed")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        failures = self_test(argv[2])
        for f in failures:
            print(f)
        print("self-test:", "FAILED" if failures else "passed")
        return 1 if failures else 0
    if len(argv) != 2:
        print(__doc__)
        return 2
    printed, problems = check(argv[1])
    for p in problems:
        print(p)
    print(f"{len(printed)} messages printed in src/;", "tables differ" if problems else "both tables list exactly these")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
