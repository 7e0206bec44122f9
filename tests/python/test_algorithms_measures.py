"""Submodule algorithms: the measures over two character sequences, checked
against plain dynamic programmes written here, and the result dicts, errors
and argument handling of the one-pair functions."""
import math
import random
import threading

import pytest
from outcomes import raised_named

from vesk_nlp_core._native import algorithms as A


# ------------------------------------------------------- reference programmes

def edit_ref(a, b, transpositions=False):
    d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(len(a) + 1):
        d[i][0] = i
    for j in range(len(b) + 1):
        d[0][j] = j
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if (transpositions and i > 1 and j > 1 and a[i - 1] != b[j - 1]
                    and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]):
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[len(a)][len(b)]


def damerau_ref(a, b):
    """Lowrance-Wagner over the whole table: the last row of every character."""
    inf = len(a) + len(b)
    h = [[inf] * (len(b) + 2) for _ in range(len(a) + 2)]
    for i in range(len(a) + 1):
        h[i + 1][1] = i
    for j in range(len(b) + 1):
        h[1][j + 1] = j
    last_row = {}
    for i in range(1, len(a) + 1):
        db = 0
        for j in range(1, len(b) + 1):
            k, l = last_row.get(b[j - 1], 0), db
            cost = 0 if a[i - 1] == b[j - 1] else 1
            if cost == 0:
                db = j
            h[i + 1][j + 1] = min(h[i][j] + cost, h[i + 1][j] + 1, h[i][j + 1] + 1,
                                  h[k][l] + (i - k - 1) + 1 + (j - l - 1))
        last_row[a[i - 1]] = i
    return h[len(a) + 1][len(b) + 1]


def lcs_ref(a, b):
    d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = d[i - 1][j - 1] + 1 if a[i - 1] == b[j - 1] else max(d[i - 1][j], d[i][j - 1])
    return d[len(a)][len(b)]


def substring_ref(a, b):
    best = 0
    for i in range(len(a)):
        for j in range(len(b)):
            k = 0
            while i + k < len(a) and j + k < len(b) and a[i + k] == b[j + k]:
                k += 1
            best = max(best, k)
    return best


def jaro_ref(a, b):
    if not a and not b:
        return 1.0
    if not a or not b:
        return 0.0
    r = max(max(len(a), len(b)) // 2, 1) - 1
    taken = [False] * len(b)
    matched_a = []
    for i, c in enumerate(a):
        for k in range(max(0, i - r), min(len(b), i + r + 1)):
            if not taken[k] and b[k] == c:
                taken[k] = True
                matched_a.append(c)
                break
    m = len(matched_a)
    if m == 0:
        return 0.0
    matched_b = [b[k] for k in range(len(b)) if taken[k]]
    t = sum(x != y for x, y in zip(matched_a, matched_b)) // 2
    return (m / len(a) + m / len(b) + (m - t) / m) / 3


def jaro_winkler_ref(a, b, p=0.1):
    j = jaro_ref(a, b)
    if not j > 0.7:
        return j
    ell = 0
    while ell < min(4, len(a), len(b)) and a[ell] == b[ell]:
        ell += 1
    return j + (1 - j) * (p * ell)


def dice_ref(a, b):
    a = "".join(c for c in a if not is_white_space(c))
    b = "".join(c for c in b if not is_white_space(c))
    if a == b:
        return 1.0
    if len(a) < 2 or len(b) < 2:
        return 0.0
    counts = {}
    for i in range(len(a) - 1):
        counts[a[i:i + 2]] = counts.get(a[i:i + 2], 0) + 1
    c = 0
    for i in range(len(b) - 1):
        if counts.get(b[i:i + 2], 0) > 0:
            counts[b[i:i + 2]] -= 1
            c += 1
    return 2 * c / ((len(a) - 1) + (len(b) - 1))


# The Unicode White_Space property.
WHITE_SPACE = set("\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {chr(c) for c in range(0x2000, 0x200B)}


def is_white_space(c):
    return c in WHITE_SPACE


def edit(d, denominator):
    n = d / denominator if denominator else 0.0
    return {"distance": float(d), "normalized": n, "similarity": 1.0 - n}


def similar(s):
    return {"distance": 1.0 - s, "normalized": 1.0 - s, "similarity": s}


# Every one-pair dict measure with its reference, for texts of equal length
# where a measure needs them.
MEASURES = {
    "levenshtein": lambda a, b: edit(edit_ref(a, b), max(len(a), len(b))),
    "osa": lambda a, b: edit(edit_ref(a, b, True), max(len(a), len(b))),
    "damerau_levenshtein": lambda a, b: edit(damerau_ref(a, b), max(len(a), len(b))),
    "lcs_distance": lambda a, b: edit(max(len(a), len(b)) - lcs_ref(a, b), max(len(a), len(b))),
    "longest_common_substring": lambda a, b: similar(substring_ref(a, b) / max(len(a), len(b)) if a or b else 1.0),
    "jaro": lambda a, b: similar(jaro_ref(a, b)),
    "jaro_winkler": lambda a, b: similar(jaro_winkler_ref(a, b)),
    "sorensen_dice": lambda a, b: similar(dice_ref(a, b)),
}

ALPHABETS = {
    "ascii": "abc",
    "non-ascii": "aé中😀\u0301",  # a combining accent is a character of its own
    "spaced": "ab \u3000\u2028é",
    "shared bytes": "éèɩ",  # é and è share their first UTF-8 byte, é and ɩ their last
    # The measures keep tables by code point in pages of 32: characters on both
    # sides of page edges (and of the widths of UTF-8), and ideographs that lie
    # a page or more apart, so that a text takes many pages.
    "page edges": "\x7f\x80\xff\u0100\u03bf\u03c0\u4e00\u9fff\U0010ffff",
    "ideographs": "".join(chr(0x4E00 + 397 * k) for k in range(48)),
}


def random_pairs(seed, alphabet, max_len, count):
    rng = random.Random(seed)
    for _ in range(count):
        a = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, max_len)))
        b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, max_len)))
        if rng.random() < 0.5 and a:  # often the second text is the first, edited
            cut = rng.randint(0, len(a))
            b = a[:cut] + b[:2] + a[cut + 1:]
        yield a, b


