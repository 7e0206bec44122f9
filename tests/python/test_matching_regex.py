"""RegexMatcher and RegexSetMatcher of submodule `matching`."""

import pickle
import re
import threading

import pytest

from vesk_nlp_core._native.matching import RegexMatcher, RegexSetMatcher
from vesk_nlp_core._native.spans import PyRegexMatchSpan


def spans(matcher, haystack):
    return [(m.text, m.start, m.end, m.groups) for m in matcher.find_all(haystack)]


# --------------------------------------------------------------- iteration rules

def test_empty_pattern_matches_between_every_character():
    m = RegexMatcher("")
    assert m.count("abc") == 4
    assert spans(m, "abc") == [("", i, i, [""]) for i in range(4)]
    assert m.split("abc") == ["", "a", "b", "c", ""]
    assert m.replace_all("abc", "-") == "-a-b-c-"


def test_no_empty_match_where_the_previous_match_ended():
    m = RegexMatcher("a*")
    assert m.count("baaac") == 3
    assert [(s.start, s.end) for s in m.find_all("baaac")] == [(0, 0), (1, 4), (5, 5)]
    assert m.split("baaac") == ["", "b", "c", ""]
    assert m.replace_all("baaac", "-") == "-b-c-"


def test_groups_absent_and_offsets_in_characters():
    assert spans(RegexMatcher("(a)|(b)"), "b") == [("b", 0, 1, ["b", None, "b"])]
    m = RegexMatcher(r"(?P<word>\w+)")
    assert spans(m, "naïve café") == [("naïve", 0, 5, ["naïve", "naïve"]), ("café", 6, 10, ["café", "café"])]
    text = "🙂 x ü"
    for s in RegexMatcher(r"\S").find_all(text):
        assert text[s.start:s.end] == s.text


def test_no_match():
    m = RegexMatcher("zzz")
    assert m.find_first("abc") is None
    assert m.is_match("abc") is False
    assert m.find_all("abc") == []
    assert m.split("abc") == ["abc"]
    assert m.replace_all("abc", "x") == "abc"
    assert m.split("") == [""]


def test_find_first_is_the_first_of_find_all():
    m = RegexMatcher(r"(\d+)-(\d+)?")
    first = m.find_first("é 12- 3-4")
    assert isinstance(first, PyRegexMatchSpan)
    assert first == m.find_all("é 12- 3-4")[0]
    assert (first.text, first.start, first.end, first.groups) == ("12-", 2, 5, ["12-", "12", None])


def test_anchors_and_final_newline():
    assert not RegexMatcher("a$").is_match("a\n")
    assert RegexMatcher("(?m)a$").is_match("a\n")
    assert RegexMatcher("^b").find_all("a\nb") == []


def test_find_all_batch():
    m = RegexMatcher("a")
    assert m.find_all_batch([]) == []
    out = m.find_all_batch(["ab", "", "éa"])
    assert [[(s.text, s.start, s.end) for s in l] for l in out] == [[("a", 0, 1)], [], [("a", 1, 2)]]
    with pytest.raises(TypeError):
        m.find_all_batch("ab")


@pytest.mark.parametrize("replacement, expected", [
    ("$2 $1", "world hello"),
    ("$2$1", "worldhello"),
    ("$$1", "$1"),
    ("${3}x", "x"),
    ("$", "$"),
    ("$1a", ""),
    ("${1}a", "helloa"),
    ("${1", "${1"),
    ("$first-$second", "hello-world"),
    ("plain", "plain"),
])
def test_replacement_expansion(replacement, expected):
    m = RegexMatcher(r"(?<first>\w+) (?P<second>\w+)")
    assert m.replace_all("hello world", replacement) == expected


# --------------------------------------------------------------- dialect

@pytest.mark.parametrize("pattern, text, expected", [
    (r"\b\w+\b", "привет, мир", ["привет", "мир"]),
    (r"\b\w", "élan café über", ["é", "c", "ü"]),
    (r"\B\w", "élan", ["l", "a", "n"]),
    (r"é\b", "café cafés", ["é"]),
    (r"\<\w+\>", "ça va", ["ça", "va"]),
    (r"\b{start-half}\d", "a1 2", ["2"]),
    (r"\d+", "٣٤ 56", ["٣٤", "56"]),
    (r"(?i)straße", "STRAßE", ["STRAßE"]),
    (r"(?i)σ", "Σσς", ["Σ", "σ", "ς"]),
    (r"[\p{Greek}&&\p{Lu}]+", "ΑΒγδ", ["ΑΒ"]),
    (r"[\w--\d]+", "ab12cd", ["ab", "cd"]),
    (r"\p{Script=Cyrillic}+", "abcмир", ["мир"]),
    (r"\p{Alphabetic}+", "a1b", ["a", "b"]),
    (r"(?x) a \  b", "a b", ["a b"]),
    (r"\u{1F642}", "x🙂", ["🙂"]),
    (r"(?Rm)^.+$", "a\r\nb", ["a", "b"]),
    # a class of one letter in both cases is that class, also among alternatives
    (r"[Kk]|x", "k K \u212a x", ["k", "K", "x"]),
    (r"(?:[Ss]|t)+", "s\u017fSt", ["s", "St"]),
])
def test_dialect(pattern, text, expected):
    assert [s.text for s in RegexMatcher(pattern).find_all(text)] == expected


