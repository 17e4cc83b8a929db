#!/usr/bin/env python3
"""Writes a deterministic JSON log for timing the json option.

Each line is one object of 5 to 15 members: level words in several letter
cases, nested objects and arrays, strings with escapes and non-ASCII text,
and numbers of every kind (integers, decimals, exponents, negative zero).

usage: gen_json_log.py [LINES] > file
"""

import json
import random
import sys

LEVELS = ["INFO", "info", "WARN", "warning", "ERROR", "Error", "DEBUG",
          "debug", "TRACE", "FATAL", "CRITICAL", "notice"]
WORDS = ["request", "served", "cache", "miss", "user", "login", "timeout",
         "retry", "disk", "queue", "flushed", "connection", "reset", "error",
         "warn", "slow", "query", "gc", "pause", "shard", "rebalanced"]
SERVICES = ["api", "auth", "billing", "search", "ingest", "web"]
PATHS = ["/v1/users", "/v1/orders/42", "/healthz", "/search?q=a&b=<c>",
         "/static/app.js", "/v2/items/\u00e9t\u00e9"]


def message(rng):
    words = rng.choices(WORDS, k=rng.randint(3, 12))
    text = " ".join(words)
    extra = rng.random()
    if extra < 0.15:
        text += ' "quoted" part'
    elif extra < 0.25:
        text += "\nsecond line\tindented"
    elif extra < 0.32:
        text += " caf\u00e9 \u2603 \U0001F600"
    elif extra < 0.38:
        text += " path=C:\\temp\\x <b>&amp;"
    elif extra < 0.40:
        text += " \u001b[31mraw\u001b[0m \u2028"
    return text


def number(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return rng.randint(0, 100)
    if kind == 1:
        return rng.randint(-10**12, 10**12)
    if kind == 2:
        return round(rng.uniform(0, 1000), rng.randint(1, 6))
    if kind == 3:
        return rng.uniform(-1, 1) * 10 ** rng.randint(-12, -7)
    if kind == 4:
        return rng.uniform(1, 10) * 10 ** rng.randint(20, 300)
    if kind == 5:
        return -0.0
    if kind == 6:
        return rng.randint(10**17, 10**19)
    return rng.random()


def member(rng, index):
    if index == 0:
        return "ts", "2026-03-%02dT%02d:%02d:%02d.%06dZ" % (
            rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
            rng.randint(0, 59), rng.randint(0, 999999))
    if index == 1:
        return "level", rng.choice(LEVELS)
    if index == 2:
        return "msg", message(rng)
    choice = rng.randrange(12)
    if choice == 0:
        return "service", rng.choice(SERVICES)
    if choice == 1:
        return "latency_ms", number(rng)
    if choice == 2:
        return "http", {
            "method": rng.choice(["GET", "POST", "PUT"]),
            "status": rng.choice([200, 201, 304, 404, 500, 503]),
            "path": rng.choice(PATHS),
            "headers": {"user-agent": "curl/8.0", "x-request-id":
                        "%032x" % rng.getrandbits(128)},
        }
    if choice == 3:
        return "user", {"id": rng.randint(1, 10**6),
                        "name": rng.choice(["ana", "B\u00f8rge", "chen",
                                            "d'Arcy", "\u00c9lodie"]),
                        "roles": rng.sample(["admin", "dev", "ops", "qa"],
                                            rng.randint(0, 3))}
    if choice == 4:
        return "tags", [rng.choice(WORDS) for _ in range(rng.randint(0, 5))]
    if choice == 5:
        return "ok", rng.random() < 0.8
    if choice == 6:
        return "parent_span", None
    if choice == 7:
        return "trace_id", "%016x" % rng.getrandbits(64)
    if choice == 8:
        return "metrics", {"cpu": number(rng), "mem": number(rng),
                           "samples": [number(rng) for _ in range(3)]}
    if choice == 9:
        return "error", {"kind": rng.choice(["Timeout", "IOError"]),
                         "stack": "at f (a.js:1:2)\n  at g (b.js:3:4)"}
    if choice == 10:
        return "bytes", number(rng)
    return "pid", rng.randint(1, 65535)


def line(rng):
    count = rng.randint(5, 15)
    members = [member(rng, i) for i in range(count)]
    # Unsorted keys, as loggers write them; a duplicate now and then.
    rng.shuffle(members)
    parts = ["%s:%s" % (json.dumps(k, ensure_ascii=rng.random() < 0.5),
                        json.dumps(v, ensure_ascii=rng.random() < 0.5,
                                   separators=(",", ":")))
             for k, v in members]
    return "{" + ",".join(parts) + "}"


def main():
    lines = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
    rng = random.Random(20260301)
    out = sys.stdout
    for _ in range(lines):
        out.write(line(rng) + "\n")


if __name__ == "__main__":
    main()
