#!/usr/bin/env python3
"""Turns the output of bench/compare.py into the Markdown of bench/RESULTS.md
and the performance table of README.md.

  bench/report.py bench/results.json bench/RESULTS.md [--readme README.md]

RESULTS.md is written whole. In the README only the text between the
markers README_BEGIN and README_END (below) is replaced, so that the figures
there are refreshed with every run of bench/compare.py.
"""

import argparse
import json
import re
import statistics


README_BEGIN = "<!-- perf-table: written by bench/report.py from bench/results.json -->"
README_END = "<!-- perf-table end -->"


def fmt(x, digits=2):
    if x is None:
        return "–"
    if x >= 100:
        return "{:,.0f}".format(x)
    return ("{:.%df}" % digits).format(x)


def find(results, workload, mode, label):
    for wl in results["workloads"]:
        if wl["name"] == workload:
            for row in wl["modes"].get(mode, []):
                if row["label"] == label:
                    return row
    return None


def verdict(ok):
    if ok is None:
        return "not measured"
    return "met" if ok else "**missed**"


def instructions(results, workload, label):
    """The callgrind row of a program in a workload, or None."""
    for wl in results["workloads"]:
        if wl["name"] == workload:
            return (wl.get("instructions") or {}).get(label)
    return None


def count(x):
    """Instructions, to three significant digits: 13,500; 780; 3.2."""
    if x is None:
        return "–"
    if x < 10:
        return "%.1f" % x
    return "{:,.0f}".format(float("%.3g" % x))


def mega(x):
    """Millions, to three significant digits: 1.93, 2.00, 172."""
    return "{:#.3g}".format(x / 1e6).rstrip(".")


def millions(x):
    """A start-up count in millions of instructions: 1.93 M, 172 M."""
    return mega(x) + " M"


def instr_ratio(results, workload, a, b):
    ra, rb = instructions(results, workload, a), instructions(results, workload, b)
    if not ra or not rb:
        return None
    return ra["per_line"] / max(rb["per_line"], 1e-9)


def cpu_ratio(results, workload, mode, a, b):
    """CPU per input line of program a over that of program b: the median of
    the per-round ratios (the rounds are interleaved, so a busy moment
    weighs on both)."""
    ra, rb = find(results, workload, mode, a), find(results, workload, mode, b)
    if not ra or not rb:
        return None
    return statistics.median((x / ra["in_lines"]) / max(y / rb["in_lines"], 1e-12)
                             for x, y in zip(ra["cpu_all"], rb["cpu_all"]))


def both_modes(results, workload, a, b):
    return [cpu_ratio(results, workload, m, a, b) for m in ("sink", "pipe")]


def sides(values, unit="×"):
    return "%s%s (sink), %s%s (pipe)" % (fmt(values[0]), unit, fmt(values[1]), unit)


def instr_note(results, workload, peer):
    """"; N× the instructions per line" for a peer against mirelight, or ""."""
    r = instr_ratio(results, workload, peer, "mirelight")
    if r is None:
        return ""
    return "; %s× the instructions per line (%s against %s)" % (
        fmt(r, 1), count(instructions(results, workload, peer)["per_line"]),
        count(instructions(results, workload, "mirelight")["per_line"]))