@pytest.mark.parametrize("name", sorted(MEASURES))
@pytest.mark.parametrize("alphabet", sorted(ALPHABETS))
def test_measures_match_reference_programmes(name, alphabet):
    fn, ref = getattr(A, name), MEASURES[name]
    for a, b in random_pairs(f"{name}/{alphabet}", ALPHABETS[alphabet], 9, 300):
        assert fn(a, b) == ref(a, b), (a, b)
    # Past one and two machine words of 64 characters.
    for a, b in random_pairs(7, ALPHABETS[alphabet], 150, 6):
        assert fn(a, b) == ref(a, b), (a, b)


@pytest.mark.parametrize("alphabet", sorted(ALPHABETS))
def test_lengths_and_hamming_match_references(alphabet):
    for a, b in random_pairs(11, ALPHABETS[alphabet], 9, 300):
        assert A.lcs_length(a, b) == lcs_ref(a, b)
        assert A.longest_common_substring_length(a, b) == substring_ref(a, b)
        b = (b + a)[:len(a)]
        if len(b) == len(a):
            assert A.hamming(a, b) == edit(sum(x != y for x, y in zip(a, b)), len(a))


# ------------------------------------------------------------ stated values

STATED = [
    ("levenshtein", "flaw", "lawn", {}, (2.0, 0.5, 0.5)),
    ("levenshtein", "abc", "abd", {}, (1.0, 0.3333333333333333, 0.6666666666666667)),
    ("levenshtein", "é", "e", {}, (1.0, 1.0, 0.0)),
    ("levenshtein", "A", "a", {}, (1.0, 1.0, 0.0)),
    ("levenshtein", "", "abc", {}, (3.0, 1.0, 0.0)),
    ("osa", "ca", "abc", {}, (3.0, 1.0, 0.0)),
    ("damerau_levenshtein", "ca", "abc", {}, (2.0, 2 / 3, 1 - 2 / 3)),
    ("osa", "ab", "ba", {}, (1.0, 0.5, 0.5)),
    ("damerau_levenshtein", "ab", "ba", {}, (1.0, 0.5, 0.5)),
    ("levenshtein", "ab", "ba", {}, (2.0, 1.0, 0.0)),
    ("hamming", "é", "e", {}, (1.0, 1.0, 0.0)),
    ("jaro", "MARTHA", "MARHTA", {}, 0.9444444444444445),
    ("jaro_winkler", "MARTHA", "MARHTA", {}, 0.9611111111111111),
    ("jaro_winkler", "MARTHA", "MARHTA", {"prefix_weight": 0.2}, 0.9777777777777779),
    ("jaro_winkler", "MARTHA", "MARHTA", {"prefix_weight": 0.25}, 0.9861111111111112),
    ("jaro_winkler", "MARTHA", "MARHTA", {"prefix_weight": 0.0}, 0.9444444444444445),
    ("jaro", "", "abc", {}, 0.0),
    ("sorensen_dice", "night", "nacht", {}, 0.25),
    ("sorensen_dice", "a b", "ab", {}, 1.0),
    ("sorensen_dice", "a", "a", {}, 1.0),
    ("sorensen_dice", "a", "b", {}, 0.0),
    ("sorensen_dice", "ééa", "ééb", {}, 0.5),
    ("longest_common_substring", "", "abc", {}, 0.0),
]


