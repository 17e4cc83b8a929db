#!/usr/bin/env python3
"""Side-by-side benchmark of mirelight, the floor program and peer tools.

Runs every workload in interleaved rounds (A B C A B C ...), each tool's
input redirected from a corpus file and its output going either to a sink
or to a pipe read by `wc -lc`. The CPU time, peak RSS and exit status of the
tool process alone come from wait4(2); wall time runs from the tool's start
to the end of its consumer. Medians over the rounds are reported, and ratios
are medians of the per-round ratios, so that a noisy round moves both sides.

  bench/compare.py [--build build/bench] [--corpora DIR] [--rounds 7]
                   [--out bench/results.json] [--results-md bench/RESULTS.md]

Needs: python3, the Release build with -DMIRELIGHT_BENCH=ON (mirelight,
bench/floor, bench/latency, micro_bench), and the Debian packages ripgrep,
ccze and jq for the peers (a missing peer is skipped and reported).
"""

import argparse
import datetime
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

LEVEL_REGEX = r"\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\b|$"

# The sink for the "sink" mode. /dev/zero discards writes exactly as
# /dev/null does; GNU grep notices /dev/null as its output and then stops at
# the first match, which would make its figures meaningless.
SINK = "/dev/zero"
SCRATCH = "/tmp"


def tools(build):
    ml = os.path.join(build, "mirelight")
    floor = os.path.join(build, "bench", "floor")
    grep_level = ["grep", "--line-buffered", "--color=always", "-i", "-E", LEVEL_REGEX]
    rg_level = ["rg", "--line-buffered", "--color=always", "-i", LEVEL_REGEX, "-"]
    return ml, floor, grep_level, rg_level


def workloads(build):
    ml, floor, grep_level, rg_level = tools(build)

    def grep_filter(regex, icase=False):
        return ["grep", "--line-buffered", "--color=always"] + (["-i"] if icase else []) + [
            "-E", regex]

    def rg_filter(regex, icase=False):
        return ["rg", "--line-buffered", "--color=always"] + (["-i"] if icase else []) + [
            regex, "-"]

    # Each tool: (label, argv, lines of the corpus it reads or None for all).
    # Slow peers read a prefix of the corpus; every figure is per input line.
    return [
        {
            "name": "plain",
            "title": "Plain log, level colouring",
            "corpus": "plain",
            "tools": [
                ("floor", [floor], None),
                ("floor, 4 KiB reads", [floor, "4096"], None),
                ("mirelight", [ml, "-q"], None),
                ("rg", rg_level, None),
                ("grep", grep_level, 100_000),
                ("ccze -A", ["ccze", "-A"], 2_000),
            ],
        },
        {
            "name": "filter-error",
            "title": "Plain log, filter ERROR|timeout",
            "corpus": "plain",
            "same_output": ["mirelight", "grep", "rg"],
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-F", "ERROR|timeout"], None),
                ("grep", grep_filter("ERROR|timeout"), None),
                ("rg", rg_filter("ERROR|timeout"), None),
            ],
        },
        {
            "name": "filter-user",
            "title": "Plain log, filter -i 'user=[0-9]+'",
            "corpus": "plain",
            "same_output": ["mirelight", "grep", "rg"],
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-i", "-F", "user=[0-9]+"], None),
                ("grep", grep_filter("user=[0-9]+", icase=True), None),
                ("rg", rg_filter("user=[0-9]+", icase=True), None),
            ],
        },
        {
            "name": "json",
            "title": "JSON log, re-formatting",
            "corpus": "json",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
                ("jq -C -S .", ["jq", "-C", "-S", "."], 50_000),
            ],
        },
        {
            "name": "mixed",
            "title": "Mixed log, -j and level colouring",
            "corpus": "mixed",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
                ("mirelight, no -j", [ml, "-q"], None),
                ("rg", rg_level, None),
            ],
        },
        {
            "name": "nested",
            "title": "One line of 10,000 nested arrays, -j",
            "corpus": "nested",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
            ],
        },
        {
            "name": "long",
            "title": "Lines of 60,000 to 65,535 bytes",
            "corpus": "long",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q"], None),
                ("rg", rg_level, None),
                ("grep", grep_level, 100),
            ],
        },
    ]


def corpus_path(corpora, name, lines):
    """The corpus file, or a file of its first `lines` lines (made once)."""
    full = os.path.join(corpora, name + ".log")
    if lines is None:
        return full
    part = os.path.join(corpora, "%s.head%d.log" % (name, lines))
    if not os.path.exists(part):
        with open(full, "rb") as src, open(part + ".tmp", "wb") as dst:
            for i, line in enumerate(src):
                if i == lines:
                    break
                dst.write(line)
        os.replace(part + ".tmp", part)
    return part


