#!/usr/bin/env python3
"""Writes the benchmark corpora into a folder, the same bytes on every run.

  plain.log       about a million application log lines of ~120 bytes:
                  timestamps, components, level words in mixed letter case,
                  key=value fields
  json.log        250,000 light JSON log records of ~265 bytes, one per line:
                  flat objects of 8 to 11 members, simple numbers
  json_heavy.log  200,000 JSON records of ~440 bytes as services on Kubernetes
                  write them: 5 to 15 members drawn from 32 fields in random
                  order, objects nested 2 to 4 deep, numbers of every form
                  (24-digit integers, exponents, -0, 1e21, 5e-324, 1e-400,
                  17-digit doubles), every string escape, surrogate pairs,
                  raw UTF-8; 30% of the lines ASCII only, a quarter with a
                  space after each "," and ":", a few with blanks around
  mixed.log       300,000 lines, two of other text for each JSON record (light
                  and heavy ones): plain log lines, stack-trace lines and
                  lines that look like JSON but are not (trailing commas,
                  single quotes, truncated records, "{" and then plain text)
  nested.log      one line of 10,000 nested arrays: [[[...]]]
  long.log        1,000 lines of 60,000 to 65,535 bytes, just under the line limit

Only the standard library is used and the random numbers come from a fixed
SplitMix64 stream, so the output does not depend on the Python version.
A manifest (manifest.json) records sizes, line counts and SHA-256 sums; files
whose manifest entry matches are not written again. Each corpus has a version
in CORPORA: raise it whenever its generator changes, so that an old file is
made again.

  bench/gen_corpus.py DIR [--scale F] [--only NAME...] [--check]

--check reads the JSON corpora back and fails unless every line of json.log
and json_heavy.log is JSON by RFC 8259 (no NaN, no Infinity, no number beyond
the double range); it prints the figures the generator is tuned to.
"""

import argparse
import hashlib
import json
import math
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


# The heavy JSON corpus: records like those of services on Kubernetes, with
# nested objects, every form of number and every escape. The text is written
# by hand rather than by json.dumps, so that number tokens stay as generated
# ("-0", "1E2", "1e-400", 24-digit integers) and each line picks its own
# escaping and spacing.


class Num:
    """A number token written as it is."""

    __slots__ = ("text",)

    def __init__(self, text):
        self.text = text


class Style:
    """How one line is written."""

    __slots__ = ("ascii", "slash", "upper_hex", "spaced")

    def __init__(self, rng):
        # A quarter of the lines escape every non-ASCII character, as
        # encoders with an ASCII-only option do; with the lines that hold
        # none, about 30% of the lines are ASCII only.
        self.ascii = rng.below(100) < 25
        self.slash = rng.below(100) < 20  # "\/" for every slash
        self.upper_hex = rng.below(100) < 15  # "\u00E9" rather than "\u00e9"
        self.spaced = rng.below(100) < 25  # ", " and ": "


SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
                 "\r": "\\r", "\t": "\\t"}


def u_escape(code, upper):
    return ("\\u%04X" if upper else "\\u%04x") % code


def escape(text, style, escape_non_ascii=False):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in SHORT_ESCAPES:
            out.append(SHORT_ESCAPES[ch])
        elif ch == "/":
            out.append("\\/" if style.slash else "/")
        elif code < 0x20 or code in (0x2028, 0x2029):
            out.append(u_escape(code, style.upper_hex))
        elif code < 0x80 or not (style.ascii or escape_non_ascii):
            out.append(ch)
        elif code > 0xFFFF:
            code -= 0x10000
            out.append(u_escape(0xD800 + (code >> 10), style.upper_hex))
            out.append(u_escape(0xDC00 + (code & 0x3FF), style.upper_hex))
        else:
            out.append(u_escape(code, style.upper_hex))
    return '"' + "".join(out) + '"'


