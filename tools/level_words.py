"""The level words and their colour codes, read from the list in
src/text/levels.h (kLevels) and the codes in src/text/color.h, so that the
scripts colour what the program colours without a copy of their own."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def colour_codes():
    """{"kRed": b"\\x1b[31m", ...} from color.h."""
    codes = {}
    for name, text in re.findall(r'constexpr std::string_view (k\w+) = "([^"]*)";',
                                 _read("src/text/color.h")):
        codes[name] = text.encode().decode("unicode_escape").encode("latin-1")
    return codes


def levels():
    """[(b"ERROR", b"\\x1b[31m"), ...]: each word in capitals, in list order."""
    header = _read("src/text/levels.h")
    body = re.search(r"inline constexpr Level kLevels\[\] = \{(.*?)\n\};", header, re.S)
    if body is None:
        raise SystemExit("level_words.py: no kLevels list in src/text/levels.h")
    codes = colour_codes()
    words = [(w.upper().encode(), codes[c])
             for w, c in re.findall(r'\{"([a-z]+)", (k\w+)\}', body.group(1))]
    if not words:
        raise SystemExit("level_words.py: the kLevels list is empty")
    return words


def level_regex():
    """The words as one alternation: ERROR|FATAL|..."""
    return "|".join(w.decode() for w, _ in levels())