@pytest.mark.parametrize("name,a,b,kwargs,expected", STATED, ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in STATED])
def test_stated_values(name, a, b, kwargs, expected):
    got = getattr(A, name)(a, b, **kwargs)
    if isinstance(expected, tuple):
        assert (got["distance"], got["normalized"], got["similarity"]) == expected
    else:
        assert got == similar(expected)


EDIT_FAMILY = ["levenshtein", "damerau_levenshtein", "osa", "hamming", "lcs_distance"]
SIMILARITY_FAMILY = ["jaro", "jaro_winkler", "sorensen_dice", "longest_common_substring"]


@pytest.mark.parametrize("name", EDIT_FAMILY + SIMILARITY_FAMILY)
def test_two_empty_texts_are_identical(name):
    assert getattr(A, name)("", "") == {"distance": 0.0, "normalized": 0.0, "similarity": 1.0}


def test_empty_against_text_lengths_are_zero():
    assert A.lcs_length("", "abc") == 0
    assert A.longest_common_substring_length("abc", "") == 0


def test_result_dicts_hold_floats_in_key_order():
    d = A.levenshtein("kitten", "sitting")
    assert list(d) == ["distance", "normalized", "similarity"]
    assert all(type(v) is float for v in d.values())
    assert d["distance"] == 3.0
    assert type(A.lcs_length("ab", "b")) is int and A.lcs_length("ab", "b") == 1


def test_repeated_results_are_dicts_of_their_own():
    # Results with the same values are copies of one kept dict: changing one
    # result must leave every later one, one at a time and in a batch, as built.
    want = {"distance": 3.0, "normalized": 3 / 7, "similarity": 1 - 3 / 7}
    first = A.levenshtein("kitten", "sitting")
    first["distance"] = -1.0
    first["extra"] = 1
    del first["similarity"]
    again = [A.levenshtein("kitten", "sitting"), A.levenshtein(b="sitting", a="kitten")]
    again += A.compare_batch([("kitten", "sitting")] * 2, "levenshtein")
    for d in again:
        assert type(d) is dict and d is not first
        assert list(d.items()) == list(want.items())
        assert all(type(v) is float for v in d.values())
    assert len({id(d) for d in again}) == len(again)
    # A similarity's distance and normalized distance are one value.
    j = A.jaro("MARTHA", "MARHTA")
    assert j == A.jaro("MARTHA", "MARHTA") and j["distance"] == j["normalized"] == 1 - j["similarity"]


def exact(d):
    """A result dict's items with each float as its bits (-0.0 is not 0.0)."""
    return [(k, type(v), v.hex()) for k, v in d.items()]


# Edit results of every distance at every length up to 80: more distinct
# values than templates are kept, so some results are copies of a template
# and the rest are built key by key. Each is exact and a dict of its own,
# however often the same values come back and whatever the caller did to an
# earlier result.
EDIT_VALUES = [(n, d) for n in range(81) for d in range(n + 1)]


def edit_values_pass(spoil):
    for n, d in EDIT_VALUES:
        got = A.hamming("a" * n, "b" * d + "a" * (n - d))
        assert exact(got) == exact(edit(d, n)), (n, d)
        if spoil:
            got["distance"] = -0.0
            got.pop("similarity")


def test_results_of_many_distinct_values_are_exact_and_independent():
    for spoil in (True, False, False):
        edit_values_pass(spoil)


def test_results_made_on_many_threads_are_exact():
    # Templates are filled by whichever thread first meets their values; each
    # thread widens long texts into code-point blocks of its own.
    rng = random.Random(7)
    pairs = []
    for n in (200, 1024, 3000):
        a = "".join(rng.choice("αβγ ") for _ in range(n))
        pairs.append((a, "".join(rng.choice("αβγ ") for _ in range(n))))
    want = [edit(sum(x != y for x, y in zip(a, b)), len(a)) for a, b in pairs]
    failures = []

    def work(k):
        try:
            for i in range(40):
                j = (i + k) % len(pairs)
                got = A.hamming(*pairs[j])
                if exact(got) != exact(want[j]):
                    failures.append((k, j, got))
                got.clear()
            edit_values_pass(spoil=k % 2 == 0)
        except AssertionError as e:  # pragma: no cover - reported below
            failures.append((k, repr(e)))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert [exact(A.hamming(a, b)) for a, b in pairs] == [exact(w) for w in want]