class Esc(str):
    """A string whose non-ASCII characters are escaped even on a line that
    keeps UTF-8 raw, as some libraries do for a field of their own."""


def dump(value, style, out):
    if isinstance(value, Num):
        out.append(value.text)
    elif isinstance(value, str):
        out.append(escape(value, style, isinstance(value, Esc)))
    elif value is True:
        out.append("true")
    elif value is False:
        out.append("false")
    elif value is None:
        out.append("null")
    elif isinstance(value, dict):
        comma, colon = (", ", ": ") if style.spaced else (",", ":")
        out.append("{")
        first = True
        for k, v in value.items():
            if not first:
                out.append(comma)
            first = False
            out.append(escape(k, style))
            out.append(colon)
            dump(v, style, out)
        out.append("}")
    else:
        comma = ", " if style.spaced else ","
        out.append("[")
        for i, v in enumerate(value):
            if i:
                out.append(comma)
            dump(v, style, out)
        out.append("]")


HEAVY_LEVELS = cumulative([
    (300, "INFO"), (150, "info"), (60, "Info"), (120, "DEBUG"), (60, "debug"),
    (40, "TRACE"), (50, "WARN"), (25, "warning"), (15, "Warning"), (40, "ERROR"),
    (25, "error"), (10, "Error"), (5, "FATAL"), (5, "CRITICAL"), (10, "notice"),
])
UTF8_WORDS = [
    "café", "crème brûlée", "naïve", "Zoë", "Bjørn", "São Paulo", "Kraków",
    "Ελλάδα", "Привет", "東京", "数据库", "ログイン", "서울", "Müller", "Ærø",
    "İstanbul", "résumé", "½ price", "€ 12,50", "🚀 deployed", "done ✅", "🔥 hot",
    "👍🏽", "🇩🇪", "日本語",
]
NAMES = ["Zoë Ångström", "José Núñez", "Chen Wei 陈伟", "Dana O'Brien", "Ana",
         "Bjørn", "Søren Kierkegaard", "田中 太郎", "Olga Петрова", "Mike"]
ROLES = ["admin", "reader", "writer", "billing", "support", "owner", "auditor"]
EXCEPTIONS = ["IllegalStateException", "IOException", "TimeoutError", "ValueError",
              "PSQLException", "KeyError", "context.Canceled"]
CLASSES = ["OrderService", "api.Handler", "Dispatcher", "netty.Channel", "hikari.Pool"]
NAMESPACES = ["default", "payments", "checkout-prod", "kube-system", "search"]
AGENTS = ["Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1", "okhttp/4.12.0", "kube-probe/1.29", "Go-http-client/2.0"]


