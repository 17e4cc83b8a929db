#!/usr/bin/env python3
"""Soak input and its model: writes random log lines to standard output and,
at the end, the SHA-256 of the output they must give, the expected summary
and the input size to REPORT.

  tools/soak_input.py BYTES SEED REPORT [KEEP_DIR]

The model is written from the line rules alone: split at LF with one CR
dropped; keep lines holding "keep" or starting like JSON text; a JSON line is
written indented with sorted keys, keys are cyan; level words (maximal ASCII
word runs spelling one of the words of src/text/levels.h) coloured. With KEEP_DIR the expected
output is also written to KEEP_DIR/want.out. Used by scripts/soak.sh.
"""
import hashlib, json, os, random, re, sys
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import level_words  # noqa: E402  (the program's own list of level words)

target, seed, report = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
keep = open(sys.argv[4] + "/want.out", "wb") if len(sys.argv) > 4 else None
rng = random.Random(seed)
FILTER = rb'keep|^[\[{" \t]'
CYAN, RESET = b"\x1b[36m", b"\x1b[0m"
COLOUR = dict(level_words.levels())
WORDS = ["error", "ERROR", "Fatal", "critical", "warn", "WARNING", "Info",
         "debug", "TRACE", "ERRORS", "error_1", "xinfo", "keep", "\u0131nfo"]

def levels(b):
    def colour(m):
        c = COLOUR.get(m.group(0).upper())
        return c + m.group(0) + RESET if c else m.group(0)
    return re.sub(rb"[0-9A-Za-z_]+", colour, b)

def keys(b):
    return re.sub(rb'"[^"]+":', lambda m: CYAN + m.group(0)[:-1] + RESET + b":", b)

ESC = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\f": "\\f", "\n": "\\n",
       "\r": "\\r", "\t": "\\t", "<": "\\u003c", ">": "\\u003e", "&": "\\u0026",
       "\u2028": "\\u2028", "\u2029": "\\u2029"}

def wstr(s):
    return '"' + "".join(ESC.get(c) or ("\\u%04x" % ord(c) if ord(c) < 0x20 else c)
                         for c in s) + '"'

def wnum(x):
    if isinstance(x, int):
        return str(x)
    return str(int(x)) if x.is_integer() else repr(x)

def write(v, lvl=0):
    pad = "  " * (lvl + 1)
    if isinstance(v, dict):
        if not v:
            return "{}"
        items = sorted(v.items(), key=lambda kv: kv[0].encode())
        return "{" + ",".join("\n" + pad + wstr(k) + ": " + write(x, lvl + 1)
                              for k, x in items) + "\n" + "  " * lvl + "}"
    if isinstance(v, list):
        if not v:
            return "[]"
        return "[" + ",".join("\n" + pad + write(x, lvl + 1) for x in v) + \
            "\n" + "  " * lvl + "]"
    if v is True: return "true"
    if v is False: return "false"
    if v is None: return "null"
    if isinstance(v, str): return wstr(v)
    return wnum(v)

ALPHABET = list("abcxyz ABC_019-:=[]{}\",\\/<>&\t\x01\x1b\x7f") + \
    ["\u00e9", "\u2028", "\U0001F600", "\u212a", "\u0131"]

def rstr():
    parts = [rng.choice(ALPHABET) for _ in range(rng.randint(0, 12))]
    if rng.random() < 0.5:
        parts.insert(rng.randint(0, len(parts)), rng.choice(WORDS))
    return "".join(parts)

def rvalue(depth):
    r = rng.random()
    if depth > 4 or r < 0.45:
        k = rng.randint(0, 6)
        if k == 0: return rstr()
        if k == 1: return rng.randint(-10**15, 10**15)
        if k == 2: return rng.randint(-8 * 10**6, 8 * 10**6) / 8
        return [True, False, None, rstr()][k - 3]
    if r < 0.7:
        return [rvalue(depth + 1) for _ in range(rng.randint(0, 4))]
    return {rstr() or "k": rvalue(depth + 1) for _ in range(rng.randint(0, 5))}