def count_lines(path):
    with open(path, "rb") as f:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 20), b""))


def run_once(runner, argv, infile, mode):
    """Runs argv once under the runner; returns wall s, CPU s, peak RSS KiB,
    exit status and, for the pipe, the lines and bytes that came out."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    fin = os.open(infile, os.O_RDONLY)
    result_file = os.path.join(SCRATCH, "run.txt")
    cmd = [runner, result_file] + argv
    out_lines = out_bytes = None
    try:
        if mode == "sink":
            sink = os.open(SINK, os.O_WRONLY)
            subprocess.run(cmd, stdin=fin, stdout=sink, stderr=devnull, check=True)
            os.close(sink)
            wall = None
        else:
            r, w = os.pipe()
            t0 = time.perf_counter()
            consumer = subprocess.Popen(["wc", "-lc"], stdin=r, stdout=subprocess.PIPE)
            os.close(r)
            tool = subprocess.Popen(cmd, stdin=fin, stdout=w, stderr=devnull)
            os.close(w)
            counts = consumer.communicate()[0].split()
            wall = time.perf_counter() - t0
            tool.wait()
            out_lines, out_bytes = int(counts[0]), int(counts[1])
    finally:
        os.close(fin)
        os.close(devnull)
    with open(result_file) as f:
        fields = f.read().split()
    own_wall, user, system = (float(x) for x in fields[:3])
    return {"wall": own_wall if wall is None else wall, "cpu": user + system,
            "user": user, "sys": system, "rss_kib": int(fields[3]),
            "status": int(fields[4]), "out_lines": out_lines, "out_bytes": out_bytes}


def median(xs):
    return statistics.median(xs) if xs else None


def run_workload(wl, corpora, manifest, rounds, runner, log):
    present = []
    skipped = []
    for label, argv, lines in wl["tools"]:
        if shutil.which(argv[0]) is None:
            skipped.append(label)
            continue
        path = corpus_path(corpora, wl["corpus"], lines)
        if lines is None:
            n = manifest[wl["corpus"]]["lines"]
        else:
            n = min(lines, manifest[wl["corpus"]]["lines"])
        present.append({"label": label, "argv": argv, "input": path,
                        "in_lines": n, "in_bytes": os.path.getsize(path)})
    result = {"name": wl["name"], "title": wl["title"], "skipped": skipped, "modes": {}}
    for mode in ("sink", "pipe"):
        runs = {t["label"]: [] for t in present}
        # One warm-up run each: page cache, dynamic loader, CPU frequency.
        for t in present:
            run_once(runner, t["argv"], t["input"], mode)
        for r in range(rounds):
            order = present[r % len(present):] + present[:r % len(present)]
            for t in order:
                runs[t["label"]].append(run_once(runner, t["argv"], t["input"], mode))
        rows = []
        for t in present:
            rs = runs[t["label"]]
            row = {k: t[k] for k in ("label", "in_lines", "in_bytes")}
            row["argv"] = shlex.join([os.path.basename(t["argv"][0])] + t["argv"][1:])
            row["wall"] = median([x["wall"] for x in rs])
            row["cpu"] = median([x["cpu"] for x in rs])
            row["user"] = median([x["user"] for x in rs])
            row["sys"] = median([x["sys"] for x in rs])
            row["rss_kib"] = max(x["rss_kib"] for x in rs)
            row["status"] = sorted({x["status"] for x in rs})
            row["out_lines"] = rs[0]["out_lines"]
            row["out_bytes"] = rs[0]["out_bytes"]
            row["cpu_us_per_line"] = row["cpu"] / t["in_lines"] * 1e6
            row["lines_per_s"] = t["in_lines"] / row["wall"]
            row["mb_per_s"] = t["in_bytes"] / row["wall"] / 1e6
            row["cpu_mb_per_s"] = t["in_bytes"] / max(row["cpu"], 1e-9) / 1e6
            row["cpu_all"] = [x["cpu"] for x in rs]
            row["wall_all"] = [x["wall"] for x in rs]
            rows.append(row)
        # Ratios per round, per input line, then their median.
        by = {t["label"]: t for t in present}
        for ref in ("floor", "mirelight"):
            if ref not in runs:
                continue
            for row in rows:
                lab = row["label"]
                cr, wr = [], []
                for a, b in zip(runs[lab], runs[ref]):
                    pa = by[lab]["in_lines"]
                    pb = by[ref]["in_lines"]
                    cr.append((a["cpu"] / pa) / max(b["cpu"] / pb, 1e-12))
                    wr.append((a["wall"] / pa) / (b["wall"] / pb))
                row["cpu_vs_" + ref] = median(cr)
                row["wall_vs_" + ref] = median(wr)
        result["modes"][mode] = rows
        for row in rows:
            log("  %-5s %-17s wall %8.3fs cpu %8.3fs %7.3f us/line  x%-6.2f floor  rss %7.1f MB%s"
                % (mode, row["label"], row["wall"], row["cpu"], row["cpu_us_per_line"],
                   row.get("cpu_vs_floor") or 0, row["rss_kib"] / 1024,
                   "" if row["out_lines"] is None else "  out %d lines" % row["out_lines"]))
    return result


def run_latency(build, lines, log):
    ml, floor, grep_level, rg_level = tools(build)
    progs = [("floor", [floor]), ("mirelight", [ml, "-q"])]
    for label, argv in (("rg", rg_level), ("grep", grep_level)):
        if shutil.which(argv[0]):
            progs.append((label, argv))
    cmd = [os.path.join(build, "bench", "latency"), "--lines", str(lines), "--rounds", "6",
           "--gap-us", "300"]
    for _, argv in progs:
        cmd += ["--"] + argv
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = []
    for (label, _), line in zip(progs, out.splitlines()):
        row = json.loads(line)
        row["label"] = label
        rows.append(row)
        log("  latency %-10s median %7.1f us  p99 %7.1f us" % (label, row["median_us"],
                                                              row["p99_us"]))
    return rows


def run_micro(build, log):
    exe = os.path.join(build, "bench", "micro_bench")
    if not os.path.exists(exe):
        return None
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_min_time=0.1"],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        row = {"name": b["name"], "cpu_ns": b["cpu_time"] * scale}
        for k in ("allocs_per_line", "ns_per_line", "items_per_second", "bytes_per_second"):
            if k in b:
                row[k] = b[k]
        if "ns_per_line" in row:
            row["ns_per_line"] *= 1e9  # the counter is in seconds
        rows.append(row)
        log("  micro %-45s %12.1f ns%s" % (row["name"], row["cpu_ns"],
                                           "  allocs/line %.3f" % row["allocs_per_line"]
                                           if "allocs_per_line" in row else ""))
    return rows


def tool_versions():
    def first(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.splitlines()[0]
        except (OSError, IndexError):
            return "missing"
    return {"grep": first(["grep", "--version"]), "rg": first(["rg", "--version"]),
            "ccze": first(["ccze", "--version"]) or "ccze", "jq": first(["jq", "--version"])}


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(),
            "load_before": os.getloadavg()[0]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--corpora", default="/tmp/mirelight-bench")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", nargs="*", help="workload names")
    ap.add_argument("--latency-lines", type=int, default=3000)
    ap.add_argument("--no-micro", action="store_true")
    ap.add_argument("--out", default=os.path.join(HERE, "results.json"))
    ap.add_argument("--results-md", default=os.path.join(HERE, "RESULTS.md"))
    args = ap.parse_args()

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    subprocess.run([sys.executable, os.path.join(HERE, "gen_corpus.py"), args.corpora],
                   check=True)
    global SCRATCH
    SCRATCH = args.corpora
    with open(os.path.join(args.corpora, "manifest.json")) as f:
        manifest = json.load(f)
    started = time.time()
    results = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "machine": machine(), "rounds": args.rounds, "versions": tool_versions(),
        "corpora": {k: {"lines": v["lines"], "bytes": v["bytes"]} for k, v in manifest.items()},
        "workloads": [],
    }
    for wl in workloads(args.build):
        if args.only and wl["name"] not in args.only:
            continue
        log("%s:" % wl["title"])
        results["workloads"].append(run_workload(wl, args.corpora, manifest, args.rounds,
                                                       os.path.join(args.build, "bench", "runner"), log))
    if not args.only or "latency" in args.only:
        log("Latency:")
        results["latency"] = run_latency(args.build, args.latency_lines, log)
    if not args.no_micro and (not args.only or "micro" in args.only):
        log("Micro-benchmarks:")
        results["micro"] = run_micro(args.build, log)
    results["seconds"] = time.time() - started
    results["machine"]["load_after"] = os.getloadavg()[0]
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"), args.out,
                    args.results_md], check=True)
    log("%.0f s; wrote %s and %s" % (results["seconds"], args.out, args.results_md))


if __name__ == "__main__":
    main()
