#!/usr/bin/env python3
"""Writes src/pattern/unicode_classes.cc: the code point ranges of every Unicode
general category and script, and the simple case folding orbits, from the
Unicode Character Database (Debian's unicode-data package, /usr/share/unicode).

    python3 tools/gen_unicode_classes.py /usr/share/unicode \
        > src/pattern/unicode_classes.cc
"""
import collections
import sys

ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] + 1 == cp:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


cats = collections.defaultdict(set)
start = None
with open(f"{ucd}/UnicodeData.txt", encoding="utf-8") as f:
    for line in f:
        fields = line.split(";")
        cp, name, cat = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            start = cp
            continue
        pts = range(start, cp + 1) if name.endswith(", Last>") else [cp]
        for p in pts:
            cats[cat].add(p)
            cats[cat[0]].add(p)

scripts = collections.defaultdict(set)
with open(f"{ucd}/Scripts.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#")[0].strip()
        if not line:
            continue
        cps, name = [x.strip() for x in line.split(";")]
        lo, _, hi = cps.partition("..")
        for p in range(int(lo, 16), int(hi or lo, 16) + 1):
            scripts[name].add(p)

orbits = collections.defaultdict(set)
with open(f"{ucd}/CaseFolding.txt", encoding="utf-8") as f:
    for line in f:
        line = line.split("#")[0].strip()
        if not line:
            continue
        code, status, mapping = [x.strip() for x in line.split(";")[:3]]
        if status in ("C", "S"):
            target = int(mapping, 16)
            orbits[target].add(target)
            orbits[target].add(int(code, 16))

print("// Generated from the Unicode 15.0 Character Database by")
print("// tools/gen_unicode_classes.py; do not edit.")
print("// clang-format off")
print('#include "lines/unicode_classes.h"')
print()
print("namespace mirelight {")
print("namespace {")
print()
names = sorted(cats.items()) + sorted(scripts.items())
for i, (name, pts) in enumerate(names):
    rs = ranges(pts)
    print(f"constexpr CodePointRange k{i}[] = {{")
    body = ", ".join(f"{{0x{lo:X}, 0x{hi:X}}}" for lo, hi in rs)
    print("    " + body + "};")
print()
print("constexpr NamedClass kClasses[] = {")
for i, (name, pts) in enumerate(sorted(names, key=lambda x: x[0])):
    idx = [n for n, _ in names].index(name)
    print(f'    {{"{name}", k{idx}, sizeof k{idx} / sizeof k{idx}[0]}},')
print("};")
print()
pairs = []
for members in orbits.values():
    ms = sorted(members)
    for j, m in enumerate(ms):
        pairs.append((m, ms[(j + 1) % len(ms)]))
pairs.sort()
print("// Each code point with a non-trivial simple folding orbit, and the next")
print("// member of its orbit (the orbit's members in ascending order, cyclic).")
print("constexpr FoldStep kFoldSteps[] = {")
print("    " + ", ".join(f"{{0x{a:X}, 0x{b:X}}}" for a, b in pairs) + "};")
print()
print("}  // namespace")
print()
print("std::span<const NamedClass> unicodeClasses() { return kClasses; }")
print()
print("std::span<const FoldStep> foldSteps() { return kFoldSteps; }")
print()
print("}  // namespace mirelight")
