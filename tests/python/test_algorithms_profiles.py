"""Submodule algorithms: the character n-gram and token measures, against
count profiles built here with collections.Counter."""
import functools
import math
import random
from collections import Counter

import pytest

from vesk_nlp_core._native import algorithms as A
from vesk_nlp_core._native.tokenizer import tokenize_words
from real_texts import license_text


def profile(text, n):
    return Counter(text[i:i + n] for i in range(len(text) - n + 1))


def cosine(a, b):
    if not a and not b:
        return 1.0
    if not a or not b:
        return 0.0
    dot = sum(float(c) * float(b[k]) for k, c in a.items() if k in b)
    norms = math.sqrt(sum(float(c) * float(c) for c in a.values())) * math.sqrt(sum(float(c) * float(c) for c in b.values()))
    return dot / norms if norms > 0 else 0.0


def jaccard(a, b):
    if not a and not b:
        return 1.0
    keys = set(a) | set(b)
    return sum(min(a[k], b[k]) for k in keys) / sum(max(a[k], b[k]) for k in keys)


def overlap(a, b):
    if not a and not b:
        return 1.0
    smaller = min(sum(a.values()), sum(b.values()))
    return sum(min(c, b[k]) for k, c in a.items() if k in b) / smaller if smaller else 0.0


SET_MEASURES = {"ngram_cosine": cosine, "ngram_jaccard": jaccard, "ngram_overlap": overlap}


def result(s):
    return {"distance": 1.0 - s, "normalized": 1.0 - s, "similarity": s}


@pytest.mark.parametrize("name", sorted(SET_MEASURES))
@pytest.mark.parametrize("n", [1, 2, 3, 4, 6])  # up to three characters make one integer key, more a text key
def test_ngram_measures_match_counter_profiles(name, n):
    rng = random.Random(f"{name}/{n}")
    fn, ref = getattr(A, name), SET_MEASURES[name]
    for alphabet in ("ab", "ab é中😀"):
        for _ in range(200):
            a = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
            b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 12)))
            assert fn(a, b, n) == result(ref(profile(a, n), profile(b, n))), (a, b)


STATED = [
    ("ngram_jaccard", "night", "nacht", 2, 0.14285714285714285),
    ("ngram_overlap", "night", "nacht", 2, 0.25),
    ("ngram_cosine", "night", "nacht", 2, 0.25),
    ("ngram_jaccard", "aaaa", "aa", 2, 0.3333333333333333),
    ("ngram_overlap", "aaaa", "aa", 2, 1.0),
    ("ngram_cosine", "aaaa", "aa", 2, 1.0),
    ("ngram_cosine", "ab", "ab", 1, 0.9999999999999998),  # sqrt(2) * sqrt(2), not clamped
    ("ngram_cosine", "ab", "ab", 2, 1.0),
    ("ngram_jaccard", "AB", "ab", 2, 0.0),
    ("ngram_jaccard", "a", "b", 2, 1.0),  # both shorter than n: two empty profiles
]


@pytest.mark.parametrize("name,a,b,n,expected", STATED, ids=[f"{c[0]}-{c[1]}-{c[2]}-{c[3]}" for c in STATED])
def test_stated_values(name, a, b, n, expected):
    assert getattr(A, name)(a, b, n=n) == result(expected)


def test_unclamped_cosine_reports_its_distance():
    assert A.ngram_cosine("ab", "ab", 1)["distance"] == 2.220446049250313e-16


@pytest.mark.parametrize("name", sorted(SET_MEASURES))
def test_empty_texts(name):
    fn = getattr(A, name)
    for n in (1, 2, 5, 2**64 - 1):
        assert fn("", "", n) == result(1.0)
        assert fn("", "", n=n)["distance"] == 0.0
    assert fn("", "abc", 2) == result(0.0)
    assert fn("abc", "", 2) == result(0.0)
    # A window longer than both texts leaves two empty profiles.
    assert fn("abc", "xyz", 2**64 - 1) == result(1.0)


@pytest.mark.parametrize("name", sorted(SET_MEASURES))
def test_window_of_zero_is_refused(name):
    fn = getattr(A, name)
    for a, b in [("", ""), ("abc", "abd")]:
        with pytest.raises(ValueError) as info:
            fn(a, b, 0)
        assert str(info.value) == "window size must be non-zero"


def test_window_size_must_be_a_non_negative_integer():
    with pytest.raises(OverflowError) as info:
        A.ngram_jaccard("a", "b", -1)
    assert info.value.__notes__ == ["while processing 'n'"]
    with pytest.raises(TypeError) as info:
        A.ngram_cosine("a", "b", 2.0)
    assert info.value.__notes__ == ["while processing 'n'"]


