#!/usr/bin/env python3
"""Every key that the code looks up with T("Key", ...) or P("Key", ...) must be in the English table."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
SKIP = {"build", ".git", "node_modules"}
# T("Key", "default") / P("Key", n, ...) called as OTranslate::T, Testi, or a plain T(.
CALL = re.compile(r'(?<![A-Za-z0-9_])(?:OTranslate::)?([TP])\(\s*"([A-Za-z0-9_.]+)"\s*,')


def english_keys():
    keys = set()
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith("build")]
        if os.path.basename(dirpath) == "translations" and "en.txt" in filenames:
            with open(os.path.join(dirpath, "en.txt"), encoding="utf-8-sig") as f:
                for line in f:
                    line = line.rstrip("\r\n").lstrip("\ufeff")
                    if not line or line.startswith("#") or "=" not in line[1:]:
                        continue
                    key = line.split("=", 1)[0].strip()
                    if key:
                        keys.add(key)
    return keys


def used_keys():
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith("build") and d != "tests"]
        for name in filenames:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in CALL.finditer(f.read()):
                    found.setdefault(m.group(2), path)
    return found


en = english_keys()
missing = []
for key, path in sorted(used_keys().items()):
    plural_ok = any(k.startswith(key + ".") for k in en)
    if key not in en and not plural_ok:
        missing.append(f"{key} ({os.path.relpath(path, root)})")
if missing:
    print("keys missing from the English table:")
    for m in missing:
        print("  " + m)
    sys.exit(1)
print("translation keys: all present in the English table")