def test_winkler_bonus_needs_jaro_above_0_7_and_counts_at_most_four():
    # A Jaro value of 0.7 or less is left alone, whatever the common prefix.
    assert A.jaro("abcd", "abef")["similarity"] < 0.7
    assert A.jaro_winkler("abcd", "abef") == A.jaro("abcd", "abef")
    # Six leading characters in common count as four: m = 8, t = 1.
    j = (8 / 8 + 8 / 8 + 7 / 8) / 3
    assert A.jaro("abcdefgh", "abcdefhg")["similarity"] == j
    assert A.jaro_winkler("abcdefgh", "abcdefhg")["similarity"] == j + (1 - j) * (0.1 * 4)


def test_jaro_winkler_adds_without_fused_multiply_add():
    # j + (1 - j) * (p * l) rounds twice; a fused multiply-add would round
    # once and give 0.8166666666666668 here.
    j = A.jaro("nanosecond", "nandent")["similarity"]
    plain = j + (1.0 - j) * (0.1 * 3)
    assert math.fma(1.0 - j, 0.1 * 3, j) != plain
    assert A.jaro_winkler("nanosecond", "nandent")["similarity"] == plain == 0.8166666666666667


# ------------------------------------------------------------------ errors

PREFIX_WEIGHTS = [(0.3, "0.3"), (1, "1"), (-0.5, "-0.5"), (float("nan"), "NaN"), (float("inf"), "inf"),
                  (0.2500001, "0.2500001"), (-0.0001, "-0.0001")]


@pytest.mark.parametrize("p,shown", PREFIX_WEIGHTS)
def test_prefix_weight_out_of_range(p, shown):
    message = f"parameter out of range: prefix_weight must be in [0.0, 0.25], got {shown}"
    assert raised_named(A.jaro_winkler, "a", "b", p) == ("ValueError", message, [])
    # Checked before anything else.
    assert raised_named(A.jaro_winkler, "", "", prefix_weight=p) == ("ValueError", message, [])


def test_prefix_weight_bounds_are_accepted():
    assert A.jaro_winkler("ab", "ab", 0.25)["similarity"] == 1.0
    assert A.jaro_winkler("ab", "ab", 0)["similarity"] == 1.0


# Long texts of words of one script, unrelated or a copy with substitutions of
# other widths: their characters sit at different byte offsets in the two
# texts. Lengths on both sides of 64 bytes and of 1,024 characters, after an
# ASCII start of 0, 16 or 40 characters (the 16-byte ASCII steps come first).
SCRIPTS = {
    "greek": "αβγδεζηθικλμνξοπρστυφχψω",
    "cyrillic": "абвгдежзийклмнопрстуфхцчшщыэюя",
    "cjk": "中文字词語言書寫",
    "mixed": "aé中😀",
}


@pytest.mark.parametrize("script", sorted(SCRIPTS))
def test_hamming_of_long_texts_across_widths(script):
    rng = random.Random(script)

    def words(n):
        out = ""
        while len(out) < n:
            out += "".join(rng.choice(SCRIPTS[script]) for _ in range(rng.randint(1, 8))) + " "
        return out[:n]

    for n in (0, 1, 31, 32, 33, 63, 64, 65, 1023, 1024, 1025, 4096):
        for lead in (0, 16, 40):
            start = "x" * lead
            a = start + words(n)
            for b in (start + words(n), "".join(rng.choice("zé中😀") if rng.random() < 0.05 else c for c in a)):
                assert A.hamming(a, b) == edit(sum(x != y for x, y in zip(a, b)), len(a)), (n, lead)
            refusal = f"strings must be equal length (got {len(a)} and {len(a) + 1})"
            assert raised_named(A.hamming, a, a + "é") == ("ValueError", refusal, [])


def test_hamming_needs_equal_character_counts():
    assert raised_named(A.hamming, "é", "ab") == ("ValueError", "strings must be equal length (got 1 and 2)", [])
    assert raised_named(A.hamming, "abc", "") == ("ValueError", "strings must be equal length (got 3 and 0)", [])


