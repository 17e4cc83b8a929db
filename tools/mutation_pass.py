#!/usr/bin/env python3
"""A sampled mutation pass over src/: how many single-line faults the tests catch.

Each mutant changes one line of a source file under src/ (not a test): a
comparison or logical operator flipped, an arithmetic operator swapped, an
integer constant moved by one, a condition negated, or a statement deleted.
The mutants are drawn at random with a fixed seed, spread over the folders in
proportion to their candidate lines. Each one is applied to a scratch copy of
the tree (a git worktree at HEAD), built incrementally in the checked test
build and run against the test suite; it is killed when a test fails or the
suite times out, survives when every test passes, and is left out when it
does not compile.

  tools/mutation_pass.py [--count 120] [--seed 18] [--tree /tmp/mirelight-mutants]
                         [--only FOLDER] [--out mutation.json] [--jobs N]

The end-to-end tests run once, in the implementation the machine picks; the
unit tests compare every implementation on their own. The docs and layering
tests, which no line of src/ reaches, are left out. What survives is listed
with its file, line and change, to be read: most survivors are equivalent
mutants (a default restated, a slower path to the same bytes, a branch for
another processor).
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Tests that a line of src/ cannot change, and the end-to-end runs of the
# forms the unit tests already compare.
EXCLUDE = r"^(docs|layering)\.|^(portable|sse2)\."

SKIP_LINE = re.compile(
    r"^\s*(//|#|\*|/\*)|static_assert|MIRELIGHT_CHECK|^\s*(case .*:|default:)\s*$|"
    r"^\s*(namespace|using|template|struct|class|enum|public:|private:)")


def mutations(line):
    """Every single change this pass makes to `line`, as (kind, new line)."""
    out = []
    ops = [("==", "!="), ("!=", "=="), ("<=", "<"), (">=", ">"), ("&&", "||"),
           ("||", "&&")]
    for old, new in ops:
        for m in re.finditer(re.escape(old), line):
            out.append(("operator %s to %s" % (old, new),
                        line[:m.start()] + new + line[m.end():]))
    # A lone < or > that compares (not <<, >>, ->, <=, >=, a template).
    for m in re.finditer(r"(?<![<>\-=])\s([<>])\s(?![<>=])", line):
        op = m.group(1)
        new = op + "="
        out.append(("operator %s to %s" % (op, new),
                    line[:m.start(1)] + new + line[m.end(1):]))
    for m in re.finditer(r"(?<=[\w\)\]])\s([+\-])\s(?=[\w\(])", line):
        op = m.group(1)
        new = "-" if op == "+" else "+"
        out.append(("operator %s to %s" % (op, new),
                    line[:m.start(1)] + new + line[m.end(1):]))
    for m in re.finditer(r"(?<![\w.'\"\\])(\d+)(?![\w.'\"])", line):
        value = int(m.group(1))
        for new in (value + 1, value - 1):
            if new >= 0:
                out.append(("constant %d to %d" % (value, new),
                            line[:m.start(1)] + str(new) + line[m.end(1):]))
    m = re.match(r"^(\s*)(if|while) \((.*)\) \{\s*$", line)
    if m:
        out.append(("condition negated",
                    "%s%s (!(%s)) {\n" % (m.group(1), m.group(2), m.group(3))))
    stripped = line.strip()
    if (stripped.endswith(";") and not stripped.startswith("return")
            and "=" not in stripped.split("(")[0] and not re.match(
                r"^(const|auto|static|constexpr|inline|[\w:<>]+\s+[\w*&]+\s*[;=({])",
                stripped)):
        out.append(("statement deleted", re.sub(r"\S.*", "/* deleted */", line,
                                                count=1)))
    elif stripped.endswith(";") and re.match(r"^[\w.\->\[\]]+\s*([+\-|&]?=|\+\+|--)",
                                             stripped):
        out.append(("statement deleted", re.sub(r"\S.*", "/* deleted */", line,
                                                count=1)))
    return out


def candidates(tree, only):
    """(file, line number, kind, old line, new line) for every mutant."""
    found = []
    src = os.path.join(tree, "src")
    for folder in sorted(os.listdir(src)):
        if (only and folder != only) or not os.path.isdir(os.path.join(src, folder)):
            continue
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith(".cc") or name.endswith("_test.cc"):
                continue
            if name in ("main.cc",) or "unicode_classes" in name or "printable_table" in name:
                continue  # generated tables and the one-line main
            path = os.path.join("src", folder, name)
            with open(os.path.join(tree, path)) as f:
                lines = f.readlines()
            in_assert = False  # inside a static_assert over several lines
            for number, line in enumerate(lines, 1):
                if "static_assert(" in line:
                    in_assert = not line.rstrip().endswith(");")
                    continue
                if in_assert:
                    in_assert = not line.rstrip().endswith(");")
                    continue
                if SKIP_LINE.search(line) or not line.strip():
                    continue
                for kind, new in mutations(line):
                    if new != line:
                        found.append((path, number, kind, line, new))
    return found


def run(cmd, cwd, timeout):
    try:
        r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        return r.returncode, r.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, "timed out"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--count", type=int, default=120)
    ap.add_argument("--seed", type=int, default=18)
    ap.add_argument("--tree", default="/tmp/mirelight-mutants")
    ap.add_argument("--only", default="")
    ap.add_argument("--out", default="")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                    help="tests run at once (default: every CPU)")
    args = ap.parse_args()

    if not os.path.exists(args.tree):
        subprocess.run(["git", "worktree", "add", "--detach", args.tree, "HEAD"],
                       cwd=ROOT, check=True)
    else:
        subprocess.run(["git", "checkout", "--detach", "-q", "-f",
                        subprocess.check_output(["git", "rev-parse", "HEAD"],
                                                cwd=ROOT).decode().strip()],
                       cwd=args.tree, check=True)
    build = ["cmake", "--build", "--preset", "test"]
    subprocess.run(["cmake", "--preset", "test"], cwd=args.tree, check=True,
                   stdout=subprocess.DEVNULL)
    code, log = run(build, args.tree, 3600)
    if code != 0:
        sys.exit("the unmutated tree does not build:\n" + log[-2000:])
    test = ["ctest", "--preset", "test", "-E", EXCLUDE, "--stop-on-failure",
            "--timeout", "120", "-j", str(args.jobs)]
    code, log = run(test, args.tree, 1800)
    if code != 0:
        sys.exit("the unmutated tree fails its tests:\n" + log[-2000:])

    pool = candidates(args.tree, args.only)
    rng = random.Random(args.seed)
    # Spread over the folders in proportion to their candidates.
    by_folder = {}
    for c in pool:
        by_folder.setdefault(c[0].split("/")[1], []).append(c)
    chosen = []
    for folder, items in sorted(by_folder.items()):
        share = max(1, round(args.count * len(items) / len(pool)))
        chosen += rng.sample(items, min(share, len(items)))
    rng.shuffle(chosen)

    results = []
    for i, (path, number, kind, old, new) in enumerate(chosen, 1):
        full = os.path.join(args.tree, path)
        with open(full) as f:
            lines = f.readlines()
        assert lines[number - 1] == old
        lines[number - 1] = new
        with open(full, "w") as f:
            f.writelines(lines)
        start = time.time()
        try:
            code, log = run(build, args.tree, 1800)
            if code != 0:
                verdict = "does not compile"
            else:
                code, log = run(test, args.tree, 1800)
                if code is None:
                    verdict = "killed (timeout)"
                elif code != 0:
                    failed = re.findall(r"\d+ - (\S+)", log)
                    verdict = "killed by " + (failed[0] if failed else "a failing test")
                else:
                    verdict = "survived"
        finally:
            lines[number - 1] = old
            with open(full, "w") as f:
                f.writelines(lines)
        results.append({"file": path, "line": number, "kind": kind,
                        "old": old.strip(), "new": new.strip(), "verdict": verdict})
        print("[%d/%d] %s:%d %s: %s (%.0f s)" % (i, len(chosen), path, number, kind,
                                                  verdict, time.time() - start),
              flush=True)
        if args.out:  # so far, for a pass that is stopped early
            with open(args.out, "w") as f:
                json.dump(results, f, indent=1)
    # Leave the build matching the unmutated tree.
    run(build, args.tree, 3600)

    print("\nScore per folder (killed / compiled):")
    folders = sorted({r["file"].split("/")[1] for r in results})
    for folder in folders + ["all"]:
        rs = [r for r in results if folder == "all" or r["file"].split("/")[1] == folder]
        compiled = [r for r in rs if r["verdict"] != "does not compile"]
        killed = [r for r in compiled if r["verdict"].startswith("killed")]
        print("  %-8s %3d / %3d  (%d did not compile)" % (
            folder, len(killed), len(compiled), len(rs) - len(compiled)))
    print("\nSurvivors:")
    for r in results:
        if r["verdict"] == "survived":
            print("  %s:%d %s\n    - %s\n    + %s" % (r["file"], r["line"], r["kind"],
                                                  r["old"], r["new"]))
    if args.out:
        with open(args.out, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
