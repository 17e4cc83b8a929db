#!/usr/bin/env python3
"""Turns the output of bench/compare.py into the Markdown of bench/RESULTS.md.

  bench/report.py bench/results.json bench/RESULTS.md

The text is written to be pasted as it is under a "Performance" heading.
"""

import sys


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


def targets(results):
    """Rows of (target, measured, verdict)."""
    out = []

    def both(workload, label, key):
        return [find(results, workload, m, label) for m in ("sink", "pipe")]

    ms, mp = both("plain", "mirelight", None)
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
        rs, rp = both("plain", "rg", None)
        if rs and rp:
            least = min(rs["cpu_vs_mirelight"], rp["cpu_vs_mirelight"])
            out.append(("Plain log: at least 3× cheaper than `rg` colouring levels",
                        "`rg` costs %s× (sink), %s× (pipe) mirelight's CPU"
                        % (fmt(rs["cpu_vs_mirelight"]), fmt(rp["cpu_vs_mirelight"])),
                        verdict(least >= 3)))
    for wl, text in (("filter-error", "`-F 'ERROR\\|timeout'`"),
                     ("filter-user", "`-i -F 'user=[0-9]+'`")):
        rows = [find(results, wl, m, l) for m in ("sink", "pipe") for l in ("mirelight", "grep")]
        if all(rows):
            ms_, gs, mp_, gp = rows
            same = mp_["out_lines"] == gp["out_lines"]
            rp_ = find(results, wl, "pipe", "rg")
            if rp_:
                same = same and rp_["out_lines"] == mp_["out_lines"]
            ok = gs["cpu_vs_mirelight"] > 1 and gp["cpu_vs_mirelight"] > 1 and \
                gs["wall_vs_mirelight"] > 1 and same
            out.append(("Filter %s: faster than `grep --line-buffered`, same lines" % text,
                        "grep costs %s× (sink), %s× (pipe) mirelight's CPU, %s× its wall "
                        "time to the sink; %s lines out%s"
                        % (fmt(gs["cpu_vs_mirelight"]), fmt(gp["cpu_vs_mirelight"]),
                           fmt(gs["wall_vs_mirelight"]), "{:,}".format(mp_["out_lines"]),
                           "" if same else " (**counts differ**)"),
                        verdict(ok)))
    mj = find(results, "json", "sink", "mirelight")
    jq = find(results, "json", "sink", "jq -C -S .")
    if mj and jq:
        ratio = mj["lines_per_s"] / jq["lines_per_s"]
        out.append(("JSON log with `-j`: at least 10× the throughput of `jq -C -S .`",
                    "%s× (%s vs %s lines/s; CPU %s×)"
                    % (fmt(ratio), fmt(mj["lines_per_s"]), fmt(jq["lines_per_s"]),
                       fmt(jq["cpu_vs_mirelight"])),
                    verdict(ratio >= 10)))
    ns = find(results, "nested", "pipe", "mirelight")
    if ns:
        out_mb = ns["out_bytes"] / 1e6
        rss_mb = ns["rss_kib"] * 1024 / 1e6
        out.append(("10,000-level line: well under 1 s of CPU",
                    "%s s CPU, %s MB out" % (fmt(ns["cpu"], 3), fmt(out_mb, 1)),
                    verdict(ns["cpu"] < 1.0)))
        out.append(("10,000-level line: peak RSS under 2× the output",
                    "%s MB, %s× the output" % (fmt(rss_mb, 1), fmt(rss_mb / max(out_mb, 1e-9))),
                    verdict(rss_mb < 2 * out_mb)))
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


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" if i < 2 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def mode_table(results, mode):
    rows = []
    for wl in results["workloads"]:
        for row in wl["modes"].get(mode, []):
            rows.append([
                wl["name"], row["label"],
                "{:,}".format(row["in_lines"]), fmt(row["wall"], 3), fmt(row["cpu"], 3),
                fmt(row["cpu_us_per_line"], 3), fmt(row.get("cpu_vs_floor")),
                fmt(row.get("cpu_vs_mirelight")), fmt(row["mb_per_s"], 1),
                fmt(row["lines_per_s"] / 1e3, 1), fmt(row["rss_kib"] / 1024, 1),
            ] + ([] if mode == "sink" else ["{:,}".format(row["out_lines"])]))
    header = ["workload", "program", "lines read", "wall s", "CPU s", "CPU µs/line",
              "CPU × floor", "CPU × mirelight", "MB/s", "k lines/s", "peak RSS MB"]
    if mode == "pipe":
        header.append("lines out")
    return table(header, rows)


