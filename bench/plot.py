#!/usr/bin/env python3
"""Draws docs/perf.png from the output of bench/compare.py.

  bench/plot.py [bench/results.json] [docs/perf.png]

One group of bars per workload, one bar per program, on log scales:
megabytes of input per second of the program's own CPU time, to a sink and
to a pipe, and, where bench/compare.py counted them with callgrind, the
program's instructions per input line. Needs matplotlib (Debian:
python3-matplotlib).
"""

import json
import os
import sys
import textwrap

try:
    import matplotlib
except ImportError:
    # The system interpreter has the Debian package when another one is first
    # on the PATH.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

COLOURS = {
    "floor": "#9e9e9e",
    "floor, 4 KiB reads": "#cfcfcf",
    "mirelight": "#1f77b4",
    "mirelight, no -j": "#6baed6",
    "rg": "#ff7f0e",
    "grep": "#2ca02c",
    "jq -C -S .": "#9467bd",
}


def figure(y):
    """A bar's figure, with as many digits as it needs."""
    if y >= 1e6:
        return "%.3gM" % (y / 1e6)
    if y >= 10:
        return "{:,.0f}".format(y)
    return "%.1f" % y if y >= 0.1 else "%.3f" % y


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "results.json")
    dst = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "perf.png")
    with open(src) as f:
        results = json.load(f)
    workloads = [w for w in results["workloads"] if w["name"] != "nested"]
    panels = [("sink", "output to a sink (/dev/zero), higher is better",
               "MB of input per CPU second"),
              ("pipe", "output to a pipe (wc -lc), higher is better",
               "MB of input per CPU second")]
    if any(w.get("instructions") for w in workloads):
        panels.append(("instructions", "user-space instructions per input line "
                       "(callgrind; the same on any machine of this kind), lower is better",
                       "instructions per line"))
    fig, axes = plt.subplots(len(panels), 1, figsize=(12, 4.25 * len(panels)), sharex=True)
    for ax, (panel, title, unit) in zip(axes, panels):
        seen = set()
        for i, w in enumerate(workloads):
            if panel == "instructions":
                counted = w.get("instructions") or {}
                bars = [(r["label"], counted[r["label"]]["per_line"])
                        for r in w["modes"]["sink"] if r["label"] in counted]
            else:
                bars = [(r["label"], r["cpu_mb_per_s"]) for r in w["modes"][panel]]
            width = 0.84 / max(len(bars), 1)
            for k, (label, y) in enumerate(bars):
                x = i - 0.42 + width * (k + 0.5)
                ax.bar([x], [y], width * 0.92, color=COLOURS.get(label, "#444444"),
                       label=None if label in seen else label)
                seen.add(label)
                ax.text(x, y * 1.08, figure(y), ha="center", va="bottom", fontsize=6.5,
                        rotation=90)
        ax.set_yscale("log")
        ax.set_ylim(top=ax.get_ylim()[1] * 6)
        ax.set_ylabel(unit)
        ax.set_title(title, fontsize=10, loc="left")
        ax.grid(axis="y", which="major", alpha=0.3)
    axes[-1].set_xticks(range(len(workloads)))
    axes[-1].set_xticklabels([textwrap.fill(w["title"], 20, break_on_hyphens=False) for w in workloads], fontsize=8)
    handles, names = axes[0].get_legend_handles_labels()
    fig.legend(handles, names, ncol=len(names), fontsize=8, loc="lower center")
    fig.suptitle("CPU throughput and instructions per workload (%s, %s, %d rounds, medians)"
                 % (results["machine"]["cpu"], results["date"], results["rounds"]),
                 fontsize=11)
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    fig.savefig(dst, dpi=110)
    print("wrote", dst, file=sys.stderr)


if __name__ == "__main__":
    main()
