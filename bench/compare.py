#!/usr/bin/env python3
"""Side-by-side benchmark of mirelight, the floor program and peer tools.

Runs every workload in interleaved rounds (A B C A B C ...), each tool's
input redirected from a corpus file and its output going either to a sink
or to a pipe read by `wc -lc`. The CPU time, peak RSS and exit status of the
tool process alone come from wait4(2); wall time runs from the tool's start
to the end of its consumer. Medians over the rounds are reported, and ratios
are medians of the per-round ratios, so that a noisy round moves both sides.

Beside the times, each program's user-space instructions per input line
are counted with valgrind's callgrind on a fixed slice of the workload's
corpus (the first "slice" lines): a count that, unlike CPU time, is the same
on every machine of one architecture and does not move with the cost of a
system call or with other work on the machine. The start-up (a run on empty
input) is counted apart and taken off, so that the figure is the work per
line: (count(slice) - count(empty)) / lines. callgrind counts every thread
of the process in one total (and no child process; none of these programs
starts one); the kernel's side of each read and write is not counted, which
is why the floor's figure is near zero.

Before the timed rounds each tool runs once more with its output read here,
and what it shows is checked against a model of the right output (see
CHECKS below): the same lines as the input, the same filtered lines, the same
JSON values. A tool that differs is reported loudly, in RESULTS.md too, and
the run ends with status 1.

  bench/compare.py [--build build/bench] [--corpora DIR] [--rounds 5]
                   [--only json_heavy,mixed] [--no-check] [--same-as MIRELIGHT]
                   [--no-micro] [--no-callgrind] [--out bench/results.json]
                   [--results-md bench/RESULTS.md] [--readme README.md]

The SHA-256 of each program's raw output goes into results.json, so that
the output of a later build can be compared byte for byte with this one's;
--same-as compares mirelight's output with another mirelight binary's in
the same run.

A whole run also rewrites the performance table of README.md (between its
"perf-table" markers) from the same figures.

With --only, only the named workloads run (names as in workloads(), plus
"latency" and "micro"), the targets they measure are printed at the end, and
the results go to the corpora folder unless --out / --results-md are given,
so the committed figures stay whole; README.md is left alone.

Needs: python3, the Release build with -DMIRELIGHT_BENCH=ON (mirelight,
bench/floor, bench/runner, bench/latency, micro_bench), the Debian packages
ripgrep and jq for the peers (a missing peer is skipped and reported) and
valgrind for the instruction counts (without it they are skipped).

ccze, a log colouriser, does the job mirelight does; it is left out on
purpose, as mirelight is written without running or reading other programs
of its kind.
"""

import argparse
import datetime
import hashlib
import json
import math
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import gen_corpus  # noqa: E402  (the strict JSON reader of the corpora)
import report  # noqa: E402  (the targets and their verdicts)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import level_words  # noqa: E402  (the program's own list of level words)

LEVEL_REGEX = r"\b(" + level_words.level_regex() + r")\b|$"

# The sink for the "sink" mode. /dev/zero discards writes exactly as
# /dev/null does; GNU grep notices /dev/null as its output and then stops at
# the first match, which would make its figures meaningless.
SINK = "/dev/zero"
SCRATCH = "/tmp"

# Every program runs in one UTF-8 locale, the kind users have: grep and rg
# match differently, and at another speed, in the C locale, and the figures
# must not depend on the environment the script was started from.
LOCALE = "C.UTF-8"

# The plain workload reads a prefix of the plain corpus: where a system call
# costs a microsecond, a million lines take seconds a run for the floor alone.
PLAIN_LINES = 400_000

# Lines of each corpus that callgrind runs every program on. Under callgrind
# a program runs some 50 times slower; these slices keep the slowest (grep
# colouring levels, jq) to about ten seconds each, and hold enough lines that
# the work on them outweighs the start-up and has the corpus's mix of lines:
# the sparse corpus, a word in one line of a thousand, needs ten times as
# many lines as the plain one for twenty of its lines to be among them.
SLICES = {"plain": 2_000, "sparse": 20_000, "json": 2_000, "json_heavy": 1_000,
          "mixed": 3_000, "nested": 1, "long": 10}