# Patterns on which this dialect and Python's `re` agree: ASCII patterns without
# \b, without `$`, and unable to match the empty string (whose iteration rules differ).
DIFF_PATTERNS = [
    "[a-z]+", "[A-Z][a-z]*", "([a-z]+)([0-9]+)?", "(?:ab|a)(c|bc)", "x+?y", "[^ ]+", ".[aeiou]",
    "(?i)[a-c]+k", "(a|b|c)+", "[0-9]{2,3}", "(?s)a.b", "(e)|(é)?x", "[a-z]{2}?",
]
DIFF_TEXTS = [
    "", "abc", "The Quick brown fox 12 3456", "a\nb axb a\nb", "xxyxy aabcbc",
    "café crème brûlée 42 Ärger", "привет мир abc123", "ab ab abcbc 🙂k akK", "éx ex x",
]


@pytest.mark.parametrize("pattern", DIFF_PATTERNS)
def test_agrees_with_python_re(pattern):
    ours = RegexMatcher(pattern)
    theirs = re.compile(pattern)
    for text in DIFF_TEXTS:
        want = [(m.group(0), m.start(), m.end(), [m.group(0), *m.groups()]) for m in theirs.finditer(text)]
        assert spans(ours, text) == want, (pattern, text)
        assert ours.count(text) == len(want)
        if theirs.groups == 0:
            assert ours.split(text) == theirs.split(text), (pattern, text)
        assert ours.replace_all(text, "<>") == theirs.sub("<>", text)
        if theirs.groups:
            assert ours.replace_all(text, "[$1]") == theirs.sub(r"[\g<1>]", text)


# --------------------------------------------------------------- fallback engine
# A Unicode \b on non-ASCII text, the special boundaries and counts above 1000
# run on the fallback engine. Its answers are the default engine's, also where
# an iteration of a repetition matches empty.

@pytest.mark.parametrize("pattern, haystack, span", [
    (r"\<(?:|a)*", "aa", (0, 0)),
    (r"(?:|a)*a{1001}", "a" * 1002, (0, 1001)),
    (r"(?:a|)*a{1001}", "a" * 1002, (0, 1002)),
])
def test_fallback_engine_prefers_as_written(pattern, haystack, span):
    m = RegexMatcher(pattern).find_first(haystack)
    assert (m.start, m.end) == span


@pytest.mark.parametrize("pattern", [
    r"\b(?:|a)*", r"(a*)*b\b", r"\b(a??)*b", r"\b(a*?)*\b", r"\b(a{0,2}?|b)*", r"\b(?:(b??)*)+?a",
    r"\b(?:(?:|a|a)+|b)", r"\ba(?:(?:|a|a)+|b)",
])
def test_a_character_elsewhere_does_not_change_a_match(pattern):
    # The same matches on ASCII text (default engine) and after a non-ASCII
    # prefix (fallback engine), which the patterns cannot consume.
    m = RegexMatcher(pattern)
    text = "aab ba abba b aa"
    plain = [(s.start, s.end, s.groups) for s in m.find_all(text)]
    shifted = [(s.start - 2, s.end - 2, s.groups) for s in m.find_all("é " + text) if s.start >= 2]
    assert shifted == plain
    assert plain  # the pattern matches here at all


# --------------------------------------------------------------- errors

@pytest.mark.parametrize("pattern, reason", [
    ("(?<=a)b", "look-around, including look-ahead and look-behind, is not supported"),
    ("a(?=b)", "look-around, including look-ahead and look-behind, is not supported"),
    (r"(a)\1", "backreferences are not supported"),
    ("[a", "unclosed character class"),
    (r"\p{Klingon}", "Unicode property not found"),
])
def test_error_reasons(pattern, reason):
    with pytest.raises(ValueError) as e:
        RegexMatcher(pattern)
    msg = str(e.value)
    assert msg.startswith("invalid regex: regex parse error:\n")
    assert msg.endswith("\nerror: " + reason)


