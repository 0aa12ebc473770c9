#!/usr/bin/env python3
"""Checks the "Depends on:" line of each source file's opening comment against
the file's includes: a project header it names (NAME.h) is one the file
includes, itself or through the project's headers it includes (talvik.h
brings lcd.h), and a source file it names (NAME.cpp) is one of the project.
A header may speak for its source: in "(NAME.cpp: a.h, b.h)" the headers
named are held to NAME.cpp's includes.

    scripts/check-depends.py [SOURCE_DIR]

Prints one line per untrue name and exits 1 when there is one."""
import os
import re
import sys

FOLDERS = ["include", "lib", "demo", "tools", "sim", "python/src", "fuzz", "bench", "tests", "examples"]
SUFFIXES = (".h", ".hpp", ".c", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SPOKEN_FOR = re.compile(r"\(\s*([A-Za-z0-9_]+\.cpp):([^)]*)\)")
NAME = re.compile(r"\b([A-Za-z_][A-Za-z0-9_/]*)\.(h|cpp)\b")


def opening_comment(text):
    """The comment lines before the first line of code."""
    lines = []
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("//") or s.startswith("/*") or s.startswith("*") or (lines and s.endswith("*/")):
            lines.append(re.sub(r"^(//+|/\*+|\*+/?)\s?", "", s).rstrip("*/ "))
        elif s == "" and not lines:
            continue
        else:
            break
    return " ".join(lines)


def depends_text(comment):
    """What follows "Depends on:" up to the end of its sentence."""
    m = re.search(r"Depends on:(.*?)(\.(\s|$)|$)", comment)
    return m.group(1) if m else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files = {}
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames[:] = [d for d in dirnames if d not in ("corpus", "build")]
            for f in filenames:
                if f.endswith(SUFFIXES):
                    files[os.path.relpath(os.path.join(dirpath, f), root)] = None
    basenames = {}
    texts = {}
    for p in files:
        basenames.setdefault(os.path.basename(p), []).append(p)
        with open(os.path.join(root, p), encoding="utf-8", errors="replace") as fh:
            texts[p] = fh.read()

    def resolve(path, name):
        """The project file an include of `path` reaches: beside it first."""
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if beside in texts:
            return beside
        found = basenames.get(os.path.basename(name), [])
        return found[0] if found else None

    def reached(path):
        """The basenames of every project header that `path` includes, itself or through others."""
        seen, todo = set(), [path]
        while todo:
            current = todo.pop()
            for name in INCLUDE.findall(texts[current]):
                target = resolve(current, name)
                if target is not None and target not in seen:
                    seen.add(target)
                    todo.append(target)
        return {os.path.basename(t) for t in seen}

    faults = []

    def check(origin, path, names):
        """The names of `origin`'s line, held to the includes of `path` (itself or its source)."""
        included = reached(path)
        own = os.path.basename(path)
        for stem, ext in NAME.findall(names):
            base = os.path.basename(stem) + "." + ext
            if ext == "h" and base in basenames and base not in included and base != own:
                if path == origin:
                    faults.append(f"{origin}: names {base} but does not include it")
                else:
                    faults.append(f"{origin}: names {base} for {own}, which does not include it")
            elif ext == "cpp" and base not in basenames:
                faults.append(f"{origin}: names {base}, which is no file of the project")

    for path in sorted(files):
        names = depends_text(opening_comment(texts[path]))
        if names is None:
            continue
        checks = []
        for source, named in SPOKEN_FOR.findall(names):
            target = resolve(path, source)
            if target is None:
                faults.append(f"{path}: names {source}, which is no file of the project")
            else:
                checks.append((target, named))
        checks.append((path, SPOKEN_FOR.sub(" ", names)))
        for where, text in checks:
            check(path, where, text)

    for f in faults:
        print(f)
    print(f"{len(faults)} untrue names" if faults else "Depends on: lines agree with the includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