def tools(build):
    ml = os.path.join(build, "mirelight")
    floor = os.path.join(build, "bench", "floor")
    grep_level = ["grep", "--line-buffered", "--color=always", "-i", "-E", LEVEL_REGEX]
    rg_level = ["rg", "--line-buffered", "--color=always", "-i", LEVEL_REGEX, "-"]
    return ml, floor, grep_level, rg_level


def workloads(build):
    ml, floor, grep_level, rg_level = tools(build)
    floor4k = [floor, "4096"]

    def grep_filter(regex, icase=False):
        return ["grep", "--line-buffered", "--color=always"] + (["-i"] if icase else []) + [
            "-E", regex]

    def rg_filter(regex, icase=False):
        return ["rg", "--line-buffered", "--color=always"] + (["-i"] if icase else []) + [
            regex, "-"]

    def rg_plain(regex, icase=False):
        return ["rg"] + (["-i"] if icase else []) + [regex, "-"]

    def filter_workload(name, title, corpus, regex, check, icase=False):
        """A filter run by mirelight, grep -E, rg as it runs in a pipe to a
        terminal (line-buffered, colours) and plain rg; `check` is the
        filter in Python's re over bytes, which the lines shown are held
        to."""
        ml_args = [ml, "-q"] + (["-i"] if icase else []) + ["-F", regex]
        return {
            "name": name,
            "title": title,
            "corpus": corpus,
            "tools": [
                ("mirelight", ml_args, None),
                ("grep", grep_filter(regex, icase), None),
                ("rg", rg_filter(regex, icase), None),
                ("rg RE", rg_plain(regex, icase), None),
            ],
            "check": "filter",
            "filter": (check, icase),
        }

    # Each tool: (label, argv, lines of the corpus it reads or None for all).
    # Slow peers read a prefix of the corpus; every figure is per input line.
    # The filters write a twentieth of the lines, so the floor, which writes
    # them all, is no measure for them and does not run there.
    # "check" names the model each tool's output is held to (CHECKS below);
    # "rstrip" lists the tools whose trailing blanks are not compared.
    return [
        {
            "name": "plain",
            "title": "Plain log, level colouring",
            "corpus": "plain",
            "tools": [
                ("floor", [floor], PLAIN_LINES),
                ("floor, 4 KiB reads", floor4k, PLAIN_LINES),
                ("mirelight", [ml, "-q"], PLAIN_LINES),
                ("rg", rg_level, 100_000),
                ("grep", grep_level, 40_000),
            ],
            "check": "echo",
        },
        filter_workload("filter-error", "Plain log, filter ERROR|timeout", "plain",
                        "ERROR|timeout", rb"ERROR|timeout"),
        filter_workload("filter-user", "Plain log, filter -i 'user=[0-9]+'", "plain",
                        "user=[0-9]+", rb"user=[0-9]+", icase=True),
        # The sparse filters: few lines or none shown, all reading and
        # deciding. The plain corpus is ASCII, so no line holds a Greek
        # letter, which the check's "non-ASCII byte" stands for.
        filter_workload("filter-sparse", "Plain log, filter panic (one line in a thousand)",
                        "sparse", "panic", rb"panic"),
        filter_workload("filter-anchored", "Plain log, filter ^2026-12-15T09 (no line)",
                        "plain", "^2026-12-15T09", rb"^2026-12-15T09"),
        filter_workload("filter-phrases",
                        "Plain log, filter connection (refused|reset)|deadline exceeded|broken "
                        "pipe", "plain",
                        "connection (refused|reset)|deadline exceeded|broken pipe",
                        rb"connection (refused|reset)|deadline exceeded|broken pipe"),
        filter_workload("filter-class-literal", "Plain log, filter [0-9]{4}ms", "plain",
                        "[0-9]{4}ms", rb"[0-9]{4}ms"),
        filter_workload("filter-digits", "Plain log, filter \\d{3} \\d+ms", "plain",
                        r"\d{3} \d+ms", rb"[0-9]{3} [0-9]+ms"),
        filter_workload("filter-greek", "Plain log, filter \\p{Greek} (no line)", "plain",
                        r"\p{Greek}", rb"[^\x00-\x7f]"),
        {
            "name": "json",
            "title": "Light JSON log, re-formatting",
            "corpus": "json",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
                ("jq -C -S .", ["jq", "-C", "-S", "."], 50_000),
            ],
            "check": "json",
        },
        {
            "name": "json_heavy",
            "title": "Heavy JSON log, re-formatting",
            "corpus": "json_heavy",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
                ("jq -C -S .", ["jq", "-C", "-S", "."], 25_000),
            ],
            "check": "json",
        },
        {
            "name": "mixed",
            "title": "Mixed log, -j and level colouring",
            "corpus": "mixed",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
                ("mirelight, no -j", [ml, "-q"], None),
                ("rg", rg_level, 100_000),
            ],
            "check": {"mirelight": "json-or-echo", None: "echo"},
        },
        {
            "name": "nested",
            "title": "One line of 10,000 nested arrays, -j",
            "corpus": "nested",
            "tools": [
                ("floor", [floor], None),
                ("mirelight", [ml, "-q", "-j"], None),
            ],
            "check": {"mirelight": "nested", None: "echo"},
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
            "check": "echo",
        },
    ]


