#!/usr/bin/env python3
"""A slow consumer for the soak run: reads FIFO in small pieces with pauses
now and then, so that the output pipe fills and mirelight's writes wait, and
prints the SHA-256 and the size of what it got.

  tools/soak_consumer.py FIFO [KEEP_DIR]

With KEEP_DIR what it got is also written to KEEP_DIR/got.out. Used by
scripts/soak.sh.
"""
import hashlib, random, sys, time
digest, total, f = hashlib.sha256(), 0, open(sys.argv[1], "rb", buffering=0)
keep = open(sys.argv[2] + "/got.out", "wb") if len(sys.argv) > 2 else None
while True:
    chunk = f.read(16384)
    if not chunk:
        break
    digest.update(chunk)
    if keep:
        keep.write(chunk)
    total += len(chunk)
    # Now and then a long pause, so that the output pipe fills and the
    # writes of mirelight wait.
    if random.random() < 0.003:
        time.sleep(0.05)
print(digest.hexdigest())
print(total)