# Whole error texts: the frame around a one-line and a several-line pattern,
# a NUL kept as it is, and the size limit, which has no frame.
@pytest.mark.parametrize("make, message", [
    (lambda: RegexMatcher("("), "invalid regex: regex parse error:\n    (\n    ^\nerror: unclosed group"),
    (lambda: RegexMatcher("(?x)\n  a\n  (b\n"), (
        "invalid regex: regex parse error:\n"
        "    ~~~~~~~\n"
        "    1: (?x)\n"
        "    2:   a\n"
        "    3:   (b\n"
        "         ^\n"
        "    4: \n"
        "    ~~~~~~~\n"
        "error: unclosed group")),
    (lambda: RegexMatcher(r"(\pL{1000}){100}"), "invalid regex: Compiled regex exceeds size limit of 10485760 bytes."),
    (lambda: RegexMatcher("(\x00"), "invalid regex: regex parse error:\n    (\x00\n    ^\nerror: unclosed group"),
    (lambda: RegexSetMatcher(["a", "(\x00"]),
     "invalid regex set: regex parse error:\n    (\x00\n    ^\nerror: unclosed group"),
    (lambda: RegexMatcher("\x00\\q"), "invalid regex: regex parse error:\n    \x00\\q\n     ^^\nerror: unrecognized escape sequence"),
])
def test_error_texts(make, message):
    with pytest.raises(ValueError) as e:
        make()
    assert str(e.value) == message


def test_a_smaller_pattern_stays_under_the_size_limit():
    # The size-limit row of the error table is refused for its size alone.
    m = RegexMatcher(r"\w{100}").find_first("\u00e9" * 100)
    assert (m.start, m.end) == (0, 100)


@pytest.mark.parametrize("pattern", [
    "(" * 100000 + "a" + ")" * 100000,
    "[" * 100000,
    "a{4294967294}{4294967294}",
    r"[\x{0}-\x{10FFFF}]{1000000}",
    r"\w" * 1000000,
    "(?i)" + "[^a]" * 200000,
])
def test_hostile_patterns_are_refused(pattern):
    with pytest.raises(ValueError):
        RegexMatcher(pattern)


def test_argument_errors():
    with pytest.raises(TypeError):
        RegexMatcher(b"a")
    with pytest.raises(TypeError):
        RegexSetMatcher("abc")
    with pytest.raises(TypeError):
        RegexMatcher("a").count(1)


# --------------------------------------------------------------- sets

def test_set_matching_patterns():
    s = RegexSetMatcher(["a", "b", "c"])
    assert s.matching_patterns("cab") == [0, 1, 2]
    assert s.is_match("xxb") and not s.is_match("xyz")
    assert s.pattern_count() == 3
    empty = RegexSetMatcher([])
    assert (empty.is_match("abc"), empty.matching_patterns("abc"), empty.pattern_count()) == (False, [], 0)
    twice = RegexSetMatcher(["a", "a"])
    assert (twice.pattern_count(), twice.matching_patterns("a")) == (2, [0, 1])
    mixed = RegexSetMatcher([r"\bé", r"\<x", r"\d$", "(?i)K"])
    assert mixed.matching_patterns("café x1") == [1, 2]
    assert mixed.matching_patterns("été \u212a") == [0, 3]


def test_set_error_names_first_failing_pattern():
    with pytest.raises(ValueError) as e:
        RegexSetMatcher(["a", "[", "("])
    assert str(e.value).startswith("invalid regex set: regex parse error:\n    [\n")


# --------------------------------------------------------------- lifecycle

def test_pickle_and_accessors():
    m = RegexMatcher(r"(\w+)@")
    assert m.pattern() == r"(\w+)@"
    assert m.__getnewargs__() == (r"(\w+)@",)
    m2 = pickle.loads(pickle.dumps(m))
    assert m2.pattern() == m.pattern() and m2.find_all("a@ b@") == m.find_all("a@ b@")
    s = RegexSetMatcher(["a", "b"])
    assert s.__getnewargs__() == (["a", "b"],)
    s2 = pickle.loads(pickle.dumps(s))
    assert s2.matching_patterns("b") == [1] and s2.pattern_count() == 2


def test_docstrings():
    assert RegexMatcher.__doc__.startswith("Compiled regular expression matcher. Supports pickle for multiprocessing.")
    assert RegexMatcher.__text_signature__ == "(pattern)"
    assert RegexSetMatcher.__doc__.startswith("Match multiple regex patterns in a single pass. Supports pickle.")
    assert RegexMatcher.count.__doc__ == "Count non-overlapping matches."
    assert RegexSetMatcher.pattern_count.__doc__ == "Return the number of patterns."


def test_threads_share_one_matcher():
    m = RegexMatcher(r"\b(\w+)ing\b")
    text = "singing ringing café bring " * 2000
    expected = m.find_all(text)
    results = []

    def work():
        results.append(all(m.find_all(text) == expected for _ in range(5)) and m.count(text) == len(expected))

    threads = [threading.Thread(target=work) for _ in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 6