def same_name(a, b):
    return a.replace("-", "_") == b.replace("-", "_")


def corpus_path(corpora, name, lines):
    """The corpus file, or a file of its first `lines` lines (made once)."""
    full = os.path.join(corpora, name + ".log")
    if lines is None:
        return full
    part = os.path.join(corpora, "%s.head%d.log" % (name, lines))
    if not os.path.exists(part) or os.path.getmtime(part) < os.path.getmtime(full):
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


# CHECKS: what a tool must show, compared after its colour codes (ESC [ ...
# m or K) are removed. Every tool here writes an ESC byte of the text as an
# escape or not at all, so each ESC in the output starts a colour code.
#
#   echo          every input line, unchanged, in order, and nothing more
#   filter        the input lines that Python's re finds the filter in (over
#                 bytes, so ASCII rules; the corpus is ASCII), in order
#   json          one record per input line: the record, read back as JSON,
#                 holds the value of the input line (read by RFC 8259, the
#                 last of duplicate keys kept): the same members with keys in
#                 ascending order of their UTF-8 bytes, the same strings once
#                 unescaped, numbers equal as doubles with -0 told from 0.
#                 Layout, escaping and number spelling are not compared:
#                 jq's differ from mirelight's.
#   json-or-echo  json for a line that is JSON, echo for one that is not
#   nested        exactly the indented text of 10,000 nested arrays
#
# mirelight's output is held to the model made safe for a terminal as
# mirelight makes it (terminal_safe): a control character but tab shown in
# caret notation, a C1 control as "^[" and its twin; in JSON records, whose
# writer escapes every control character below 0x20, DEL and C1 controls.
COLOUR = re.compile(rb"\x1b\[[0-9;]*[mK]")
UNSAFE = re.compile(rb"\x1b\[[0-9;:]*m|\xc2[\x80-\x9f]|[\x00-\x08\x0b-\x1f\x7f]")
UNSAFE_IN_JSON = re.compile("[\x7f\x80-\x9f]")


def terminal_safe(data):
    """Lines as mirelight shows them: colour codes kept, any other control
    character but tab and line feed as "^" and the byte XOR 0x40, a C1
    control as "^[" and the code point minus 0x40. (The reset that closes a
    colour left open is a colour code, which the checks remove.)"""
    def safe(m):
        s = m.group(0)
        if len(s) >= 3:
            return s
        if len(s) == 2:
            return b"^[" + bytes([s[1] - 0x40])
        return b"^" + bytes([s[0] ^ 0x40])
    return UNSAFE.sub(safe, data)


def terminal_safe_value(value):
    """A JSON value with its strings as mirelight's writer shows them."""
    def safe(m):
        c = ord(m.group(0))
        return "^?" if c == 0x7f else "^[" + chr(c - 0x40)
    if isinstance(value, str):
        return UNSAFE_IN_JSON.sub(safe, value)
    if isinstance(value, list):
        return [terminal_safe_value(v) for v in value]
    if isinstance(value, dict):
        return {terminal_safe_value(k): terminal_safe_value(v) for k, v in value.items()}
    return value