# Two texts of one length, not both ASCII, are compared as the code points
# the interpreter widens from its storage of 1, 2 or 4 bytes a character:
# texts of each width, and an ASCII text against a wider one, at lengths
# around the 16-lane steps and the 128 code points widened without a block,
# unrelated or a copy that differs at its first and last position (a copy
# that differs in its middle only is compared as UTF-8); both orders, and str
# subclasses.
WIDTHS = {
    "latin-1": ("abé", "éüa"),
    "two-byte": ("aα中", "αβ中"),
    "four-byte": ("a中😀", "😀😁中"),
    "ascii-against-wide": ("ab", "aé中😀"),
}


class Str(str):
    pass


@pytest.mark.parametrize("width", sorted(WIDTHS))
def test_hamming_of_code_points_of_each_width(width):
    rng = random.Random(width)
    left, right = WIDTHS[width]
    for n in (1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 70000):
        a = "".join(rng.choice(left) for _ in range(n))
        ends = rng.choice(right) + a[1:-1] + rng.choice(right) if n > 1 else rng.choice(right)
        middle = a[:n // 2] + rng.choice(right) + a[n // 2 + 1:]
        for b in ("".join(rng.choice(right) for _ in range(n)), ends, middle):
            d = sum(x != y for x, y in zip(a, b))
            for x, y in ((a, b), (b, a), (Str(a), Str(b))):
                assert A.hamming(x, y) == edit(d, n), (n, x[:20], y[:20])
        assert raised_named(A.hamming, a, b + "é")[0] == "ValueError"


# Texts of more than a mebibyte of UTF-8 are not widened: the same count on
# both sides of that size.
def test_hamming_of_texts_past_the_widened_size():
    for size in (1 << 20, (1 << 20) + 1):
        a = "é" * (size // 2) + "x" * (size % 2)
        b = "x" + a[1:-1] + "😀"
        assert A.hamming(a, b) == edit(2, len(a))


# What refuses an argument is the same on the code-point road: the first
# argument first, a lone surrogate refused as in any other function.
HAMMING_REFUSALS = [
    (("é\ud800", "ab"), "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\ud800' in position 1: surrogates not allowed", ["while processing 'a'"]),
    (("αβ", "a\udc00"), "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\udc00' in position 1: surrogates not allowed", ["while processing 'b'"]),
    (("a\ud800", 1), "UnicodeEncodeError",
     "'utf-8' codec can't encode character '\\ud800' in position 1: surrogates not allowed", ["while processing 'a'"]),
    ((1, "\ud800"), "TypeError", "'int' object is not an instance of 'str'", ["while processing 'a'"]),
    (("αβ", b"ab"), "TypeError", "'bytes' object is not an instance of 'str'", ["while processing 'b'"]),
    (("αβ", "αβγ"), "ValueError", "strings must be equal length (got 2 and 3)", []),
]


@pytest.mark.parametrize("args,kind,message,notes", HAMMING_REFUSALS)
def test_hamming_refusals(args, kind, message, notes):
    assert raised_named(A.hamming, *args) == (kind, message, notes)


ARGUMENT_ERRORS = [
    (lambda: A.levenshtein("a"), "TypeError", "levenshtein() missing 1 required positional argument: 'b'", []),
    (lambda: A.levenshtein(1, "a"), "TypeError", "'int' object is not an instance of 'str'",
     ["while processing 'a'"]),
    (lambda: A.osa("a", None), "TypeError", "'None' is not an instance of 'str'", ["while processing 'b'"]),
    (lambda: A.jaro_winkler("a", "b", None), "TypeError", "must be real number, not NoneType",
     ["while processing 'prefix_weight'"]),
    (lambda: A.jaro_winkler("a", "b", "0.1"), "TypeError", "must be real number, not str",
     ["while processing 'prefix_weight'"]),
    (lambda: A.hamming("a", "b", "c"), "TypeError", "hamming() takes 2 positional arguments but 3 were given", []),
    (lambda: A.soundex_encode(a="x", b="y"), "TypeError", "soundex_encode() got an unexpected keyword argument 'b'",
     []),
]


@pytest.mark.parametrize("call,kind,message,notes", ARGUMENT_ERRORS)
def test_argument_errors(call, kind, message, notes):
    assert raised_named(call) == (kind, message, notes)


def test_lone_surrogates_raise_the_encode_error():
    with pytest.raises(UnicodeEncodeError):
        A.levenshtein("\ud800", "a")


def test_keywords_and_positions_are_interchangeable():
    assert A.jaro_winkler(b="MARHTA", a="MARTHA", prefix_weight=0.2) == A.jaro_winkler("MARTHA", "MARHTA", 0.2)
