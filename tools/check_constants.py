#!/usr/bin/env python3
"""Constants are written kNome: lists every constexpr variable, and every const one at namespace
scope, whose name starts with a capital letter instead. Folders are relative to the tree's root.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {"build", ".git", "node_modules"}

# A type: words, scopes, template arguments, pointers and references, spaces between them.
TYPE = r"[\w:]+(?:\s*<[^;={}()]*>)?(?:\s*(?:\*|&|const\b|\s)+)?"
NAME = r"(?P<nome>[A-Z]\w*)\s*(?:=|\{|\[|;)"
# constexpr anywhere (namespace, class or function scope).
CONSTEXPR = re.compile(r"^[ \t]*(?:(?:static|inline|const)\s+)*constexpr\s+(?:(?:static|inline|const)\s+)*" + TYPE + r"\s*" + NAME, re.M)
# const at namespace scope: the line starts in the first column (namespaces are not indented).
CONST = re.compile(r"^(?:(?:static|inline|extern)\s+)*const\s+" + TYPE + r"\s*" + NAME, re.M)
PREFIX = re.compile(r"k[A-Z0-9]")
NEXT = re.compile(r"\s*(\w+)\s*(?:=|\{|\[)")


def blank(text):
    """The text with comments, strings and character literals blanked, lines kept in place."""
    out = []
    i, n = 0, len(text)
    keep = lambda s: re.sub(r"[^\n]", " ", s)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):  # 1'000 is a digit separator
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            out.append(c)
            i += 1
            continue
        out.append(keep(text[i:j]))
        i = j
    return "".join(out)


def declarators(text, m):
    """The first name and those after it in the same declaration (`A = 1, B = 2;`)."""
    yield m.start("nome"), m.group("nome")
    depth, i = 0, m.end("nome")
    while i < len(text) and not (depth == 0 and text[i] == ";"):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return
        elif c == "," and depth == 0:
            n = NEXT.match(text, i + 1)
            if n:
                yield n.start(1), n.group(1)
        i += 1


def found(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank(f.read())
    for rule in (CONSTEXPR, CONST):
        for m in rule.finditer(text):
            for at, name in declarators(text, m):
                if name[0].isupper() and not PREFIX.match(name):
                    yield text.count("\n", 0, at) + 1, name


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--skip", action="append", default=[], metavar="FOLDER", help="a folder left out")
    ap.add_argument("folders", nargs="*", default=["."], help="the folders looked at (all by default)")
    args = ap.parse_args()
    skip = {os.path.normpath(s) for s in args.skip}
    wrong = []
    for folder in args.folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, folder)):
            rel = os.path.relpath(dirpath, ROOT)
            dirnames[:] = sorted(
                d for d in dirnames
                if d not in SKIP and not d.startswith("build") and os.path.normpath(os.path.join(rel, d)) not in skip
            )
            for name in sorted(filenames):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(dirpath, name)
                    wrong += [f"{os.path.relpath(path, ROOT)}:{line}: {c}" for line, c in found(path)]
    if wrong:
        print("constants without the k (written kNome):")
        for w in wrong:
            print("  " + w)
        return 1
    print("constants: all written kNome")
    return 0


if __name__ == "__main__":
    sys.exit(main())