CHECK_TEXT = {
    "echo": "each tool shows every input line unchanged (colour codes removed)",
    "filter": "each tool shows the input lines that Python's re finds the filter in, "
              "unchanged and in order (colour codes removed)",
    "json": "each tool's record for each input line, read back as JSON, holds the "
            "line's value: same members, keys in ascending byte order, same strings, "
            "numbers equal as doubles (-0 told from 0); layout, escaping and number "
            "spelling not compared",
    "json-or-echo": "mirelight -j: a JSON line gives a record holding its value (as for the "
                    "JSON corpora), any other line comes out unchanged; the other tools "
                    "show every input line unchanged",
    "nested": "mirelight -j shows exactly the indented text of 10,000 nested arrays "
              "(19,999 lines)",
}


class Mismatch(Exception):
    pass


def describe(value):
    text = repr(value)
    return text if len(text) <= 100 else text[:97] + "..."


def number(token):
    """A number as the double it reads as, told apart from true, 1 and -0."""
    return ("number", repr(gen_corpus.parse_number(token)))


def ordered_object(pairs):
    """An object read back from a tool: its keys must come in ascending
    order (of code points, which is that of the UTF-8 bytes), each once."""
    for (a, _), (b, _) in zip(pairs, pairs[1:]):
        if not a < b:
            raise Mismatch("key %s before %s" % (describe(a), describe(b)))
    return dict(pairs)


MODEL = json.JSONDecoder(parse_float=number, parse_int=number,
                         parse_constant=gen_corpus.reject_constant)
SHOWN = json.JSONDecoder(parse_float=number, parse_int=number,
                         parse_constant=gen_corpus.reject_constant,
                         object_pairs_hook=ordered_object)
NOT_JSON = object()


