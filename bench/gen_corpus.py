#!/usr/bin/env python3
"""Writes the benchmark corpora into a folder, the same bytes on every run.

  plain.log   about a million application log lines of ~120 bytes: timestamps,
              components, level words in mixed letter case, key=value fields
  json.log    a few hundred thousand JSON log records, one per line
  mixed.log   plain lines and JSON records interleaved, with some noise
  nested.log  one line of 10,000 nested arrays: [[[...]]]
  long.log    lines of 60,000 to 65,535 bytes, just under the line limit

Only the standard library is used and the random numbers come from a fixed
SplitMix64 stream, so the output does not depend on the Python version.
A manifest (manifest.json) records sizes, line counts and SHA-256 sums; files
whose manifest entry matches are not written again.
"""

import argparse
import hashlib
import json
import os
import sys

MASK = (1 << 64) - 1


class Rng:
    """SplitMix64: small, fast enough, and identical everywhere."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def pick(self, seq):
        return seq[self.next() % len(seq)]

    def weighted(self, table):
        """table: list of (weight, value) with integer weights."""
        total = table[-1][0]
        r = self.next() % total
        for acc, value in table:
            if r < acc:
                return value
        return table[-1][1]


def cumulative(pairs):
    out, acc = [], 0
    for w, v in pairs:
        acc += w
        out.append((acc, v))
    return out


LEVELS = cumulative([
    (520, "INFO"), (200, "DEBUG"), (90, "TRACE"), (80, "WARN"),
    (30, "WARNING"), (50, "ERROR"), (15, "FATAL"), (15, "CRITICAL"),
])
CASES = cumulative([(60, "upper"), (25, "title"), (15, "lower")])
COMPONENTS = [
    "api", "http.server", "auth", "db.pool", "cache", "scheduler",
    "kafka.consumer", "billing", "search.indexer", "worker-3", "gateway",
    "session", "mailer", "storage.s3", "metrics",
]
PATHS = [
    "/api/v1/items", "/api/v1/orders", "/api/v2/users", "/health",
    "/static/app.js", "/login", "/api/v1/cart", "/search",
]
METHODS = ["GET", "GET", "GET", "POST", "PUT", "DELETE"]
WORDS = [
    "request", "done", "queue", "flushed", "retrying", "connection", "pool",
    "exhausted", "cache", "miss", "slow", "query", "rows", "batch", "commit",
    "rollback", "token", "refreshed", "shard", "rebalanced", "errors=0",
    "error_code=E42", "warnings", "information", "debugger", "traces",
]


def cased(word, rng):
    style = rng.weighted(CASES)
    if style == "upper":
        return word
    if style == "title":
        return word.capitalize()
    return word.lower()


def timestamp(i, rng):
    # Seconds advance with the line number, so the log reads like a real one.
    s = 1_765_000_000 + i // 20
    day = 15 + (s // 86400) % 10
    hh, mm, ss = (s // 3600) % 24, (s // 60) % 60, s % 60
    return "2026-12-%02dT%02d:%02d:%02d.%03dZ" % (day, hh, mm, ss, rng.below(1000))


def message(rng):
    kind = rng.below(100)
    if kind < 40:
        return "%s %s%s/%d status=%d dur=%d.%dms bytes=%d" % (
            rng.pick(METHODS), "", rng.pick(PATHS), rng.below(100000),
            rng.pick([200, 200, 200, 201, 204, 304, 404, 500]),
            rng.below(900), rng.below(10), rng.below(65536))
    if kind < 52:
        return "upstream timeout after %dms host=10.0.%d.%d attempt=%d/5" % (
            rng.pick([500, 1000, 3000]), rng.below(256), rng.below(256),
            1 + rng.below(5)) if rng.below(6) == 0 else (
            "query took %d.%03ds table=%s rows=%d plan=%s" % (
                rng.below(3), rng.below(1000), rng.pick(["orders", "users", "items"]),
                rng.below(100000), rng.pick(["seq", "index", "hash"])))
    if kind < 55:
        return "login %s user=%d session=%08x ip=192.168.%d.%d" % (
            rng.pick(["ok", "failed", "ok"]), rng.below(1000000), rng.next() & 0xFFFFFFFF,
            rng.below(256), rng.below(256)) if rng.below(3) else (
            "USER=%d quota exceeded: used=%dMiB limit=%dMiB" % (
                rng.below(100000), rng.below(5000), 4096))
    n = 6 + rng.below(8)
    words = " ".join(rng.pick(WORDS) for _ in range(n))
    return "%s id=%016x" % (words, rng.next())


def plain_line(i, rng):
    level = cased(rng.weighted(LEVELS), rng)
    comp = rng.pick(COMPONENTS)
    form = rng.below(10)
    ts = timestamp(i, rng)
    msg = message(rng)
    if form < 6:
        return "%s %-5s [%s] %s" % (ts, level, comp, msg)
    if form < 8:
        return "%s [%s] %s: %s" % (ts, level, comp, msg)
    if form < 9:
        return "%s level=%s component=%s msg=\"%s\"" % (ts, level.lower(), comp, msg)
    return "%s <%s> %s pid=%d %s" % (ts, level, comp, 1000 + rng.below(30000), msg)


def json_record(i, rng):
    level = rng.weighted(LEVELS).lower()
    rec = {
        "ts": timestamp(i, rng),
        "level": level,
        "logger": "svc." + rng.pick(COMPONENTS),
        "msg": message(rng),
        "trace_id": "%016x" % rng.next(),
        "span_id": "%08x" % (rng.next() & 0xFFFFFFFF),
        "latency_ms": rng.below(100000) / 100,
        "ok": rng.below(10) != 0,
    }
    if rng.below(3) == 0:
        rec["user"] = {"id": rng.below(1000000), "name": rng.pick(
            ["Zoë", "Ana", "Bjørn", "Chen", "Dana"]), "tier": rng.pick(["gold", "free"])}
    if rng.below(4) == 0:
        rec["tags"] = [rng.pick(WORDS) for _ in range(1 + rng.below(4))]
    if rng.below(5) == 0:
        rec["error"] = None if rng.below(2) else {"code": rng.below(600), "retry": False}
    # Unsorted keys, so that the sort does some work.
    keys = list(rec)
    for k in range(len(keys) - 1, 0, -1):
        j = rng.below(k + 1)
        keys[k], keys[j] = keys[j], keys[k]
    return json.dumps({k: rec[k] for k in keys}, separators=(",", ":"),
                      ensure_ascii=rng.below(2) == 0)


def write_lines(path, lines):
    h = hashlib.sha256()
    count = size = 0
    with open(path, "wb") as f:
        chunk = []
        for line in lines:
            chunk.append(line)
            if len(chunk) == 4096:
                data = ("\n".join(chunk) + "\n").encode()
                f.write(data)
                h.update(data)
                size += len(data)
                count += len(chunk)
                chunk = []
        if chunk:
            data = ("\n".join(chunk) + "\n").encode()
            f.write(data)
            h.update(data)
            size += len(data)
            count += len(chunk)
    return {"bytes": size, "lines": count, "sha256": h.hexdigest()}


def gen_plain(n, seed):
    rng = Rng(seed)
    return (plain_line(i, rng) for i in range(n))


def gen_json(n, seed):
    rng = Rng(seed)
    return (json_record(i, rng) for i in range(n))


def gen_mixed(n, seed):
    rng = Rng(seed)
    for i in range(n):
        r = rng.below(100)
        if r < 55:
            yield plain_line(i, rng)
        elif r < 90:
            yield json_record(i, rng)
        elif r < 95:
            # Looks like JSON but is not: passes through unchanged.
            yield "{'level': 'warn', 'msg': 'not json %d'}" % i
        else:
            yield "  at com.example.Worker.run(Worker.java:%d)" % rng.below(900)


def gen_nested(depth):
    yield "[" * depth + "]" * depth


def gen_long(n, seed):
    rng = Rng(seed)
    for i in range(n):
        target = 60000 + rng.below(65535 - 60000 + 1)
        parts = []
        size = 0
        while size < target:
            p = plain_line(i, rng)
            parts.append(p)
            size += len(p) + 3
        line = " | ".join(parts)[:target]
        yield line


CORPORA = {
    # name: (generator, argument at scale 1, seed)
    "plain": (gen_plain, 1_000_000, 1),
    "json": (gen_json, 250_000, 2),
    "mixed": (gen_mixed, 300_000, 3),
    "nested": (lambda n, seed: gen_nested(n), 10_000, 0),
    "long": (gen_long, 1_000, 5),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiply the line counts (not the nesting depth)")
    ap.add_argument("--only", nargs="*", choices=sorted(CORPORA))
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    manifest_path = os.path.join(args.outdir, "manifest.json")
    manifest = {}
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
    for name, (gen, n, seed) in CORPORA.items():
        if args.only and name not in args.only:
            continue
        if name != "nested":
            n = max(1, int(n * args.scale))
        path = os.path.join(args.outdir, name + ".log")
        key = "%s:%d:%d" % (name, n, seed)
        entry = manifest.get(name)
        if entry and entry.get("key") == key and os.path.exists(path) \
                and os.path.getsize(path) == entry["bytes"]:
            continue
        info = write_lines(path, gen(n, seed))
        info["key"] = key
        manifest[name] = info
        print("%-7s %9d lines %11d bytes  %s" % (name, info["lines"], info["bytes"],
                                                  info["sha256"][:16]), file=sys.stderr)
        with open(manifest_path, "w") as f:
            json.dump(manifest, f, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