# ------------------------------------------------------------------ tokens

TOKEN_MEASURES = {
    "token_ngram_cosine": cosine, "token_ngram_jaccard": jaccard, "token_ngram_overlap": overlap,
}


def token_profile(text, n, lowercase):
    """Words of the system tokenizer; windows of n joined by TAB, a lone word standing for itself."""
    words = tokenize_words(text, lowercase)
    if len(words) < n:
        return Counter(words) if len(words) == 1 else Counter()
    return Counter("\t".join(words[i:i + n]) for i in range(len(words) - n + 1))


WORDS = ["new", "York", "york,", "city", "(été)", "Été", "a", "b!", "--"]


@pytest.mark.parametrize("name", sorted(TOKEN_MEASURES))
@pytest.mark.parametrize("n", [1, 2, 3, 4])
@pytest.mark.parametrize("lowercase", [False, True])
def test_token_ngram_measures_match_counter_profiles(name, n, lowercase):
    rng = random.Random(f"{name}/{n}/{lowercase}")
    fn, ref = getattr(A, name), TOKEN_MEASURES[name]
    for _ in range(150):
        a = " ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 6)))
        b = "\u3000".join(rng.choice(WORDS) for _ in range(rng.randint(0, 6)))
        expected = ref(token_profile(a, n, lowercase), token_profile(b, n, lowercase))
        assert fn(a, b, n, lowercase) == result(expected), (a, b)


def test_token_jaccard_matches_counter_profiles():
    rng = random.Random(19)
    for lowercase in (False, True):
        for _ in range(200):
            a = " ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 6)))
            b = " ".join(rng.choice(WORDS) for _ in range(rng.randint(0, 6)))
            expected = jaccard(Counter(tokenize_words(a, lowercase)), Counter(tokenize_words(b, lowercase)))
            assert A.token_jaccard(a, b, lowercase=lowercase) == result(expected), (a, b)


def test_token_measures_of_long_and_short_texts_in_turn():
    """Real texts of tens of thousands of words, thousands of them capitalised, in
    turn with short ones: each pair is measured as if it were the only one (what a
    pair before it, long or short, leaves behind changes nothing), by one call as
    by a batch, and as its Counter profiles say."""
    long_a = license_text(" Été\n")
    long_b = license_text("\n", limit=6)
    short_a, short_b = "The Cat sat on the MAT, the cat.", "the cat SAT on été Été"
    pairs = [(short_a, short_b), (long_a, long_b), (short_b, short_a), (long_b, short_a), (short_a, long_a),
             ("", long_b), (short_a, short_a)]
    profiles = functools.lru_cache(maxsize=None)(token_profile)
    for name, ref in sorted(TOKEN_MEASURES.items()):
        for n in (1, 2, 3):
            for lowercase in (False, True):
                got = [getattr(A, name)(a, b, n, lowercase) for a, b in pairs]
                expected = [result(ref(profiles(a, n, lowercase), profiles(b, n, lowercase))) for a, b in pairs]
                assert got == expected, (name, n, lowercase)
                algorithm = name.replace("_", "-")
                assert A.compare_batch(pairs, algorithm, n=n, lowercase=lowercase) == got, (name, n, lowercase)


def edge_words(rng):
    """ASCII words of lengths around 8, 16, 32 and 64 bytes, capitalised at the first
    or last byte or throughout, some in punctuation; and words whose lowercase
    changes length or depends on context."""
    length = rng.choice([1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65])
    word = rng.choice([
        "Q" + "q" * (length - 1),
        "q" * (length - 1) + "Z",
        "".join(rng.choice("aBcDxYZ") for _ in range(length)),
        "q" * length,
    ])
    return rng.choice([word, word, f"({word}),", "İstanbul", "ΟΔΟΣ", "(ΑΣ)", "Été", "x"])


@pytest.mark.parametrize("name", sorted(TOKEN_MEASURES))
def test_lowercased_words_across_block_edges(name):
    rng = random.Random(f"edges/{name}")
    fn, ref = getattr(A, name), TOKEN_MEASURES[name]
    texts = ["", " ", "A", "The", "THE the", "İ", "Σ ς σ"]
    for _ in range(300):
        texts.append(rng.choice([" ", "\t", "\n", "\u3000"]).join(edge_words(rng) for _ in range(rng.randint(1, 5))))
    for i, a in enumerate(texts):
        b = texts[i - 1]
        expected = ref(token_profile(a, 2, True), token_profile(b, 2, True))
        assert fn(a, b, 2, True) == result(expected), (a, b)


