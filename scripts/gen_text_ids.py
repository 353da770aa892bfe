#!/usr/bin/env python3
"""Writes text/TextIds.h from resources/texts.json.

The header numbers the operator text entries in table order (TextId) and lists their keys
(kTextKeys), so code can name an entry by key and the loader can check the entry count.

Usage: scripts/gen_text_ids.py [--check]
  --check  do not write; exit with status 1 when text/TextIds.h is out of date.
"""

import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCE = ROOT / "resources" / "texts.json"
TARGET = ROOT / "text" / "TextIds.h"

LANGUAGES = ("zh", "en", "tw", "ja")
IDENTIFIER = re.compile(r"[A-Z][A-Za-z0-9]*")
RESERVED = {"Count"}


def load_entries(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    entries = data.get("entries")
    if not isinstance(entries, list) or not entries:
        raise SystemExit(f"{path}: no entries")
    keys = []
    seen = set()
    for n, entry in enumerate(entries):
        key = entry.get("key")
        if not isinstance(key, str) or not IDENTIFIER.fullmatch(key):
            raise SystemExit(f"{path}: entry {n}: key {key!r} is not an UpperCamelCase identifier")
        if key in RESERVED:
            raise SystemExit(f"{path}: entry {n}: key {key!r} is reserved")
        if key in seen:
            raise SystemExit(f"{path}: entry {n}: duplicate key {key!r}")
        for lang in LANGUAGES:
            if not isinstance(entry.get(lang), str):
                raise SystemExit(f"{path}: entry {n} ({key}): missing string {lang!r}")
        seen.add(key)
        keys.append(key)
    for name in ("inputNames", "outputNames"):
        for n, item in enumerate(data.get(name, [])):
            for lang in LANGUAGES:
                if not isinstance(item.get(lang), str):
                    raise SystemExit(f"{path}: {name}[{n}]: missing string {lang!r}")
    return keys


def render(keys):
    out = [
        "#pragma once",
        "// Generated from resources/texts.json by scripts/gen_text_ids.py; do not edit by hand.",
        "namespace mm {",
        "enum class TextId : int {",
    ]
    for n, key in enumerate(keys):
        out.append(f"    {key} = {n},")
    out.append(f"    Count = {len(keys)}")
    out.append("};")
    out.append("inline constexpr const char* kTextKeys[] = {")
    for key in keys:
        out.append(f'    "{key}",')
    out.append("};")
    out.append("static_assert(static_cast<int>(sizeof(kTextKeys) / sizeof(kTextKeys[0])) ==")
    out.append('                  static_cast<int>(TextId::Count),')
    out.append('              "one key per text entry");')
    out.append("}  // namespace mm")
    return "\n".join(out) + "\n"


def main(argv):
    check = "--check" in argv[1:]
    text = render(load_entries(SOURCE))
    current = TARGET.read_text(encoding="utf-8") if TARGET.exists() else None
    if check:
        if current != text:
            print(f"{TARGET.relative_to(ROOT)} is out of date; run {Path(argv[0]).name}")
            return 1
        return 0
    if current != text:
        TARGET.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