def main():
    import json
    with open(sys.argv[1]) as f:
        results = json.load(f)
    m = results["machine"]
    v = results["versions"]
    c = results["corpora"]
    parts = []
    parts.append(
        "Every output line is one write(2) as soon as its line feed arrives, so the "
        "floor for any workload is `bench/floor`: a program that only reads its input and "
        "writes each line with one write call. `bench/compare.py` runs mirelight, the floor "
        "and the tools one would otherwise use, interleaved (A B C A B C …), and writes this "
        "text; `bench/plot.py` draws the plot from the same figures. To reproduce:\n\n"
        "```sh\n"
        "apt-get install ripgrep ccze jq python3-matplotlib   # the peers and the plot\n"
        "cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRELIGHT_BENCH=ON\n"
        "ninja -C build-release\n"
        "bench/compare.py        # about 5 minutes (the corpora, made once, go to /tmp/mirelight-bench)\n"
        "bench/plot.py           # docs/perf.png\n"
        "```")
    parts.append(
        "Measured %s on %s, %d cores, Linux %s; %d rounds after one warm-up run each, "
        "medians; ratios are medians of per-round ratios of CPU time per input line. "
        "Load average %.1f before and %.1f after: the machine was shared with other "
        "work, so wall times are noisy and CPU times (user + system of the tool process "
        "alone, from wait4) are the figures to compare. Peers: %s, %s, %s, %s."
        % (results["date"], m["cpu"], m["cores"], m["kernel"], results["rounds"],
           m["load_before"], m.get("load_after", 0), v["grep"], v["rg"], v["ccze"], v["jq"]))
    fl = find(results, "plain", "sink", "floor")
    if fl:
        parts.append(
            "On this machine a write(2) of one line to a sink costs the floor about %s µs "
            "in all (%s k lines per CPU second), so the fixed cost of the write that each "
            "line needs is small and the ratios to the floor show mirelight's own work per "
            "line at full weight; where a write costs more, as on machines whose kernel "
            "guards each system call, the same work gives ratios closer to 1."
            % (fmt(fl["cpu_us_per_line"], 2), fmt(1e3 / fl["cpu_us_per_line"], 0)))
    parts.append("![Throughput per workload](docs/perf.png)")
    parts.append("#### Targets\n\n" + table(
        ["target", "measured", "verdict"], [[a, b, c_] for a, b, c_ in targets(results)]))
    parts.append(
        "#### Corpora\n\n"
        "Made by `bench/gen_corpus.py` (fixed seeds, the same bytes on every run): "
        "`plain` %s lines of application log (%s MB, ~%d bytes a line, level words in "
        "mixed letter case), `json` %s JSON records (%s MB), `mixed` %s lines of both with "
        "non-JSON noise (%s MB), `nested` one line of 10,000 nested arrays, `long` %s lines "
        "of 60,000 to 65,535 bytes (%s MB). The level regex of grep and rg is "
        "`%s` with `-i`, so that every line is shown. Slow peers read a prefix of the "
        "corpus (the *lines read* column); all ratios are per input line."
        % ("{:,}".format(c["plain"]["lines"]), fmt(c["plain"]["bytes"] / 1e6, 0),
           c["plain"]["bytes"] // c["plain"]["lines"], "{:,}".format(c["json"]["lines"]),
           fmt(c["json"]["bytes"] / 1e6, 0), "{:,}".format(c["mixed"]["lines"]),
           fmt(c["mixed"]["bytes"] / 1e6, 0), "{:,}".format(c["long"]["lines"]),
           fmt(c["long"]["bytes"] / 1e6, 0),
           r"\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\b|$".replace("|", "\\|")))
    cmds = []
    for wl in results["workloads"]:
        rows = wl["modes"].get("sink", [])
        cmds.append("- %s (`%s`): %s" % (wl["title"], wl["name"], "; ".join(
            "%s `%s`" % (r["label"], r["argv"]) for r in rows
            if r["label"] not in ("floor", "floor, 4 KiB reads"))))
    parts.append("#### Commands\n\nEach reads its corpus on standard input. `floor` is "
                 "`bench/floor`; `floor, 4 KiB reads` is the same program reading at most "
                 "4,096 bytes at a time, as mirelight's line scanner does while lines fit "
                 "its first buffer.\n\n" + "\n".join(cmds))
    parts.append("#### Output to a sink\n\nStandard output is `/dev/zero`, which discards "
                 "writes like `/dev/null` (GNU grep stops at the first match when its output "
                 "is `/dev/null`).\n\n" + mode_table(results, "sink"))
    parts.append("#### Output to a pipe\n\nStandard output is a pipe read by `wc -lc`; "
                 "CPU is the tool's own, wall time runs until the reader is done.\n\n"
                 + mode_table(results, "pipe"))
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
        parts.append("#### Micro-benchmarks\n\n`build-release/bench/micro_bench` (Google "
                     "Benchmark, CPU time per iteration). The `ProcessLine` benchmarks run "
                     "`processLine` over a table of lines into one reused buffer, as the "
                     "reader does, and count allocations with a replaced global "
                     "`operator new` over ten passes after the timed ones.\n\n"
                     + table(["benchmark", "ns per iteration", "ns per line",
                              "M items/s", "allocations per line"], rows))
    with open(sys.argv[2], "w") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    main()