def model_value(line):
    """The value of an input line by RFC 8259 (the last of duplicate keys
    kept), or NOT_JSON."""
    try:
        return MODEL.decode(line.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return NOT_JSON


def first_difference(shown, want, where="$"):
    """Where the value shown differs from the one wanted, in words."""
    if isinstance(want, dict):
        if not isinstance(shown, dict):
            return "%s: %s shown, an object wanted" % (where, describe(shown))
        if sorted(shown) != sorted(want):
            return "%s: keys %s shown, %s wanted" % (where, describe(sorted(shown)),
                                                     describe(sorted(want)))
        for k in sorted(want):
            d = first_difference(shown[k], want[k], "%s.%s" % (where, k))
            if d:
                return d
    elif isinstance(want, list):
        if not isinstance(shown, list) or len(shown) != len(want):
            return "%s: %s shown, %s wanted" % (where, describe(shown), describe(want))
        for i, (a, b) in enumerate(zip(shown, want)):
            d = first_difference(a, b, "%s[%d]" % (where, i))
            if d:
                return d
    elif type(shown) is not type(want) or shown != want:
        return "%s: %s shown, %s wanted" % (where, describe(shown), describe(want))
    return None


TRAILING_BLANKS = re.compile(rb" +\n")


def output_pieces(stream, rstrip=False, digest=None):
    """What a tool writes, colour codes removed, in pieces of whole lines
    (the last piece may lack its line end). The raw bytes go to digest."""
    tail = b""
    while True:
        # A pipe gives at most 64 KiB at a time; gather a few MiB.
        got = []
        size = 0
        while size < 1 << 22:
            data = stream.read1(1 << 22)
            if not data:
                break
            got.append(data)
            size += len(data)
        if not got:
            break
        data = b"".join(got)
        if digest:
            digest.update(data)
        data = tail + data
        cut = data.rfind(b"\n") + 1
        tail = data[cut:]
        piece = data[:cut]
        if b"\x1b" in piece:
            piece = COLOUR.sub(b"", piece)
        if rstrip:
            piece = TRAILING_BLANKS.sub(b"\n", piece)
        if piece:
            yield piece
    if tail:
        yield COLOUR.sub(b"", tail)


def record_pieces(pieces):
    """The pieces cut again so that none ends inside an indented JSON text:
    only after a line that starts in the first column and is not "{" or "["
    alone (a text's own lines are indented but its first and last)."""
    held = b""
    for piece in pieces:
        data = held + piece
        end = len(data)
        cut = 0
        while end > 0:
            start = data.rfind(b"\n", 0, end - 1) + 1
            line = data[start:end]
            if line[:1] != b" " and line not in (b"{\n", b"[\n"):
                cut = end
                break
            end = start
        held = data[cut:]
        if cut:
            yield data[:cut]
    if held:
        yield held


def line_at(data, pos):
    start = data.rfind(b"\n", 0, pos) + 1
    end = data.find(b"\n", pos)
    return data[start:end + 1 if end >= 0 else len(data)]


def compare_streams(shown, wanted):
    """Compares two streams of bytes given as pieces of any size; returns
    None or the first difference in words."""
    a = b = b""
    i = j = 0  # how far a and b have been compared
    line = 1
    shown, wanted = iter(shown), iter(wanted)
    while True:
        if i == len(a):
            a, i = next(shown, b""), 0
        if j == len(b):
            b, j = next(wanted, b""), 0
        if not a and not b:
            return None
        n = min(len(a) - i, len(b) - j)
        if n == 0 or a[i:i + n] != b[j:j + n]:
            k = next((k for k in range(n) if a[i + k] != b[j + k]), n)
            line += b.count(b"\n", j, j + k)
            if not a:
                return "output line %d: nothing shown, %s wanted" % (
                    line, describe(line_at(b, j + k)))
            if not b:
                return "output line %d: %s shown after the end" % (
                    line, describe(line_at(a, i + k)))
            return "output line %d: %s shown, %s wanted" % (
                line, describe(line_at(a, i + k)), describe(line_at(b, j + k)))
        line += b.count(b"\n", j, j + n)
        i += n
        j += n


def file_pieces(path):
    """A file in pieces of whole lines."""
    tail = b""
    with open(path, "rb") as f:
        while True:
            data = f.read(1 << 22)
            if not data:
                break
            data = tail + data
            cut = data.rfind(b"\n") + 1
            tail = data[cut:]
            if cut:
                yield data[:cut]
    if tail:
        yield tail


def filtered_pieces(path, regex):
    with open(path, "rb") as f:
        batch = []
        for line in f:
            if regex.search(line.rstrip(b"\n")):
                batch.append(line)
                if len(batch) == 4096:
                    yield b"".join(batch)
                    batch = []
        yield b"".join(batch)


def nested_pieces(path):
    with open(path, "rb") as f:
        depth = len(f.readline().rstrip(b"\n")) // 2
    for level in range(depth - 1):
        yield b"  " * level + b"[\n"
    yield b"  " * (depth - 1) + b"[]\n"
    for level in range(depth - 2, -1, -1):
        yield b"  " * level + b"]\n"


def compare_records(shown, path, kind, terminal=False):
    """json and json-or-echo: walks the input lines and the output together;
    with terminal, the model is made safe for a terminal."""
    pieces = record_pieces(shown)
    text, pos = "", 0
    with open(path, "rb") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip(b"\n")
            want = model_value(line)
            if terminal and want is not NOT_JSON:
                want = terminal_safe_value(want)
            if pos == len(text):
                text, pos = next(pieces, b"").decode("utf-8", "surrogateescape"), 0
            if want is NOT_JSON:
                if kind == "json":
                    return "input line %d is not JSON" % n
                if terminal:
                    line = COLOUR.sub(b"", terminal_safe(line))
                expect = line.decode("utf-8", "surrogateescape") + "\n"
                if not text.startswith(expect, pos):
                    got = text[pos:text.find("\n", pos) + 1]
                    return "input line %d %s: %s shown" % (n, describe(line), describe(got))
                pos += len(expect)
                continue
            try:
                value, end = SHOWN.raw_decode(text, pos)
            except (ValueError, Mismatch) as e:
                got = text[pos:pos + 200]
                return "input line %d: the record does not read back (%s): %s" % (
                    n, e, describe(got))
            if value != want:
                return "input line %d: %s" % (n, first_difference(value, want))
            if text[end:end + 1] != "\n":
                return "input line %d: %s after the record" % (n, describe(text[end:end + 40]))
            pos = end + 1
    rest = text[pos:] + "".join(p.decode("utf-8", "surrogateescape") for p in pieces)
    if rest:
        return "%d lines shown after the last one wanted" % rest.count("\n")
    return None


def run_to_file(argv, infile):
    """Runs argv on infile with its output going to a scratch file (a pipe
    read from Python would cost more than most of the tools); returns the
    file's path and the exit status."""
    out_path = os.path.join(SCRATCH, "check.out")
    with open(infile, "rb") as stdin, open(out_path, "wb") as out:
        status = subprocess.run(argv, stdin=stdin, stdout=out,
                                stderr=subprocess.DEVNULL).returncode
    return out_path, status


def check_tool(kind, argv, infile, extra=None, terminal=False):
    """Runs argv once on infile and holds its output to the model `kind`,
    made safe for a terminal with `terminal` (mirelight).
    Returns {"ok", "in_lines", "out_lines", "detail", "sha256"}."""
    out_path, status = run_to_file(argv, infile)
    counted = []

    def counting(pieces):
        for p in pieces:
            counted.append(p.count(b"\n"))
            yield p

    digest = hashlib.sha256()
    with open(out_path, "rb") as out:
        shown = counting(output_pieces(out, rstrip=extra == "rstrip", digest=digest))
        def safe(pieces):
            return (COLOUR.sub(b"", terminal_safe(p)) for p in pieces) if terminal else pieces

        if kind == "echo":
            wanted = file_pieces(infile)
            if extra == "rstrip":
                wanted = (TRAILING_BLANKS.sub(b"\n", p) for p in wanted)
            detail = compare_streams(shown, safe(wanted))
        elif kind == "filter":
            regex = re.compile(extra[0], re.IGNORECASE if extra[1] else 0)
            detail = compare_streams(shown, safe(filtered_pieces(infile, regex)))
        elif kind == "nested":
            detail = compare_streams(shown, nested_pieces(infile))
        else:
            detail = compare_records(shown, infile, kind, terminal)
        for _ in shown:
            pass
    os.remove(out_path)
    # grep and rg end with status 1 when no line matches.
    nothing_found = kind == "filter" and status == 1 and sum(counted) == 0
    if status != 0 and not detail and not nothing_found:
        detail = "exit status %d" % status
    return {"ok": detail is None, "in_lines": count_lines(infile),
            "out_lines": sum(counted), "detail": detail,
            "sha256": None if detail else digest.hexdigest()}


def output_digest(argv, infile):
    """SHA-256 of the raw bytes a program writes."""
    out_path, _ = run_to_file(argv, infile)
    digest = hashlib.sha256()
    with open(out_path, "rb") as f:
        for data in iter(lambda: f.read(1 << 22), b""):
            digest.update(data)
    os.remove(out_path)
    return digest.hexdigest()


def check_workload(wl, present, cache, log, same_as=None):
    """Checks every tool of a workload; results by label. With same_as (the
    path of another mirelight), mirelight's output must also be the same as
    that program's, byte for byte, colour codes included."""
    model = wl["check"]
    out = {}
    for t in present:
        if t["label"].startswith("floor"):
            kind = "echo"
        else:
            kind = model if isinstance(model, str) else model.get(t["label"], model[None])
        extra = wl.get("filter") if kind == "filter" else (
            "rstrip" if t["label"] in wl.get("rstrip", ()) else None)
        key = (kind, tuple(t["argv"]), t["input"], repr(extra))
        fresh = key not in cache
        if fresh:
            started = time.time()
            cache[key] = check_tool(kind, t["argv"], t["input"], extra,
                                    terminal=t["label"].startswith("mirelight"))
            cache[key]["kind"] = kind
            cache[key]["seconds"] = time.time() - started
            if same_as and t["label"].startswith("mirelight") and cache[key]["ok"]:
                other = output_digest([same_as] + t["argv"][1:], t["input"])
                if other != cache[key]["sha256"]:
                    cache[key]["ok"] = False
                    cache[key]["detail"] = "not the same bytes as %s" % same_as
                cache[key]["same_as"] = same_as
        c = cache[key]
        out[t["label"]] = c
        log("  check %-17s %-12s %s (%d input lines, %d lines shown, %s)"
            % (t["label"], kind, "same" if c["ok"] else "DIFFERS: " + c["detail"],
               c["in_lines"], c["out_lines"],
               "%.1f s" % c["seconds"] if fresh else "checked above"))
    main_kind = model if isinstance(model, str) else model["mirelight"]
    return {"what": CHECK_TEXT[main_kind], "ok": all(c["ok"] for c in out.values()),
            "tools": out}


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


def count_instructions(argv, infile, any_status=False):
    """User-space instructions that argv executes on infile, every thread of
    the process in one total (callgrind's default, asked for explicitly).
    The output goes to the sink: grep would stop early on /dev/null. A
    status other than 0 is an error unless any_status (grep ends with 1
    when it selects no line, as on empty input)."""
    out_file = os.path.join(SCRATCH, "callgrind.out")
    log_file = os.path.join(SCRATCH, "callgrind.log")
    cmd = ["valgrind", "--tool=callgrind", "--separate-threads=no",
           "--callgrind-out-file=" + out_file, "--log-file=" + log_file] + argv
    with open(infile, "rb") as stdin, open(SINK, "wb") as sink:
        status = subprocess.run(cmd, stdin=stdin, stdout=sink,
                                stderr=subprocess.DEVNULL).returncode
    if status != 0 and not any_status:
        with open(log_file) as f:
            raise RuntimeError("%s under callgrind: exit status %d\n%s"
                               % (shlex.join(argv), status, f.read()[-2000:]))
    with open(out_file) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                total = int(line.split()[1])
                break
        else:
            raise RuntimeError("no total in %s" % out_file)
    os.remove(out_file)
    os.remove(log_file)
    return total


def run_instructions(wl, present, corpora, startup_cache, log):
    """Instructions per input line of each program on the workload's slice,
    and its start-up apart; rows by label. The start-up of one command line
    is counted once per run."""
    started = time.time()
    lines = SLICES[wl["corpus"]]
    path = corpus_path(corpora, wl["corpus"], lines)
    lines = count_lines(path)
    empty = os.path.join(SCRATCH, "empty.log")
    open(empty, "wb").close()
    rows = {}
    for t in present:
        key = tuple(t["argv"])
        if key not in startup_cache:
            startup_cache[key] = count_instructions(t["argv"], empty, any_status=True)
        start = startup_cache[key]
        total = count_instructions(t["argv"], path, any_status=wl["check"] == "filter")
        rows[t["label"]] = {"lines": lines, "startup": start, "total": total,
                            "per_line": (total - start) / lines}
    for ref in ("floor", "mirelight"):
        if ref in rows:
            for row in rows.values():
                row["vs_" + ref] = row["per_line"] / max(rows[ref]["per_line"], 1e-9)
    for label, row in rows.items():
        log("  instructions %-17s %12s a line  start-up %13s  (%s lines)"
            % (label, "{:,.0f}".format(row["per_line"]), "{:,}".format(row["startup"]),
               "{:,}".format(lines)))
    log("  callgrind took %.0f s" % (time.time() - started))
    return rows


def run_workload(wl, corpora, manifest, rounds, runner, log, check_cache=None, same_as=None,
                 startup_cache=None):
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
    result = {"name": wl["name"], "title": wl["title"], "corpus": wl["corpus"],
              "skipped": skipped, "modes": {}}
    if check_cache is not None:
        result["check"] = check_workload(wl, present, check_cache, log, same_as)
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
            vs = row.get("cpu_vs_floor")
            log("  %-5s %-17s wall %8.3fs cpu %8.3fs %7.3f us/line  %-7s floor  rss %7.1f MB%s"
                % (mode, row["label"], row["wall"], row["cpu"], row["cpu_us_per_line"],
                   "x%.2f" % vs if vs is not None else "-", row["rss_kib"] / 1024,
                   "" if row["out_lines"] is None else "  out %d lines" % row["out_lines"]))
    if startup_cache is not None:
        result["instructions"] = run_instructions(wl, present, corpora, startup_cache, log)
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
            return "%s not installed" % cmd[0]
    return {"grep": first(["grep", "--version"]), "rg": first(["rg", "--version"]),
            "jq": first(["jq", "--version"]), "valgrind": first(["valgrind", "--version"])}


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/cpuinfo") as f:
        flags = next((line.split(":", 1)[1].split() for line in f
                      if line.startswith("flags")), [])
    # The instruction counts depend on the architecture and on the vector
    # extensions that the programs and the C library pick at run time:
    # valgrind offers at most AVX2, so AVX-512 is never taken under it.
    return {"cpu": model, "cores": os.cpu_count(), "kernel": platform.release(),
            "arch": platform.machine(), "avx2": "avx2" in flags,
            "load_before": os.getloadavg()[0]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--corpora", default="/tmp/mirelight-bench")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--scale", type=float, default=1.0,
                    help="corpora of this many times the usual lines (for trying the script)")
    ap.add_argument("--only", nargs="*", default=[],
                    help="workload names, separated by commas or spaces, and 'latency', "
                         "'micro' (default: all)")
    ap.add_argument("--latency-lines", type=int, default=3000)
    ap.add_argument("--no-micro", action="store_true")
    ap.add_argument("--no-callgrind", action="store_true",
                    help="do not count instructions with valgrind's callgrind")
    ap.add_argument("--no-check", action="store_true",
                    help="do not check what the tools show")
    ap.add_argument("--same-as", metavar="MIRELIGHT",
                    help="another mirelight binary whose output mirelight's must equal byte "
                         "for byte (say, a build of the code before a speed change)")
    ap.add_argument("--out")
    ap.add_argument("--results-md")
    ap.add_argument("--readme", help="the README whose performance table is rewritten "
                                     "(default: README.md on a whole run, none with --only)")
    args = ap.parse_args()

    def log(msg):
        print(msg, file=sys.stderr, flush=True)

    only = [n for arg in args.only for n in arg.split(",") if n]
    chosen = [wl for wl in workloads(args.build)
              if not only or any(same_name(wl["name"], n) for n in only)]
    known = [wl["name"] for wl in workloads(args.build)] + ["latency", "micro"]
    for n in only:
        if not any(same_name(k, n) for k in known):
            ap.error("no workload %r; there are %s" % (n, ", ".join(known)))
    if only:
        # A partial run must not overwrite the committed figures.
        args.out = args.out or os.path.join(args.corpora, "results-only.json")
        args.results_md = args.results_md or os.path.join(args.corpora, "RESULTS-only.md")
    else:
        args.out = args.out or os.path.join(HERE, "results.json")
        args.results_md = args.results_md or os.path.join(HERE, "RESULTS.md")
        args.readme = args.readme or os.path.join(ROOT, "README.md")

    corpora = sorted({wl["corpus"] for wl in chosen})
    if corpora:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_corpus.py"), args.corpora,
                        "--scale", str(args.scale), "--only"] + corpora, check=True)
    global SCRATCH
    SCRATCH = args.corpora
    os.environ["LC_ALL"] = LOCALE
    with open(os.path.join(args.corpora, "manifest.json")) as f:
        manifest = json.load(f)
    started = time.time()
    results = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "machine": machine(), "rounds": args.rounds, "locale": LOCALE,
        "versions": tool_versions(),
        "corpora": {k: {"lines": v["lines"], "bytes": v["bytes"]} for k, v in manifest.items()
                    if k in corpora},
        "workloads": [],
    }
    if args.same_as:
        args.same_as = os.path.abspath(args.same_as)
        if args.no_check:
            ap.error("--same-as needs the checks")
    check_cache = None if args.no_check else {}
    startup_cache = None
    if not args.no_callgrind:
        if shutil.which("valgrind"):
            startup_cache = {}
        else:
            log("valgrind is missing: no instruction counts (Debian package valgrind)")
    runner = os.path.join(args.build, "bench", "runner")
    for wl in chosen:
        log("%s:" % wl["title"])
        results["workloads"].append(run_workload(wl, args.corpora, manifest, args.rounds,
                                                 runner, log, check_cache, args.same_as,
                                                 startup_cache))
    if not only or "latency" in only:
        log("Latency:")
        results["latency"] = run_latency(args.build, args.latency_lines, log)
    if not args.no_micro and (not only or "micro" in only):
        log("Micro-benchmarks:")
        results["micro"] = run_micro(args.build, log)
    results["seconds"] = time.time() - started
    results["machine"]["load_after"] = os.getloadavg()[0]
    with open(args.out, "w") as f:
        json.dump(results, f, indent=1)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"), args.out,
                    args.results_md] + (["--readme", args.readme] if args.readme else []),
                   check=True)
    log("\nTargets:")
    for target, measured, verdict in report.targets(results):
        log("  %-12s %s: %s" % (verdict.strip("*"), target, measured))
    differ = [(wl["name"], label, c["detail"]) for wl in results["workloads"]
              for label, c in wl.get("check", {}).get("tools", {}).items() if not c["ok"]]
    for name, label, detail in differ:
        log("OUTPUT DIFFERS: %s, %s: %s" % (name, label, detail))
    log("%.0f s; wrote %s and %s%s" % (results["seconds"], args.out, args.results_md,
                                        " and the table of " + args.readme if args.readme
                                        else ""))
    if differ:
        sys.exit(1)


if __name__ == "__main__":
    main()