def targets(results):
    """Rows of (target, measured, verdict): first those of the speed work on
    realistic logs, then the earlier ones."""
    out = []
    jq = "jq -C -S ."

    # Heavy and light JSON against jq: jq's CPU per line over mirelight's.
    for wl, name in (("json_heavy", "Heavy JSON"), ("json", "Light JSON")):
        r = both_modes(results, wl, jq, "mirelight")
        if None not in r:
            ms, js = find(results, wl, "sink", "mirelight"), find(results, wl, "sink", jq)
            out.append(("%s log, `-j`: at least 10× `jq -C -S .` (CPU, both sinks)" % name,
                        "jq costs %s mirelight's CPU per line; throughput %s× to the sink%s"
                        % (sides(r), fmt(ms["lines_per_s"] / js["lines_per_s"]),
                           instr_note(results, wl, jq)),
                        verdict(min(r) >= 10)))
        if wl == "json_heavy":
            r = both_modes(results, wl, "mirelight", "floor")
            if None not in r:
                out.append(("Heavy JSON log, `-j`: CPU at most 2.5× the floor (both sinks)",
                            sides(r), verdict(max(r) <= 2.5)))
    r = both_modes(results, "mixed", "mirelight", "floor")
    if None not in r:
        out.append(("Mixed stream (2 plain : 1 JSON, almost-JSON noise), `-j`: CPU at most "
                    "1.6× the floor (both sinks)", sides(r), verdict(max(r) <= 1.6)))
    r = both_modes(results, "long", "mirelight", "floor")
    if None not in r:
        out.append(("Lines of 60,000–65,535 bytes, no options, into a pipe: CPU at most 1.4× "
                    "the floor", "%s× (pipe); %s× to the sink" % (fmt(r[1]), fmt(r[0])),
                    verdict(r[1] <= 1.4)))
    r = both_modes(results, "plain", "mirelight", "floor")
    r4 = both_modes(results, "plain", "mirelight", "floor, 4 KiB reads")
    if None not in r:
        out.append(("Plain log, no options: CPU at most 1.1× the floor (both sinks)",
                    sides(r) + ("; against the floor reading 4 KiB at a time: %s"
                                % sides(r4) if None not in r4 else ""),
                    verdict(max(r) <= 1.1)))
    ns, np_ = (find(results, "nested", m, "mirelight") for m in ("sink", "pipe"))
    if ns and np_:
        out_mb = np_["out_bytes"] / 1e6
        rss_mb = max(ns["rss_kib"], np_["rss_kib"]) * 1024 / 1e6
        out.append(("One line of 10,000 nested arrays, `-j`: under 0.35 s of CPU (both sinks)",
                    "%s s (sink), %s s (pipe)" % (fmt(ns["cpu"], 3), fmt(np_["cpu"], 3)),
                    verdict(max(ns["cpu"], np_["cpu"]) < 0.35)))
        out.append(("One line of 10,000 nested arrays, `-j`: peak RSS under 1.1× the output",
                    "%s MB, %s× the %s MB output" % (fmt(rss_mb, 1), fmt(rss_mb / out_mb),
                                                     fmt(out_mb, 1)),
                    verdict(rss_mb < 1.1 * out_mb)))
    checked = [(wl["name"], label, c) for wl in results["workloads"]
               for label, c in wl.get("check", {}).get("tools", {}).items()]
    if checked:
        bad = ["%s: %s" % (name, label) for name, label, c in checked if not c["ok"]]
        out.append(("Every program shows the output its model wants (see Same output)",
                    "%d programs over %d workloads checked; %s"
                    % (len(checked), len({n for n, _, _ in checked}),
                       "all agree" if not bad else "**differ: %s**" % ", ".join(bad)),
                    verdict(not bad)))

    # The earlier targets.
    ms, mp = (find(results, "plain", m, "mirelight") for m in ("sink", "pipe"))
    if ms and mp:
        worst = max(ms["cpu_vs_floor"], mp["cpu_vs_floor"])
        fs = find(results, "plain", "sink", "floor")
        out.append(("Plain log, no options: CPU within 1.2× of the floor",
                    "%s× (sink), %s× (pipe); %s µs vs %s µs per line to the sink"
                    % (fmt(ms["cpu_vs_floor"]), fmt(mp["cpu_vs_floor"]),
                       fmt(ms["cpu_us_per_line"], 3), fmt(fs["cpu_us_per_line"], 3)),
                    verdict(worst <= 1.2)))
        extra = ms["cpu_us_per_line"] - fs["cpu_us_per_line"]
        out.append(("Plain log: processing under 0.3 µs for a ~120-byte line",
                    "%s µs per line above the floor" % fmt(extra, 3), verdict(extra < 0.3)))
        rs, rp = (find(results, "plain", m, "rg") for m in ("sink", "pipe"))
        if rs and rp:
            least = min(rs["cpu_vs_mirelight"], rp["cpu_vs_mirelight"])
            out.append(("Plain log: at least 3× cheaper than `rg` colouring levels",
                        "`rg` costs %s× (sink), %s× (pipe) mirelight's CPU%s"
                        % (fmt(rs["cpu_vs_mirelight"]), fmt(rp["cpu_vs_mirelight"]),
                           instr_note(results, "plain", "rg")),
                        verdict(least >= 3)))
    for wl, text in (("filter-error", "`-F 'ERROR\\|timeout'`"),
                     ("filter-user", "`-i -F 'user=[0-9]+'`")):
        rows = [find(results, wl, m, l) for m in ("sink", "pipe") for l in ("mirelight", "grep")]
        if all(rows):
            ms_, gs, mp_, gp = rows
            checks = next((w.get("check") for w in results["workloads"] if w["name"] == wl), None)
            if checks:
                same = all(checks["tools"][l]["ok"] for l in checks["tools"]
                           if not l.startswith("floor"))
                how = "the same lines as the model" if same else "**lines differ**"
            else:
                same = mp_["out_lines"] == gp["out_lines"]
                how = "line counts only, not checked" + ("" if same else " (**differ**)")
            ok = gs["cpu_vs_mirelight"] > 1 and gp["cpu_vs_mirelight"] > 1 and \
                gs["wall_vs_mirelight"] > 1 and same
            out.append(("Filter %s: faster than `grep --line-buffered`, same lines" % text,
                        "grep costs %s× (sink), %s× (pipe) mirelight's CPU, %s× its wall "
                        "time to the sink; %s lines out, %s"
                        % (fmt(gs["cpu_vs_mirelight"]), fmt(gp["cpu_vs_mirelight"]),
                           fmt(gs["wall_vs_mirelight"]), "{:,}".format(mp_["out_lines"]), how),
                        verdict(ok)))
    if ns and np_:
        out.append(("10,000-level line: well under 1 s of CPU",
                    "%s s CPU to a pipe" % fmt(np_["cpu"], 3), verdict(np_["cpu"] < 1.0)))
        out.append(("10,000-level line: peak RSS under 2× the output",
                    "%s× the output" % fmt(rss_mb / out_mb), verdict(rss_mb < 2 * out_mb)))
    lat = {r["label"]: r for r in results.get("latency") or []}
    if "floor" in lat and "mirelight" in lat:
        dm = lat["mirelight"]["median_us"] - lat["floor"]["median_us"]
        dp = lat["mirelight"]["p99_us"] - lat["floor"]["p99_us"]
        out.append(("Latency within 0.1 ms of the floor (median and p99)",
                    "%+.1f µs median, %+.1f µs p99" % (dm, dp),
                    verdict(dm <= 100 and dp <= 100)))
    for row in results.get("micro") or []:
        if row["name"].startswith("BM_ProcessLinePlain") and "allocs_per_line" in row:
            out.append(("No allocation per line on the plain path",
                        "%s allocations per line (`%s`)" % (fmt(row["allocs_per_line"], 3),
                                                           row["name"]),
                        verdict(row["allocs_per_line"] == 0)))
            break
    return out


