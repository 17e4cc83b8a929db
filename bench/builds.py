#!/usr/bin/env python3
"""Side-by-side cost of mirelight from several build folders.

Compares builds of the same source that differ in their flags (hardening on
and off, say) on the plain, filter and JSON workloads of bench/compare.py.
Each round runs every build once per workload, in a rotating order, with
the output going to a sink; the figure is the CPU time of the mirelight
process alone, and the ratio to the first build is the median of the
per-round ratios. With --callgrind it also counts the instructions each
build executes on the first lines of each corpus, which does not depend on
the load of the machine.

  bench/builds.py [--rounds 9] [--callgrind LINES] NAME=BUILD_DIR...

Needs a Release build with -DMIRELIGHT_BENCH=ON among them (for
bench/runner), and valgrind for --callgrind.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys

import compare

WORKLOADS = [
    ("plain", "plain", ["-q"]),
    ("filter-error", "plain", ["-q", "-F", "ERROR|timeout"]),
    ("filter-user", "plain", ["-q", "-i", "-F", "user=[0-9]+"]),
    ("json", "json", ["-q", "-j"]),
]


def instructions(binary, args, infile):
    """Instructions that callgrind counts for one run of binary on infile."""
    with open(infile, "rb") as fin:
        err = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                              binary] + args, stdin=fin, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=True).stderr.decode()
    return int(re.search(r"Collected : (\d+)", err).group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("builds", nargs="+", metavar="NAME=BUILD_DIR")
    ap.add_argument("--corpora", default="/tmp/mirelight-bench")
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--callgrind", type=int, metavar="LINES", default=0)
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    runner = next(os.path.join(d, "bench", "runner") for _, d in builds
                  if os.path.exists(os.path.join(d, "bench", "runner")))

    subprocess.run([sys.executable, os.path.join(compare.HERE, "gen_corpus.py"), args.corpora],
                   check=True)
    compare.SCRATCH = args.corpora
    print("CPU time of mirelight, median of %d interleaved rounds; ratio to %s"
          % (args.rounds, builds[0][0]))
    for name, corpus, flags in WORKLOADS:
        infile = compare.corpus_path(args.corpora, corpus, None)
        cpu = {b: [] for b, _ in builds}
        for b, d in builds:  # warm-up
            compare.run_once(runner, [os.path.join(d, "mirelight")] + flags, infile, "sink")
        for r in range(args.rounds):
            order = builds[r % len(builds):] + builds[:r % len(builds)]
            for b, d in order:
                res = compare.run_once(runner, [os.path.join(d, "mirelight")] + flags, infile,
                                       "sink")
                cpu[b].append(res["cpu"])
        ref = builds[0][0]
        for b, _ in builds:
            ratio = statistics.median(x / y for x, y in zip(cpu[b], cpu[ref]))
            print("  %-13s %-10s cpu %7.3f s  x%.3f  (rounds %.3f..%.3f)"
                  % (name, b, statistics.median(cpu[b]), ratio, min(cpu[b]), max(cpu[b])))
    if args.callgrind:
        print("Instructions (callgrind) on the first %d lines; ratio to %s"
              % (args.callgrind, builds[0][0]))
        for name, corpus, flags in WORKLOADS:
            infile = compare.corpus_path(args.corpora, corpus, args.callgrind)
            counts = {b: instructions(os.path.join(d, "mirelight"), flags, infile)
                      for b, d in builds}
            for b, _ in builds:
                print("  %-13s %-10s %14d  x%.4f" % (name, b, counts[b],
                                                     counts[b] / counts[ref]))


if __name__ == "__main__":
    main()
