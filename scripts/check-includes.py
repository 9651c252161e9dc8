#!/usr/bin/env python3
"""Checks that every include between src/ folders points down the layer order of ARCHITECTURE.md."""
import pathlib
import re
import sys

# Higher includes lower, never the other way; the subsystem folders share one rank.
RANKS = {"util": 1, "core": 2, "net": 3, "app": 7, "commands": 8, "shell": 9}
SUBSYSTEM = 5

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"/]+)/[^"]*"', re.MULTILINE)


def rank(folder):
    return RANKS.get(folder, SUBSYSTEM)


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    offenders = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(src)
        own = rel.parts[0] if len(rel.parts) > 1 else None  # src/main.cpp sits above everything
        if own is None:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            target = m.group(1)
            if target not in folders or target == own:
                continue
            if rank(target) > rank(own):
                line = text.count("\n", 0, m.start()) + 1
                offenders.append(f"src/{rel}:{line}: {own} (rank {rank(own)}) includes {m.group(0).strip()} "
                                 f"(rank {rank(target)})")
    for o in offenders:
        print(o)
    if offenders:
        print(f"{len(offenders)} include(s) point up the layer order")
        return 1
    print("includes point down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
