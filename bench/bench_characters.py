"""Token properties and character classes against pure-Python equivalents.

- `token_properties.classify_tokens` on one million real tokens against a
  straightforward pure-Python computation of the same fifteen flags with `str`
  methods (target: at least 10x faster).
- `characters.is_letter` per call against `str.isalpha` on one character
  (target: ratio >= 0.8) and against the built-in `ord`
  (target: within 1.25x, ratio >= 0.8); this is also the per-call overhead of
  the binding layer.
"""

from __future__ import annotations

import timeit
import unicodedata

import corpus
import harness
from vesk_nlp_core import characters, token_properties

NAMES = (
    "is_letter_word", "is_uppercase_word", "is_lowercase_word", "is_mixed_case_word",
    "is_title_case_word", "is_numeric_word", "is_alphanumeric_word", "starts_with_digit",
    "has_punctuation", "has_dash", "is_hyphenated", "is_abbreviation", "has_emoji",
    "is_symbolic_word", "ends_with_terminal",
)
DASHES = frozenset("-\u2010\u2011\u2012\u2013\u2014\u2015")
ASCII_PUNCT = frozenset(chr(c) for c in range(0x21, 0x7F) if not chr(c).isalnum())
EMOJI = ((0x2600, 0x27BF), (0x2B50, 0x2B50), (0xFE00, 0xFE0F), (0x1F1E0, 0x1F1FF), (0x1F300, 0x1F64F),
         (0x1F680, 0x1F6FF), (0x1F900, 0x1FAFF))


def py_classify(token: str) -> dict:
    """The fifteen flags, written plainly with str methods and unicodedata."""
    if not token:
        return dict.fromkeys(NAMES, False)
    n = len(token)
    kinds = []
    for c in token:
        if c.isalpha():
            kinds.append("L")
        elif c.isnumeric():
            kinds.append("N")
        elif c in ASCII_PUNCT or (c >= "\x80" and unicodedata.category(c)[0] == "P"):
            kinds.append("P")
        elif any(lo <= ord(c) <= hi for lo, hi in EMOJI):
            kinds.append("E")
        elif c >= "\x80" and unicodedata.category(c)[0] == "S":
            kinds.append("S")
        else:
            kinds.append("O")
    letters = [c for c, k in zip(token, kinds) if k == "L"]
    all_letters = all(k == "L" for k in kinds)
    has_upper = any(c.isupper() for c in letters)
    has_lower = any(c.islower() for c in letters)
    title = n >= 2 and all_letters and token[0].isupper() and all(c.islower() for c in token[1:])
    has_dash = any(c in DASHES for c, k in zip(token, kinds) if k == "P")
    hyphen = has_dash and any(kinds[i] == "L" and token[i + 1] in DASHES and kinds[i + 2] == "L"
                              for i in range(n - 2))
    abbr = False
    if n == 1 and token.isupper():
        abbr = True
    elif n <= 8 and token.endswith("."):
        others = token.replace(".", "")
        if n >= 3 and n - len(others) >= len(others) and all(c.isalpha() for c in others):
            abbr = True
        elif n < 6:
            abbr = all(c.isalpha() for c in token[:-1])
    has_punct = "P" in kinds
    return {
        "is_letter_word": all_letters,
        "is_uppercase_word": all_letters and has_upper and not has_lower,
        "is_lowercase_word": all_letters and has_lower and not has_upper,
        "is_mixed_case_word": all_letters and has_upper and has_lower and not title,
        "is_title_case_word": title,
        "is_numeric_word": all(k == "N" for k in kinds),
        "is_alphanumeric_word": "L" in kinds and "N" in kinds and not has_punct,
        "starts_with_digit": kinds[0] == "N",
        "has_punctuation": has_punct,
        "has_dash": has_dash,
        "is_hyphenated": hyphen,
        "is_abbreviation": abbr,
        "has_emoji": "E" in kinds,
        "is_symbolic_word": all(k in "ES" for k in kinds),
        "ends_with_terminal": token[-1] in ".!?",
    }


def per_call(stmt: str, env: dict, number: int = 1_000_000, repeat: int = 7) -> float:
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def main() -> None:
    harness.header("token_properties.classify_tokens")
    toks = corpus.tokens(1_000_000)
    ours = token_properties.classify_tokens(toks[:20000])
    peer = [py_classify(t) for t in toks[:20000]]
    agree = sum(a == b for a, b in zip(ours, peer))
    print(f"(the pure-Python flags agree with ours on {agree} of {len(peer)} tokens)")
    harness.compare("classify_tokens, 1M real tokens", lambda: token_properties.classify_tokens(toks),
                    lambda: [py_classify(t) for t in toks], "pure Python + str", ">= 10x", repeat=3)

    harness.header("characters.is_letter per call")
    for label, ch in (("ASCII 'a'", "a"), ("non-ASCII '\u00e9'", "\u00e9"), ("CJK '\u4e2d'", "\u4e2d")):
        env = {"f": characters.is_letter, "c": ch}
        ours = per_call("f(c)", env)
        harness.report(f"is_letter({label}) vs c.isalpha()", ours, per_call("c.isalpha()", env),
                       "str.isalpha", ">= 0.8x")
        harness.report(f"is_letter({label}) vs ord(c)", ours, per_call("ord(c)", env), "ord", ">= 0.8x")


if __name__ == "__main__":
    main()