def json_line():
    v = rvalue(0)
    seps = rng.choice([(",", ":"), (", ", ": "), (" ,", " : ")])
    text = json.dumps(v, ensure_ascii=rng.random() < 0.5, separators=seps)
    text = rng.choice(["", " ", "\t"]) + text + rng.choice(["", " ", " \t"])
    return text.encode("utf-8"), write(v).encode("utf-8")

FIXED = [  # lines whose writing the generated ones do not reach
    (b'{"a":1,"a":2,"keep":0}', b'{\n  "a": 2,\n  "keep": 0\n}'),
    (b'[-0.0,1E2,-12.50e-3,0.0000001,1e21,1e-400,9007199254740993]',
     b"[\n  -0,\n  100,\n  -0.0125,\n  1e-7,\n  1e+21,\n  0,\n  9007199254740992\n]"),
    (b'"\\ud800\\u0041\\u001b[31m keep"', b'"\xef\xbf\xbdA\\u001b[31m keep"'),
    (b'{"!":"y",":a":1}', b'{\n  "!": "y",\n  ":a": 1\n}'),
    (b"[" * 300 + b"]" * 300, None),
]

UNSAFE = re.compile(rb"\x1b\[([0-9;:]*)m|\xc2[\x80-\x9f]|[\x00-\x08\x0b-\x1f\x7f]")

def terminal_safe(text):
    """The output text as the terminal rule shows it: colour codes kept, any
    other control character but tab and line feed as "^" and the byte XOR
    0x40, a C1 control as "^[" and the code point minus 0x40, and a reset at
    the end when the last colour code kept is not one."""
    open_colour = [False]
    def safe(m):
        s = m.group(0)
        if len(s) >= 3:
            open_colour[0] = re.fullmatch(rb"[0;]*", m.group(1)) is None
            return s
        if len(s) == 2:
            return b"^[" + bytes([s[1] - 0x40])
        return b"^" + bytes([s[0] ^ 0x40])
    out = UNSAFE.sub(safe, text)
    return out + RESET if open_colour[0] else out

def nested(d):
    return b"[]" if d == 1 else b"[\n" + b"\n".join(
        b"  " + l for l in nested(d - 1).split(b"\n")) + b"\n]"

def text_line():
    n = rng.choice([0, 1, 5, 40, 200, 2000, 60000])
    raw = bytes(rng.choice(b"ab xyz_09-=:\t\x00\r\x1b\x80\xc3\xa9\xff")
                for _ in range(rng.randint(0, n)))
    for _ in range(rng.randint(0, 3)):
        at = rng.randint(0, len(raw))
        raw = raw[:at] + rng.choice(WORDS).encode() + raw[at:]
    return rng.choice([b"#", b"x", b"@", b"<"]) + raw[:60000]

def entry():
    r = rng.random()
    if r < 0.05:
        raw, written = rng.choice(FIXED)
        if written is None:
            written = nested(raw.count(b"["))
        is_json = True
    elif r < 0.5:
        (raw, written), is_json = json_line(), True
    else:
        raw, written, is_json = text_line(), None, False
    term = rng.choice([b"\n", b"\r\n"])
    line = raw if term == b"\r\n" or not raw.endswith(b"\r") else raw[:-1]
    if not re.search(FILTER, line):
        return raw + term, b"", False
    text = levels(keys(written)) if is_json else levels(line)
    return raw + term, terminal_safe(text) + b"\n", True

pool = [entry() for _ in range(4000)]
digest, out, size, lines, kept = hashlib.sha256(), sys.stdout.buffer, 0, 0, 0
while size < target:
    batch = [pool[rng.randrange(len(pool))] for _ in range(2000)]
    data = b"".join(e[0] for e in batch)
    out.write(data)
    want = b"".join(e[1] for e in batch)
    digest.update(want)
    if keep:
        keep.write(want)
    size += len(data)
    lines += len(batch)
    kept += sum(e[2] for e in batch)
out.close()
with open(report, "w") as f:
    f.write("%s\nProcessed: %d lines | Matched: %d | Filtered: %d\n%d\n" %
            (digest.hexdigest(), lines, kept, lines - kept, size))