def differing(results):
    return ["%s (%s)" % (label, wl["name"]) for wl in results["workloads"]
            for label, c in wl.get("check", {}).get("tools", {}).items() if not c["ok"]]


def same_output(results):
    rows = []
    what = []
    for wl in results["workloads"]:
        check = wl.get("check")
        if not check:
            continue
        what.append("- `%s`: %s." % (wl["name"], check["what"]))
        for label, c in check["tools"].items():
            rows.append([wl["name"], label, c["kind"], "{:,}".format(c["in_lines"]),
                         "{:,}".format(c["out_lines"]),
                         "same" if c["ok"] else "**differs**: " + c["detail"].replace("|", "\\|")])
    if not rows:
        return None
    return ("#### Same output\n\n"
            "Before its timed runs each program runs once more with its output read by "
            "`bench/compare.py`, colour codes (ESC [ … m and ESC [ … K) removed, and held to a "
            "model of the right output; the floor always to its input. In each workload:\n\n"
            + "\n".join(what) + "\n\n"
            "The JSON model reads each input line with Python's json module, refusing NaN, "
            "Infinity and numbers beyond the double range, so by RFC 8259; a record is read "
            "back the same way. jq and mirelight lay out, escape and spell numbers "
            "differently (jq writes `1e+20` where mirelight writes `100000000000000000000`, "
            "leaves `<` unescaped and writes U+2028 raw), so those are not compared.\n\n"
            + table(["workload", "program", "model", "input lines", "lines shown", "result"],
                    rows))


