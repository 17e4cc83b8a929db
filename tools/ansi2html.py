#!/usr/bin/env python3
"""Turns a terminal transcript with ANSI colour codes into an HTML page.

Reads the transcript from standard input and writes the page to the file
named by the first argument. Lines that begin with "$ " are shown as typed
commands. Prints the window size, "WIDTH,HEIGHT" in pixels, that shows the
whole page without wrapping or scrolling.
"""

import html
import re
import sys

FONT_SIZE = 14  # px
LINE_HEIGHT = 19  # px
CHAR_WIDTH = 0.602 * FONT_SIZE  # DejaVu Sans Mono advance width
PADDING = 20  # px around the text, inside the window
MARGIN = 16  # px around the window
TITLE_HEIGHT = 30  # px

# Foreground colours for SGR 30-37 and 90-97, a dark terminal theme.
COLOURS = {
    30: "#3c3c3c", 31: "#f0524f", 32: "#5fd068", 33: "#e5c07b",
    34: "#61afef", 35: "#c678dd", 36: "#56d4e0", 37: "#d4d4d4",
    90: "#7f848e", 91: "#ff6e6b", 92: "#7ee787", 93: "#f2d675",
    94: "#79c0ff", 95: "#d2a8ff", 96: "#76e3ea", 97: "#ffffff",
}

SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|.)")

STYLE = f"""
body {{ margin: 0; background: #0d1117; }}
.window {{ margin: {MARGIN}px; background: #1e1e1e; border-radius: 8px;
  box-shadow: 0 4px 14px rgba(0, 0, 0, 0.5); overflow: hidden; }}
.title {{ height: {TITLE_HEIGHT}px; background: #2d2d2d; display: flex;
  align-items: center; padding-left: 12px; gap: 8px; }}
.dot {{ width: 12px; height: 12px; border-radius: 50%; }}
pre {{ margin: 0; padding: {PADDING}px; color: #d4d4d4;
  font: {FONT_SIZE}px/{LINE_HEIGHT}px "DejaVu Sans Mono", monospace;
  white-space: pre; }}
.prompt {{ color: #98c379; font-weight: bold; }}
.command {{ color: #ffffff; }}
"""


def line_to_html(line):
    """Converts one line; colours and bold end at the line's end."""
    if line.startswith("$ "):
        return ('<span class="prompt">$</span> <span class="command">'
                + html.escape(OTHER_ESCAPE.sub("", line[2:])) + "</span>")
    out = []
    colour, bold = None, False
    pos = 0
    for m in SGR.finditer(line):
        out.append(styled(line[pos:m.start()], colour, bold))
        pos = m.end()
        for code in [int(c) if c else 0 for c in m.group(1).split(";")]:
            if code == 0:
                colour, bold = None, False
            elif code == 1:
                bold = True
            elif code == 22:
                bold = False
            elif code == 39:
                colour = None
            elif code in COLOURS:
                colour = COLOURS[code]
    out.append(styled(line[pos:], colour, bold))
    return "".join(out)


def styled(text, colour, bold):
    text = html.escape(OTHER_ESCAPE.sub("", text))
    if not text or (colour is None and not bold):
        return text
    style = (f"color:{colour};" if colour else "") + (
        "font-weight:bold;" if bold else "")
    return f'<span style="{style}">{text}</span>'


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ansi2html.py OUTPUT.html < transcript")
    text = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    lines = text.rstrip("\n").split("\n")
    body = "\n".join(line_to_html(line) for line in lines)
    dots = "".join(f'<div class="dot" style="background:{c}"></div>'
                   for c in ("#ff5f56", "#ffbd2e", "#27c93f"))
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html>\n<html><head><meta charset="utf-8">'
                f"<style>{STYLE}</style></head><body>"
                f'<div class="window"><div class="title">{dots}</div>'
                f"<pre>{body}</pre></div></body></html>\n")
    columns = max(len(SGR.sub("", OTHER_ESCAPE.sub("", l))) for l in lines)
    width = int(columns * CHAR_WIDTH) + 2 * PADDING + 2 * MARGIN + 8
    height = len(lines) * LINE_HEIGHT + 2 * PADDING + 2 * MARGIN + TITLE_HEIGHT
    print(f"{width},{height}")


if __name__ == "__main__":
    main()