def hexid(rng, digits):
    return "".join("%016x" % rng.next() for _ in range((digits + 15) // 16))[:digits]


def small_int(rng):
    return Num(str(rng.below(1000) - (300 if rng.below(8) == 0 else 0)))


def big_int(rng):
    return Num(str(rng.next() >> rng.below(40)))


def huge_int(rng):
    # 20 to 26 digits, beyond any 64-bit integer.
    digits = 20 + rng.below(7)
    text = str(1 + rng.below(9)) + "".join(str(rng.below(10)) for _ in range(digits - 1))
    return Num(("-" if rng.below(5) == 0 else "") + text)


def decimal(rng, whole=1000):
    places = 1 + rng.below(6)
    return Num("%s%d.%0*d" % ("-" if rng.below(6) == 0 else "", rng.below(whole),
                              places, rng.below(10 ** places)))


def exponent(rng):
    mant = str(1 + rng.below(9))
    if rng.below(2):
        mant += "." + str(rng.below(1000))
    sign = rng.pick(["", "+", "-"])
    return Num("%s%s%s%s%d" % ("-" if rng.below(5) == 0 else "", mant,
                               rng.pick(["e", "E"]), sign, rng.below(30)))


def double17(rng):
    value = rng.next() / 2 ** 64 * 10.0 ** (rng.below(12) - 4)
    return Num("%.17g" % value)


SPECIAL_NUMBERS = ["-0", "-0.0", "0", "1e21", "5e-324", "1e-400", "-1e-400", "1E2",
                   "1.7976931348623157e308", "9007199254740993", "0.1", "100000000000000000000",
                   "2.2250738585072014e-308", "-12.50e-3", "1e-7", "0.000001"]


def any_number(rng):
    kind = rng.below(8)
    if kind == 0:
        return small_int(rng)
    if kind == 1:
        return big_int(rng)
    if kind == 2:
        return huge_int(rng)
    if kind == 3:
        return decimal(rng)
    if kind == 4:
        return exponent(rng)
    if kind == 5:
        return double17(rng)
    return Num(rng.pick(SPECIAL_NUMBERS))


def heavy_text(rng):
    """A message: words, quotes, line breaks, tabs, backslashes, control
    characters, U+2028 and text beyond ASCII."""
    words = [rng.pick(WORDS) for _ in range(1 + rng.below(4))]
    if rng.below(100) < 85:
        words.insert(rng.below(len(words) + 1), rng.pick(UTF8_WORDS))
    kind = rng.below(20)
    if kind == 0:
        words.append('"quoted" value')
    elif kind == 1:
        words.append("first line\nsecond line\tindented")
    elif kind == 2:
        words.append("path=C:\\temp\\new\\app.log")
    elif kind == 3:
        words.append("\x1b[31mraw colour\x1b[0m bell\x07 nul\x00 del\x7f")
    elif kind == 4:
        words.append("para\u2028next\u2029end")
    elif kind == 5:
        words.append("<b>x</b> &amp; https://example.com/a?b=1&c=2")
    elif kind == 6:
        words.append("\r\n\b\f")
    text = " ".join(words)
    return Esc(text) if rng.below(7) == 0 else text


def f_timestamp(i, rng):
    return timestamp(i, rng)


def f_http(i, rng):
    http = {"method": rng.pick(METHODS), "path": rng.pick(PATHS) + "/%d" % rng.below(1000),
            "status": Num(str(rng.pick([200, 200, 201, 204, 301, 404, 500, 503]))),
            "ms": decimal(rng)}
    if rng.below(2):
        headers = {"ua": rng.pick(AGENTS), "x-req": hexid(rng, 8)}
        if rng.below(3) == 0:
            headers["xff"] = ["10.0.%d.%d" % (rng.below(256), rng.below(256)),
                              "10.1.0.%d" % rng.below(256)]
        http["headers"] = headers
    if rng.below(3) == 0:
        http["query"] = {} if rng.below(3) == 0 else {"q": rng.pick(UTF8_WORDS),
                                                      "page": small_int(rng)}
    return http


def f_user(i, rng):
    user = {"id": big_int(rng), "name": rng.pick(NAMES),
            "roles": [rng.pick(ROLES) for _ in range(rng.below(4))]}
    if rng.below(3) == 0:
        user["attrs"] = {} if rng.below(2) else {"locale": rng.pick(["fr_FR", "ja_JP", "de"]),
                                                  "beta": rng.below(2) == 0}
    return user


def f_error(i, rng):
    frames = ["at %s.%s(%s:%d)" % (rng.pick(CLASSES), rng.pick(["run", "handle", "<init>"]),
                                   rng.pick(["Svc.java", "main.go", "app.py"]), rng.below(900))
              for _ in range(1 + rng.below(2))]
    err = {"type": rng.pick(EXCEPTIONS), "msg": heavy_text(rng) if rng.below(5) == 0 else
           rng.pick(["reset", "timeout", "no rows", "refusé"]),
           "stack": frames}
    if rng.below(2):
        err["cause"] = None if rng.below(2) else {"type": "EOF", "suppressed": []}
    return err


def f_trace(i, rng):
    trace = {"trace_id": hexid(rng, 32), "span_id": hexid(rng, 16), "sampled": rng.below(2) == 0}
    if rng.below(2):
        labels = {"app": rng.pick(COMPONENTS)}
        if rng.below(2):
            labels["tier"] = rng.pick(["backend", "web"])
        trace["k8s"] = {"ns": rng.pick(NAMESPACES), "pod": "api-%s" % hexid(rng, 5),
                        "labels": labels}
    return trace


BOUNDS = ["0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "1e1"]


def f_metrics(i, rng):
    start = rng.below(6)
    hist = [[Num(b), Num(str(rng.below(5000)))] for b in BOUNDS[start:start + 3 + rng.below(4)]]
    return {"n": big_int(rng), "sum": double17(rng), "hist": hist,
            "q": {"p50": decimal(rng, 10), "p99": exponent(rng)}}


HEAVY_FIELDS = [
    ("@timestamp", f_timestamp),
    ("level", lambda i, rng: rng.weighted(HEAVY_LEVELS)),
    ("message", lambda i, rng: heavy_text(rng)),
    ("logger", lambda i, rng: rng.pick(CLASSES)),
    ("thread", lambda i, rng: rng.pick(["main", "exec-%d" % rng.below(200),
                                        "worker-%d" % rng.below(16), "ForkJoinPool-1"])),
    ("host", lambda i, rng: "ip-10-0-%d-%d" % (rng.below(256), rng.below(256))),
    ("region", lambda i, rng: rng.pick(["eu-west-1", "us-east-2", "ap-northeast-1"])),
    ("service", lambda i, rng: {"name": rng.pick(COMPONENTS), "ver": "1.%d.%d" % (
        rng.below(40), rng.below(10))}),
    ("pid", lambda i, rng: small_int(rng)),
    ("http", f_http),
    ("user", f_user),
    ("error", f_error),
    ("trace", f_trace),
    ("metrics", f_metrics),
    ("tags", lambda i, rng: [rng.pick(WORDS) for _ in range(rng.below(6))]),
    ("samples", lambda i, rng: [any_number(rng) for _ in range(1 + rng.below(6))]),
    ("attrs", lambda i, rng: {} if rng.below(2) else {"k": "", "v": None, "e": []}),
    ("labels", lambda i, rng: []),
    ("note", lambda i, rng: "" if rng.below(2) else heavy_text(rng)),
    ("parent", lambda i, rng: None),
    ("retry", lambda i, rng: rng.below(2) == 0),
    ("bytes", lambda i, rng: big_int(rng)),
    ("uid", lambda i, rng: huge_int(rng)),
    ("ratio", lambda i, rng: double17(rng)),
    ("scale", lambda i, rng: any_number(rng)),
    ("path", lambda i, rng: rng.pick(["C:\\App\\logs\\app.log", "/var/log/app/%d.log"
                                      % rng.below(100), "https://example.com/v1?id=%d"
                                      % rng.below(999)])),
    ("payload", lambda i, rng: '{"id":%d}' % rng.below(10000)),
    ("geo", lambda i, rng: {"lat": decimal(rng, 90), "lon": decimal(rng, 180),
                            "city": rng.pick(UTF8_WORDS)}),
    ("gc", lambda i, rng: {"pause": decimal(rng, 100), "before": small_int(rng),
                           "after": small_int(rng)}),
    ("db", lambda i, rng: {"sql": "SELECT a FROM t WHERE b <> %d" % rng.below(1000),
                           "rows": small_int(rng), "dur": exponent(rng)}),
    ("tenant", lambda i, rng: rng.pick(["Müller & Söhne", "株式会社テスト", "ACME",
                                        "Société Générale", "🚀 Rocket"])),
    ("ok", lambda i, rng: rng.below(10) != 0),
]
ALWAYS = 3  # the timestamp, the level and the message are in every record


def heavy_record(i, rng):
    style = Style(rng)
    count = 5 + rng.below(11)
    order = list(range(len(HEAVY_FIELDS)))
    # Fisher-Yates over the optional fields, then the chosen ones shuffled
    # together with the three that every record has.
    for k in range(len(order) - 1, ALWAYS, -1):
        j = ALWAYS + rng.below(k - ALWAYS + 1)
        order[k], order[j] = order[j], order[k]
    chosen = order[:count]
    for k in range(len(chosen) - 1, 0, -1):
        j = rng.below(k + 1)
        chosen[k], chosen[j] = chosen[j], chosen[k]
    record = {}
    for f in chosen:
        name, make = HEAVY_FIELDS[f]
        record[name] = make(i, rng)
    out = []
    dump(record, style, out)
    line = "".join(out)
    if rng.below(100) < 3:
        line = rng.pick([" ", "  ", "\t", " \t"]) + line + rng.pick(["", " ", "\t", "   "])
    return line


def parse_number(token):
    value = float(token)
    if math.isinf(value):
        raise ValueError("number beyond the double range: " + token[:40])
    return value


def reject_constant(name):
    raise ValueError("not a JSON literal: " + name)


def loads_strict(text, object_pairs_hook=None):
    """The value of one line by RFC 8259, or ValueError. Python's reader
    also takes NaN, Infinity and numbers that overflow to infinity; those
    are refused here. Every number becomes a double, as a reader of JSON
    logs sees it."""
    return json.loads(text, parse_float=parse_number, parse_int=parse_number,
                      parse_constant=reject_constant, object_pairs_hook=object_pairs_hook)


def check_corpus(path):
    """Figures of one corpus; raises ValueError at the first line of a
    corpus of JSON records that is not JSON."""
    lines = size = ascii_only = spaced = blanks = json_lines = 0
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip(b"\n")
            lines += 1
            size += len(raw)
            ascii_only += line.isascii()
            spaced += b'", "' in line or b'": ' in line
            blanks += line[:1] in (b" ", b"\t") or line[-1:] in (b" ", b"\t")
            try:
                loads_strict(line.decode("utf-8"))
                json_lines += 1
            except ValueError as e:
                if os.path.basename(path).startswith("json"):
                    raise ValueError("%s:%d: not JSON (%s)" % (path, number, e))
    return {"lines": lines, "bytes_per_line": size / lines, "ascii_only": ascii_only / lines,
            "spaced": spaced / lines, "blanks": blanks / lines, "json": json_lines / lines}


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


def gen_sparse(n, seed):
    """The plain log with "panic" in one line of a thousand: a rare word in a
    big file, which is what a filter hunts for most often."""
    rng = Rng(seed)
    for i in range(n):
        line = plain_line(i, rng)
        if i % 1000 == 617:
            line += " panic: runtime error: index out of range [%d]" % rng.below(64)
        yield line


def gen_json(n, seed):
    rng = Rng(seed)
    return (json_record(i, rng) for i in range(n))


def gen_json_heavy(n, seed):
    rng = Rng(seed)
    return (heavy_record(i, rng) for i in range(n))


def almost_json(i, rng):
    """A line that looks like JSON, or starts like it, and is not JSON."""
    kind = rng.below(16)
    if kind == 0:
        return '{"level":"info","msg":"request done %d","ok":true,}' % i
    if kind == 1:
        return "[%d, %d, %d,]" % (rng.below(100), rng.below(100), rng.below(100))
    if kind == 2:
        return "{'level': 'warn', 'msg': 'not json %d'}" % i
    if kind == 3:
        # A record cut short, as a log line truncated by its writer.
        line = heavy_record(i, rng).strip()
        return line[:1 + rng.below(len(line) - 1)]
    if kind == 4:
        return "{ starting worker pool size=%d queue=%d" % (rng.below(64), rng.below(1000))
    if kind == 5:
        return '{level: "error", msg: "unquoted keys %d"}' % i
    if kind == 6:
        return '{"latency": %s, "level": "debug"}' % rng.pick(["NaN", "Infinity", "-Infinity"])
    if kind == 7:
        return '{"level":"info","msg":"ok"} trailing text %d' % i
    if kind == 8:
        return '{"a":%d}{"b":%d}' % (rng.below(10), rng.below(10))
    if kind == 9:
        return '{"code": %s, "level": "ERROR"}' % rng.pick(["007", "+1", ".5", "1.", "0x1F", "1e400",
                                                           "-", "1e"])
    if kind == 10:
        return '{"msg": "raw\ttab inside %d", "level": "WARN"}' % i
    if kind == 11:
        return '{"msg": "bad escape \\x41 \\a", "level": "INFO"}'
    if kind == 12:
        return '{"ok": True, "value": None, "level": "Info"}'
    if kind == 13:
        return '[INFO] {"event":"login","user":%d}' % rng.below(100000)
    if kind == 14:
        return '{"level":"info"} // done'
    return "{}{}" if rng.below(2) else '{"unterminated": "string'


def gen_mixed(n, seed):
    """Two lines of other text for each JSON record: plain log lines, the
    lines of stack traces, and text that looks like JSON but is not."""
    rng = Rng(seed)
    for i in range(n):
        r = rng.below(300)
        if r < 160:
            yield plain_line(i, rng)
        elif r < 175:
            yield rng.pick(["  at com.example.Worker.run(Worker.java:%d)",
                            "\tat java.base/java.lang.Thread.run(Thread.java:%d)",
                            "Caused by: java.io.IOException: Broken pipe (%d)",
                            "    ... %d more"]) % rng.below(900)
        elif r < 200:
            yield almost_json(i, rng)
        elif r < 250:
            yield json_record(i, rng)
        else:
            yield heavy_record(i, rng)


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
    # name: (generator, argument at scale 1, seed, version of the generator)
    "plain": (gen_plain, 1_000_000, 1, 0),
    "sparse": (gen_sparse, 1_000_000, 7, 0),
    "json": (gen_json, 250_000, 2, 0),
    "json_heavy": (gen_json_heavy, 200_000, 6, 1),
    "mixed": (gen_mixed, 300_000, 3, 1),
    "nested": (lambda n, seed: gen_nested(n), 10_000, 0, 0),
    "long": (gen_long, 1_000, 5, 0),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiply the line counts (not the nesting depth)")
    ap.add_argument("--only", nargs="*", choices=sorted(CORPORA))
    ap.add_argument("--check", action="store_true",
                    help="check that the JSON corpora are JSON and print their figures")
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    manifest_path = os.path.join(args.outdir, "manifest.json")
    manifest = {}
    if os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
    for name, (gen, n, seed, version) in CORPORA.items():
        if args.only and name not in args.only:
            continue
        if name != "nested":
            n = max(1, int(n * args.scale))
        path = os.path.join(args.outdir, name + ".log")
        key = "%s:%d:%d" % (name, n, seed) + (":v%d" % version if version else "")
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
        # Prefixes cut from the old file by bench/compare.py are stale now.
        for other in os.listdir(args.outdir):
            if other.startswith(name + ".head") and other.endswith(".log"):
                os.remove(os.path.join(args.outdir, other))
    if args.check:
        for name in ("json", "json_heavy", "mixed"):
            if args.only and name not in args.only:
                continue
            c = check_corpus(os.path.join(args.outdir, name + ".log"))
            print("%-10s %9d lines, %5.1f bytes a line, JSON %5.1f%%, ASCII only %4.1f%%, "
                  "spaced %4.1f%%, blanks around %3.1f%%"
                  % (name, c["lines"], c["bytes_per_line"], 100 * c["json"], 100 * c["ascii_only"],
                     100 * c["spaced"], 100 * c["blanks"]), file=sys.stderr)


if __name__ == "__main__":
    main()