def corpora_text(results):
    c = results["corpora"]
    level = r"\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\b|$".replace("|", "\\|")

    def size(name):
        return "%s lines, %s MB, ~%s bytes a line" % (
            "{:,}".format(c[name]["lines"]), fmt(c[name]["bytes"] / 1e6, 0),
            "{:,}".format(c[name]["bytes"] // c[name]["lines"]))

    def indented(name):
        row = find(results, name, "pipe", "mirelight")
        if not row or not row.get("out_bytes") or " -j" not in row["argv"]:
            return ""
        return "; indented by `-j` it is %s× the bytes and %s lines per line" % (
            fmt(row["out_bytes"] / row["in_bytes"]), fmt(row["out_lines"] / row["in_lines"], 1))

    text = {
        "plain": "application log: timestamps, components, level words in mixed letter "
                 "case, key=value fields",
        "json": "light JSON records: flat objects of 8 to 11 members, simple numbers, "
                "mostly ASCII",
        "json_heavy": "JSON records as services on Kubernetes write them: 5 to 15 members "
                      "drawn in random order from 32 fields, objects nested 2 to 4 deep (an "
                      "http request with optional headers, a user with a roles array, an "
                      "error with a stack array, a trace context with k8s labels, metrics "
                      "with a histogram of number pairs), arrays of numbers and words, empty "
                      "objects, arrays and strings, null and booleans; numbers of every form "
                      "(small, large and 20- to 26-digit integers, decimals, exponents with "
                      "and without sign, `-0`, `1e21`, `5e-324`, `1e-400`, 17-digit "
                      "doubles); every string escape, `\\u00e9`-style escapes (about 30% "
                      "of the lines ASCII only), escaped control characters, surrogate "
                      "pairs, `\\u2028`, raw UTF-8 (accents, CJK, emoji); a quarter of the "
                      "lines with a space after each `,` and `:`, 3% with blanks around",
        "mixed": "two lines of other text for each JSON record (light and heavy ones "
                 "alike): plain log lines, stack-trace lines, and lines that look like "
                 "JSON and are not (trailing commas, single quotes, truncated records, `{` "
                 "then plain text, NaN, two values on a line…)",
        "nested": "one line of 10,000 nested arrays, `[[[…]]]`",
        "long": "plain log lines joined into lines of 60,000 to 65,535 bytes",
    }
    items = []
    for name in ("plain", "json", "json_heavy", "mixed", "long"):
        if name in c:
            items.append("- `%s` (%s): %s%s." % (name, size(name), text[name], indented(name)))
    if "nested" in c:
        row = find(results, "nested", "pipe", "mirelight")
        items.append("- `nested`: %s (%s bytes)%s." % (
            text["nested"], "{:,}".format(c["nested"]["bytes"]),
            "; indented by `-j` it becomes %s lines, %s MB" % (
                "{:,}".format(row["out_lines"]), fmt(row["out_bytes"] / 1e6, 0)) if row else ""))
    return ("Made by `bench/gen_corpus.py` (fixed seeds, the same bytes on every run; "
            "`--check` reads the JSON corpora back).\n\n" + "\n".join(items) +
            "\n\nThe level regex of grep and rg is `%s` with `-i`, so that every line is "
            "shown. Slow peers read a prefix of the corpus, and so do all programs of the "
            "`plain` workload (the *lines read* column); all ratios are per input line."
            % level)


def table(header, rows, text_columns=2):
    """A Markdown table: the first text_columns columns are left-aligned,
    the figures after them right-aligned."""
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i < text_columns else "---:"
                            for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def mode_table(results, mode):
    rows = []
    for wl in results["workloads"]:
        for row in wl["modes"].get(mode, []):
            ins = (wl.get("instructions") or {}).get(row["label"])
            rows.append([
                wl["name"], row["label"],
                "{:,}".format(row["in_lines"]), fmt(row["wall"], 3), fmt(row["cpu"], 3),
                fmt(row["cpu_us_per_line"], 3), count(ins["per_line"]) if ins else "–",
                fmt(row.get("cpu_vs_floor")), fmt(row.get("cpu_vs_mirelight")),
                fmt(row["mb_per_s"], 1), fmt(row["lines_per_s"] / 1e3, 1),
                fmt(row["rss_kib"] / 1024, 1),
            ] + ([] if mode == "sink" else ["{:,}".format(row["out_lines"])]))
    header = ["workload", "program", "lines read", "wall s", "CPU s", "CPU µs/line",
              "instructions/line", "CPU × floor", "CPU × mirelight", "MB/s", "k lines/s",
              "peak RSS MB"]
    if mode == "pipe":
        header.append("lines out")
    return table(header, rows)


INSTRUCTIONS_TEXT = (
    "CPU time depends on the machine: how much a system call costs, how fast the "
    "processor runs, what else runs beside. The counts below do not. `bench/compare.py` "
    "runs each program under valgrind's callgrind (%s) on the first lines of its "
    "workload's corpus (the *slice*) and once on empty input, and reports the "
    "instructions per line, (count on the slice − count on empty input) / lines, with "
    "the start-up apart. callgrind counts the user-space instructions of every thread of "
    "the process in one total (mirelight reads, filters, formats and writes on a second "
    "thread while the first waits for the end or for Ctrl-C). The kernel's work in each "
    "read(2) and write(2) is not counted: the floor, which does little else, comes out "
    "near zero, and a program's CPU time is roughly its instructions plus its system "
    "calls. The counts are the same on any %s machine with AVX2 (valgrind offers no "
    "AVX-512, so no program takes an AVX-512 path under it; without AVX2, mirelight and "
    "the C library take other paths and count differently), and from run to run they "
    "move by a few dozen instructions in millions.")


def arch(machine):
    name = machine.get("arch", "x86_64")
    return {"x86_64": "x86-64", "aarch64": "ARM64"}.get(name, name)


def instructions_section(results):
    rows = []
    for wl in results["workloads"]:
        ins = wl.get("instructions")
        if not ins:
            continue
        for label, r in ins.items():
            rows.append([wl["name"], label, "{:,}".format(r["lines"]), millions(r["startup"]),
                         count(r["per_line"]), fmt(r.get("vs_mirelight"))])
    if not rows:
        return None
    m = results["machine"]
    return ("#### Instructions per line\n\n"
            + INSTRUCTIONS_TEXT % (results["versions"].get("valgrind", "valgrind"), arch(m))
            + "\n\n" + table(["workload", "program", "slice lines", "start-up instructions",
                              "instructions a line", "× mirelight"], rows))


# The jobs of the README's table: what one uses mirelight for, and the
# programs one would otherwise use for it.
README_JOBS = [
    ("json", "JSON log, flat records", "`mirelight -j`", ["jq -C -S ."]),
    ("json_heavy", "JSON log, nested records, every escape and number form",
     "`mirelight -j`", ["jq -C -S ."]),
    ("plain", "Plain log, colour the level words", "`mirelight`", ["rg", "grep"]),
    ("filter-error", "Plain log, keep lines matching `ERROR\\|timeout`", "`mirelight -F`",
     ["grep", "rg", "rg RE"]),
    ("filter-user", "Plain log, keep lines matching `user=[0-9]+` in any case",
     "`mirelight -i -F`", ["grep", "rg", "rg RE"]),
    ("filter-sparse", "Plain log, find the rare word `panic` (one line in a thousand)",
     "`mirelight -F`", ["grep", "rg", "rg RE"]),
    ("filter-anchored", "Plain log, find lines starting `2026-12-15T09` (none)",
     "`mirelight -F`", ["grep", "rg", "rg RE"]),
    ("filter-phrases", "Plain log, find `connection (refused\\|reset)\\|deadline exceeded\\|"
     "broken pipe` (none)", "`mirelight -F`", ["grep", "rg", "rg RE"]),
    ("filter-class-literal", "Plain log, keep lines matching `[0-9]{4}ms`", "`mirelight -F`",
     ["grep", "rg", "rg RE"]),
]

README_PEERS = {"jq -C -S .": "`jq -C -S .`", "rg": "`rg --line-buffered`",
                "rg RE": "`rg`", "grep": "`grep --line-buffered`"}


def sig3(x):
    """A figure to three significant digits: 2.61, 23.8, 142."""
    return "{:,}".format(float("%.3g" % x)).rstrip("0").rstrip(".") if x < 1000 else \
        "{:,.0f}".format(float("%.3g" % x))


def startups(results):
    """Each program's start-up instructions, as "1.93 M" or a range over its
    command lines ("0.65–1.51 M": a filter is compiled before the first line)."""
    seen = {}
    for wl in results["workloads"]:
        for label, r in (wl.get("instructions") or {}).items():
            name = label.split(",")[0].split(" ")[0]
            if name != "floor":
                seen.setdefault(name, []).append(r["startup"])
    out = []
    for name, counts in sorted(seen.items(), key=lambda kv: min(kv[1])):
        lo, hi = min(counts), max(counts)
        out.append("%s %s" % (name, millions(lo) if mega(lo) == mega(hi) else
                              "%s–%s" % (mega(lo), millions(hi))))
    return out


def readme_section(results):
    """The README's performance table, with what it was measured on."""
    rows = []
    for wl, job, ours, peers in README_JOBS:
        me = find(results, wl, "sink", "mirelight")
        if not me:
            continue
        for peer in peers:
            it = find(results, wl, "sink", peer)
            if not it:
                continue
            r = both_modes(results, wl, peer, "mirelight")
            ir = instr_ratio(results, wl, peer, "mirelight")
            mi, pi = instructions(results, wl, "mirelight"), instructions(results, wl, peer)
            rows.append([job, ours, README_PEERS.get(peer, "`%s`" % peer),
                         "%s / %s" % (sig3(me["cpu_us_per_line"]), sig3(it["cpu_us_per_line"])),
                         "%s× / %s×" % (fmt(r[0], 1), fmt(r[1], 1)),
                         "%s / %s" % (count(mi["per_line"]), count(pi["per_line"]))
                         if ir else "–",
                         "%s×" % sig3(ir) if ir else "–"])
    m = results["machine"]
    fl = find(results, "plain", "sink", "floor")
    parts = [table(["job", "mirelight", "instead of", "CPU µs a line: mirelight / it",
                    "it takes × the CPU: sink / pipe", "instructions a line: mirelight / it",
                    "it takes × the instructions"], rows, text_columns=3)]
    text = ("CPU: measured by `bench/compare.py` on %s, %d cores, Linux %s, %s; CPU time of "
            "the program alone per input line, medians of %d interleaved rounds, with the "
            "output going to a sink (`/dev/zero`, which discards it) or into a pipe read by "
            "`wc`%s. Instructions: user-space instructions per input line counted by "
            "valgrind's callgrind, the same on any %s machine with AVX2, whatever its speed "
            "or load. Every program runs in the %s locale."
            % (m["cpu"], m["cores"], m["kernel"], results["date"], results["rounds"],
               "; here a write(2) costs about %s µs, several times what it costs on a "
               "machine with cheap system calls, which narrows every ratio of CPU time"
               % fmt(fl["cpu_us_per_line"]) if fl and fl["cpu_us_per_line"] > 0.5 else "",
               arch(m), results.get("locale", "environment's")))
    starts = startups(results)
    if starts:
        text += (" Start-up, counted apart and left out of the figures above: %s "
                 "instructions." % ", ".join(starts))
    parts.append(text)
    return "\n\n".join(parts)


def write_readme(path, section):
    with open(path) as f:
        text = f.read()
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin < 0 or end < begin:
        raise SystemExit("%s has no %s ... %s block" % (path, README_BEGIN, README_END))
    text = text[:begin + len(README_BEGIN)] + "\n" + section + "\n" + text[end:]
    with open(path, "w") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("results_json")
    ap.add_argument("results_md")
    ap.add_argument("--readme", help="rewrite the performance table of this README")
    args = ap.parse_args()
    with open(args.results_json) as f:
        results = json.load(f)
    m = results["machine"]
    v = results["versions"]
    c = results["corpora"]
    parts = []
    parts.append(
        "Every output line is one write(2) as soon as its line feed arrives, so the "
        "floor for any workload is `bench/floor`: a program that only reads its input and "
        "writes each line with one write call. `bench/compare.py` runs mirelight, the floor "
        "and the tools one would otherwise use, interleaved (A B C A B C …), checks that "
        "each shows the right output (see Same output), and writes this text; "
        "`bench/plot.py` draws the plot from the same figures. Besides CPU time it counts "
        "each program's instructions per input line with valgrind's callgrind, a figure "
        "that is the same on every machine of one architecture (see Instructions per "
        "line). To reproduce:\n\n"
        "```sh\n"
        "apt-get install ripgrep jq valgrind python3-matplotlib   # the peers, the counts, the plot\n"
        "cmake --preset bench && cmake --build --preset bench   # build/bench\n"
        "bench/compare.py        # %d minutes for this run (the corpora, made once, go to /tmp/mirelight-bench); also rewrites the table in README.md\n"
        "bench/plot.py           # docs/perf.png\n"
        "bench/compare.py --only json_heavy,mixed   # some workloads; results beside the corpora\n"
        "bench/report.py bench/results.json bench/RESULTS.md --readme README.md   # the text again from the figures\n"
        "```" % round(results.get("seconds", 0) / 60))
    parts.append(
        "Measured %s on %s, %d cores, Linux %s; %d rounds after one warm-up run each, "
        "medians; ratios are medians of per-round ratios of CPU time per input line. "
        "Load average %.1f before and %.1f after: the machine was shared with other "
        "work, so wall times are noisy and CPU times (user + system of the tool process "
        "alone, from wait4) are the figures to compare; the instruction counts do not "
        "move with the load. Peers: %s, %s, %s. ccze, a log colouriser, is not measured: "
        "it does mirelight's own job, and mirelight is written without running or reading "
        "other programs of its kind."
        % (results["date"], m["cpu"], m["cores"], m["kernel"], results["rounds"],
           m["load_before"], m.get("load_after", 0), v["grep"], v["rg"], v["jq"]))
    fl = find(results, "plain", "sink", "floor")
    if fl:
        cost = fl["cpu_us_per_line"]
        parts.append(
            "On this machine the floor spends about %s µs of CPU on each line it writes to a "
            "sink (%s k lines per CPU second), nearly all of it in the write(2) that every "
            "line needs. %s"
            % (fmt(cost, 2), fmt(1e3 / cost, 0),
               "That fixed cost is small, so the ratios to the floor show mirelight's own "
               "work per line at full weight; where a system call costs more the same work "
               "gives ratios closer to 1." if cost < 0.5 else
               "That fixed cost is large (a system call is slow on this virtual machine), so the "
               "same work per line gives ratios to the floor closer to 1 than on a machine "
               "where a system call is cheap; ratios to jq and between mirelight's own "
               "workloads move less. The instructions per line do not depend on it."))
    differ = differing(results)
    if differ:
        parts.insert(0, "**The output of %s differs from what it should be: see Same output "
                        "below. The figures of a program that shows the wrong text mean "
                        "little.**" % ", ".join(differ))
    parts.append("![Throughput and instructions per workload](../docs/perf.png)")
    parts.append("#### Against the tools one would otherwise use\n\n"
                 "The table of the README: for each job, CPU time and instructions per input "
                 "line of mirelight and of the program one would otherwise use.\n\n"
                 + readme_section(results))
    parts.append("#### Targets\n\n" + table(
        ["target", "measured", "verdict"], [[a, b, c_] for a, b, c_ in targets(results)]))
    parts.append("#### Corpora\n\n" + corpora_text(results))
    cmds = []
    for wl in results["workloads"]:
        rows = wl["modes"].get("sink", [])
        cmds.append("- %s (`%s`): %s" % (wl["title"], wl["name"], "; ".join(
            "%s `%s`" % (r["label"], r["argv"]) for r in rows
            if r["label"] not in ("floor", "floor, 4 KiB reads"))))
    parts.append("#### Commands\n\nEach reads its corpus on standard input. `floor` is "
                 "`bench/floor`; `floor, 4 KiB reads` is the same program reading at most "
                 "4,096 bytes at a time, as mirelight's line scanner did while lines fit "
                 "its first buffer; it reads up to 64 KiB at a time now.\n\n"
                 + "\n".join(cmds))
    same = same_output(results)
    if same:
        parts.append(same)
    parts.append("#### Output to a sink\n\nStandard output is `/dev/zero`, which discards "
                 "writes like `/dev/null` (GNU grep stops at the first match when its output "
                 "is `/dev/null`).\n\n" + mode_table(results, "sink"))
    parts.append("#### Output to a pipe\n\nStandard output is a pipe read by `wc -lc`; "
                 "CPU is the tool's own, wall time runs until the reader is done. Into a "
                 "pipe every program pays, on each write, for waking the reader that waits "
                 "at the other end: the slower a program writes, the more often the reader "
                 "has gone to sleep in between. jq writes a block of many records at once "
                 "and pays it rarely; mirelight writes each record as soon as it has read "
                 "it, which is the point of the tool, so its pipe figures stay behind its "
                 "sink figures (on the machine of 2026-12-15, perf put a third of "
                 "mirelight's CPU on the heavy JSON corpus in `anon_pipe_write` waking the "
                 "reader).\n\n"
                 + mode_table(results, "pipe"))
    ins = instructions_section(results)
    if ins:
        parts.append(ins)
    lat = results.get("latency")
    if lat:
        floor = next(r for r in lat if r["label"] == "floor")
        rows = [[r["label"], fmt(r["median_us"], 1), fmt(r["p90_us"], 1), fmt(r["p99_us"], 1),
                 "%+.1f" % (r["median_us"] - floor["median_us"]),
                 "%+.1f" % (r["p99_us"] - floor["p99_us"])] for r in lat]
        parts.append(
            "#### Latency\n\n`bench/latency` writes one line at a time into each program's "
            "input pipe, %s times each in six rounds of fresh processes, taking turns, 0.3 ms "
            "apart, and times the arrival of "
            "the output line.\n\n" % "{:,}".format(lat[0]["lines"]) +
            table(["program", "median µs", "p90 µs", "p99 µs", "median − floor",
                   "p99 − floor"], rows))
    micro = results.get("micro")
    if micro:
        rows = [["`%s`" % r["name"], fmt(r["cpu_ns"], 1), fmt(r.get("ns_per_line"), 1),
                 fmt(r["items_per_second"] / 1e6, 2) if "items_per_second" in r else "–",
                 fmt(r.get("allocs_per_line"), 3)] for r in micro]
        parts.append("#### Micro-benchmarks\n\n`build/bench/bench/micro_bench` (Google "
                     "Benchmark, CPU time per iteration). The `ProcessLine` benchmarks run "
                     "`processLine` over a table of lines into one reused buffer, as the "
                     "reader does, and count allocations with a replaced global "
                     "`operator new` over ten passes after the timed ones.\n\n"
                     + table(["benchmark", "ns per iteration", "ns per line",
                              "M items/s", "allocations per line"], rows))
    with open(args.results_md, "w") as f:
        f.write("\n\n".join(parts) + "\n")
    if args.readme:
        write_readme(args.readme, readme_section(results))


if __name__ == "__main__":
    main()