TOKEN_STATED = [
    (A.token_jaccard, "Hello", "hello", {}, 0.0),
    (A.token_jaccard, "Hello", "hello", {"lowercase": True}, 1.0),
    (A.token_jaccard, "Hello, world!", "world hello", {"lowercase": True}, 1.0),
    (A.token_ngram_jaccard, "new york", "york new", {}, 0.0),
    (A.token_ngram_jaccard, "york", "york", {}, 1.0),
    (A.token_ngram_jaccard, "new york city", "york", {}, 0.0),
    # Two words under n = 3 make an empty profile.
    (A.token_ngram_cosine, "a b", "c d", {"n": 3}, 1.0),
    (A.token_ngram_overlap, "a b", "a b c", {"n": 3}, 0.0),
    (A.token_ngram_jaccard, "... !!", "", {}, 1.0),  # no words at all
]


@pytest.mark.parametrize("fn,a,b,kwargs,expected", TOKEN_STATED)
def test_token_stated_values(fn, a, b, kwargs, expected):
    assert fn(a, b, **kwargs) == result(expected)


@pytest.mark.parametrize("name", sorted(TOKEN_MEASURES))
def test_token_windows_of_zero_are_refused(name):
    with pytest.raises(ValueError) as info:
        getattr(A, name)("", "", n=0)
    assert str(info.value) == "window size must be non-zero"
    # Token Jaccard has no window.
    assert A.token_jaccard("a", "a") == result(1.0)


def test_lowercase_must_be_a_bool():
    with pytest.raises(TypeError) as info:
        A.token_jaccard("a", "b", 1)
    assert info.value.__notes__ == ["while processing 'lowercase'"]


def distinct_words(count, start=0):
    """Distinct words that share long runs of bytes, in ASCII, capitalised and non-ASCII forms."""
    forms = ["w{}", "Long{}", "{}-Été", "ж{}", "prefix-shared-by-all-{}-and-suffix-shared-by-all"]
    return [forms[k % len(forms)].format(k) for k in range(start, start + count)]


def word_text(words, repeat=1):
    return " ".join(words * repeat)


# Word counts of a pair on both sides of the size where a pair stops being
# numbered in its own small table, with distinct words that crowd it.
LIMIT = 1024
PAIRS_OF_WORDS = [
    ("", ""),
    ("", "word"),
    ("word", ""),
    ("Word", "word"),
    ("word", "word word word"),
    ("... --", "word ,"),
    (word_text(["the"], 700), "the cat the"),
    (word_text(["The", "the", "THE", "été", "ÉTÉ"], 80), "the été Été the"),
    (word_text(distinct_words(LIMIT // 2)), word_text(distinct_words(LIMIT // 2, LIMIT // 4))),
    (word_text(distinct_words(LIMIT // 2)), word_text(distinct_words(LIMIT // 2 + 1, LIMIT // 4))),
    (word_text(distinct_words(LIMIT - 1)), "w0"),
    (word_text(distinct_words(LIMIT)), "w0 Long1"),
    (word_text(distinct_words(300), 3), word_text(distinct_words(300)[::-1], 2)),
    (word_text(distinct_words(40)), word_text(distinct_words(40, 20))),
]


@pytest.mark.parametrize("a, b", PAIRS_OF_WORDS, ids=range(len(PAIRS_OF_WORDS)))
def test_token_measures_of_pairs_of_every_size(a, b):
    """Empty and one-word texts, many repeated words, many distinct words that
    share prefixes and suffixes, and pairs just below and above the word
    count where numbering changes road, measured on their own and after a
    pair of another size."""
    profiles = functools.lru_cache(maxsize=None)(token_profile)
    for name, ref in sorted(TOKEN_MEASURES.items()):
        fn = getattr(A, name)
        for n in (1, 2):
            for lowercase in (False, True):
                expected = result(ref(profiles(a, n, lowercase), profiles(b, n, lowercase)))
                assert fn(a, b, n, lowercase) == expected, (name, n, lowercase)
                fn(word_text(distinct_words(LIMIT + 1)), "w1", n, lowercase)
                assert fn(a, b, n, lowercase) == expected, (name, n, lowercase)
                fn("x", "y", n, lowercase)
                assert fn(b, a, n, lowercase) == result(ref(profiles(b, n, lowercase), profiles(a, n, lowercase)))
    assert A.token_jaccard(a, b, lowercase=True) == result(
        jaccard(Counter(tokenize_words(a, True)), Counter(tokenize_words(b, True))))
