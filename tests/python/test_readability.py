"""readability: syllable counts, SyllableMap, and the counts of analyze."""

import os
import pickle

import pytest

from outcomes import outcome, raised, while_set_held
from real_texts import license_text
from vesk_nlp_core import readability
from vesk_nlp_core.matching import FstMap, FstSet
from vesk_nlp_core.readability import SyllableMap, TextCounts, analyze, syllable_count
from word_sets import KINDS, word_set

FIELDS = ["words", "letters", "letters_and_digits", "syllables", "polysyllable_words", "fog_complex_words",
          "long_words", "unfamiliar_words"]


def counts(text, **kwargs):
    c = analyze(text, **kwargs)
    assert type(c) is TextCounts
    return {f: getattr(c, f) for f in FIELDS}


# ------------------------------------------------------------ syllable_count

# Whole words through folding and counting; each row exercises one rule.
WORKED_WORDS = [
    ("hopeful", 2), ("hopefully", 3), ("table", 2), ("fire", 1), ("acre", 2), ("there", 1),
    ("boxes", 2), ("names", 1), ("pages", 2), ("wanted", 2), ("called", 1), ("handled", 2),
    ("being", 2), ("skiing", 1), ("racism", 3), ("happier", 3), ("soldier", 2), ("arguing", 3),
    ("lonely", 2), ("management", 3), ("basically", 3), ("statement", 2), ("elements", 3), ("league", 1),
    ("unique", 2), ("queue", 1), ("video", 3), ("geology", 3), ("client", 2), ("ancient", 2),
    ("union", 2), ("negotiate", 4), ("nation", 2), ("audience", 3), ("guard", 1), ("quota", 2),
    ("Colonel", 2), ("COLONEL", 2), ("idea", 3), ("café", 2), ("naïve", 2), ("boss's", 2), ("prince's", 2),
    ("friend's", 1), ("friends'", 1), ("don\u2019t", 1), ("x-ray", 1), ("well-known", 2), ("123", 1),
    ("s", 1), ("rhythm", 1), ("İ", 1), ("ÉTÉ", 2), ("\u03a9mega", 2), ("Straße", 1), ("İstanbul", 3),
]


@pytest.mark.parametrize("word, n", WORKED_WORDS)
def test_worked_words(word, n):
    assert syllable_count(word) == n


# The exception table, row by row, with the case the run's heuristic would
# give where it differs (so a lost or mistyped row shows).
EXCEPTIONS = [
    ("aisle", 1), ("aisles", 1), ("amphitheater", 5), ("amphitheaters", 5), ("anyone", 3),
    ("area", 3), ("areas", 3), ("average", 3), ("awfully", 2), ("beautiful", 3),
    ("beautifully", 3), ("business", 2), ("businesses", 3), ("camera", 3), ("carriage", 2),
    ("carriages", 3), ("chocolate", 2), ("colonel", 2), ("conscience", 2), ("create", 2),
    ("created", 3), ("creates", 2), ("creating", 3), ("creation", 3), ("diet", 2),
    ("different", 3), ("evening", 2), ("every", 2), ("everyone", 3), ("everything", 3),
    ("family", 3), ("friend", 1), ("friendly", 2), ("friends", 1), ("friendship", 2),
    ("idea", 3), ("ideas", 3), ("interest", 3), ("interested", 4), ("interesting", 4),
    ("island", 2), ("islands", 2), ("isle", 1), ("isles", 1), ("lion", 2),
    ("lions", 2), ("marriage", 2), ("marriages", 3), ("people", 2), ("poem", 2),
    ("poet", 2), ("quiet", 2), ("quietly", 3), ("restaurant", 3), ("science", 2),
    ("sciences", 3), ("several", 3), ("someone", 2), ("temperature", 4), ("theater", 3),
    ("theaters", 3), ("theatre", 3), ("theatres", 3), ("vegetable", 3), ("wednesday", 2),
]


def test_every_exception_row_holds_in_any_case_and_inside_longer_words():
    assert len(EXCEPTIONS) == 65
    for word, n in EXCEPTIONS:
        assert syllable_count(word) == n, word
        assert syllable_count(word.upper()) == n, word
        # Runs are matched one by one: an exception stays one inside a compound.
        assert syllable_count(f"{word}-{word}") == 2 * n, word
    # Only whole runs match: a longer run is counted by the rules.
    assert syllable_count("ideal") == 2 and syllable_count("ideas") == 3


def test_empty_word_is_zero_and_nothing_else_is():
    assert syllable_count("") == 0
    for w in ["-", "'", "\u2019s", "#", "   ", "日本"]:
        assert syllable_count(w) == 1, w


def test_syllable_count_looks_up_the_lowercased_word():
    m = SyllableMap([("don\u2019t", 4), ("don't", 5), ("naïve", 7), ("ßig", 9), ("zero", 0), ("big", 2**32 + 3)])
    assert syllable_count("Don\u2019t", m) == 4  # the apostrophe form is kept
    assert syllable_count("DON'T", syllable_map=m) == 5
    assert syllable_count("NAÏVE", m) == 7  # accents kept, whole-string lowercase
    assert syllable_count("ßIG", m) == 9
    assert syllable_count("zero", m) == 1  # a stored 0 counts as 1
    assert syllable_count("Big", m) == 3  # the low 32 bits
    assert syllable_count("words", m) == 1  # not held: the heuristic
    assert syllable_count("", m) == 0


def test_syllable_count_argument_errors():
    kind, text, notes = raised(syllable_count, "word", FstMap([("word", 3)]))
    assert kind is TypeError and notes == ["while processing 'syllable_map'"]
    kind, _, notes = raised(syllable_count, 5)
    assert kind is TypeError and notes == ["while processing 'word'"]


# ------------------------------------------------------------ SyllableMap

def test_syllable_map_class_surface():
    assert readability.__all__ == ["TextCounts", "SyllableMap", "analyze", "syllable_count"]
    assert SyllableMap.__module__ == "vesk_nlp_core._native.readability"
    assert SyllableMap.__text_signature__ == "(entries)"
    assert SyllableMap.__doc__.startswith("Immutable word \u2192 syllable-count map backed by an FST.")
    assert SyllableMap.get.__doc__.endswith("Look up a word (callers should pass lowercase).")
    with pytest.raises(TypeError):
        pickle.dumps(SyllableMap([("a", 1)]))


def test_syllable_map_lookups():
    m = SyllableMap([("b", 2), ("a", 1), ("a", 5)])
    assert len(m) == 2 and m.get("a") == 1 and m.get("b") == 2
    empty = SyllableMap([])
    assert len(empty) == 0 and empty.get("") is None and empty.get("a") is None
    h = SyllableMap((("hello", 0), ("big", 2**64 - 1), ("huge", 2**32 + 1)))
    assert h.get("Hello") is None and "hello" in h and "Hello" not in h
    assert h.get("hello") == 0 and h.get("big") == 2**64 - 1 and h.get("huge") == 2**32 + 1


@pytest.mark.parametrize(
    "entries, exc, text",
    [
        ("ab", TypeError, "Can't extract `str` to `Vec`"),
        ([("a", -1)], OverflowError, None),
        ([("a", 2**64)], OverflowError, None),
        ([["a", 1]], TypeError, "'list' object is not an instance of 'tuple'"),
        ([("a", 1, 2)], ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ([(1, 1)], TypeError, "'int' object is not an instance of 'str'"),
    ],
)
def test_syllable_map_entry_errors(entries, exc, text):
    kind, message, notes = raised(SyllableMap, entries)
    assert kind is exc and notes == ["while processing 'entries'"]
    if text is not None:
        assert message == text


def test_membership_takes_a_str_only():
    m = SyllableMap([("a", 1)])
    for key in (5, None, b"a"):
        with pytest.raises(TypeError) as info:
            key in m
        assert info.value.__notes__ == ["while processing 'word'"]


def license_entries():
    words = sorted(set(license_text("\n").lower().split()))
    return [(w, (i * 7919) % 9 + (i % 3) * 2**33) for i, w in enumerate(words)]


def test_save_load_round_trip(tmp_path):
    entries = license_entries()
    m = SyllableMap(entries)
    path = str(tmp_path / "syllables.fst")
    assert m.save(path) is None
    loaded = SyllableMap.load(path)
    assert type(loaded) is SyllableMap and len(loaded) == len(entries)
    assert all(loaded.get(w) == v for w, v in entries)
    empty = str(tmp_path / "empty.fst")
    SyllableMap([]).save(empty)
    assert len(SyllableMap.load(empty)) == 0
    m.save(empty)  # over an existing file
    assert len(SyllableMap.load(empty)) == len(entries)


def test_file_errors_are_value_errors(tmp_path):
    missing = str(tmp_path / "no" / "such.fst")
    assert outcome(SyllableMap.load, missing) == \
        ("ValueError", f"read {missing}: No such file or directory (os error 2)", [])
    assert outcome(SyllableMap([]).save, missing) == \
        ("ValueError", f"write {missing}: No such file or directory (os error 2)", [])
    for name, data in [("empty", b""), ("container", b"VNC1\x02\x00" + b"\x28\xb5\x2f\xfd" * 10),
                       ("text", b"plain words, not an image at all")]:
        path = tmp_path / name
        path.write_bytes(data)
        assert outcome(SyllableMap.load, str(path)) == ("ValueError", "FST map load error: FST error", [])
    kind, _, notes = raised(SyllableMap.load, tmp_path)
    assert kind is TypeError and notes == ["while processing 'path'"]


def test_load_reads_at_most_the_load_limit(tmp_path, monkeypatch):
    path = str(tmp_path / "m.fst")
    SyllableMap([("word", 1)]).save(path)
    size = os.path.getsize(path)
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(size))
    assert SyllableMap.load(path).get("word") == 1
    # A device can only name the limit plus the one byte read past it.
    for source, limit, reported in [(path, size - 1, size), ("/dev/zero", 1000, 1001)]:
        monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(limit))
        assert outcome(SyllableMap.load, source) == (
            "ValueError",
            f"read {source}: file size {reported} bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of {limit} bytes", [])


# ------------------------------------------------------------ analyze

ZERO = dict.fromkeys(FIELDS, 0)


def test_text_counts_is_a_plain_result():
    c = analyze("The cat sat.")
    assert counts("The cat sat.") == {**ZERO, "words": 3, "letters": 9, "letters_and_digits": 9, "syllables": 3,
                                      "unfamiliar_words": None}
    with pytest.raises(TypeError):
        TextCounts()
    with pytest.raises(AttributeError):
        c.words = 4
    assert TextCounts.__doc__.startswith("Raw readability counts")
    with pytest.raises(TypeError):
        pickle.dumps(c)


@pytest.mark.parametrize("text", ["", "  \n\t ", "... --- \u2192 \u20ac !?"])
def test_texts_without_words_count_nothing(text):
    assert counts(text) == {**ZERO, "unfamiliar_words": None}
    assert counts(text, lexicon=FstSet([])) == ZERO


def test_basic_counts():
    # "Naïve": 5 letters; "x²": a letter and a No digit; "2024": digits only; "l'été": letters and an apostrophe.
    c = counts("Naïve 2024 x\u00b2 l'été extraordinary")
    assert c["words"] == 5
    assert c["letters"] == 5 + 1 + 4 + 13
    assert c["letters_and_digits"] == c["letters"] + 4 + 1
    assert c["long_words"] == 1  # extraordinary; 2024 has 4
    assert c["syllables"] == 2 + 1 + 1 + 2 + 6


# Canada: title case, three syllables. Whether it counts as a fog complex
# word shows whether its position is mid-sentence.
@pytest.mark.parametrize(
    "before, mid",
    [
        ("", False),                       # the first token follows a sentence end
        ("I like ", True),
        ("It ended. ", False),
        ("It ended!\u201d ", False),       # closing quotes are skipped
        ("(It ended.) ", False),
        ("It ended\u2026 ", False),
        ("It ended.x ", True),
        ("It ended \u2192. ", False),      # a token that is no word still ends a sentence
        ("It ended . ", True),             # a lone full stop is no token
        ("word\n\n", False),               # a new paragraph
        ("word\r\n\r\n", False),
        ("word\u2028\u2029", False),
        ("word\n", True),
        ("word\r\r", True),                # CR is no line break
        ("word\n \n", False),
    ],
)
def test_sentence_and_paragraph_positions(before, mid):
    c = counts(before + "Canada", lexicon=FstSet([]))
    assert c["polysyllable_words"] == 1
    assert c["fog_complex_words"] == (0 if mid else 1)
    # A title-case word inside a sentence is never a candidate for unfamiliar.
    assert c["unfamiliar_words"] == c["words"] - (1 if mid else 0)
    assert counts(before + "Canada", fog_exclude_proper_nouns=False)["fog_complex_words"] == 1


@pytest.mark.parametrize("kind", KINDS)
def test_paris_example(kind):
    text = "Paris is big. Paris is old. I met Paris yesterday."
    c = counts(text, lexicon=word_set(kind, ["is", "big", "i", "met", "yesterday", "old"]))
    assert c["unfamiliar_words"] == 2  # the two sentence-initial Paris; the third is mid-sentence


@pytest.mark.parametrize(
    "word, compound",
    [("self-esteem", True), ("self\u2010esteem", True), ("self\u2011esteem", True), ("self\u2014esteem", True),
     ("self\u2015esteem", False), ("self--esteem", False), ("-selfesteem", False)],
)
def test_fog_compound_exclusion(word, compound):
    c = counts(word)
    assert c["polysyllable_words"] == 1
    assert c["fog_complex_words"] == (0 if compound else 1)
    assert counts(word, fog_exclude_compounds=False)["fog_complex_words"] == 1


def test_well_being_is_excluded_but_keeps_its_syllables():
    for flags in [{}, {"fog_exclude_suffixes": False}]:
        c = counts("Well-being matters.", **flags)
        assert (c["syllables"], c["polysyllable_words"], c["fog_complex_words"]) == (5, 1, 0)


@pytest.mark.parametrize(
    "word, complex_",
    [
        ("decided", False),    # "decid" counts 2
        ("companies", True),   # "compani" still counts 3
        ("following", False),  # "follow" counts 2
        ("beginning", False),
        ("everything", True),  # "everyth" counts 3
        ("negotiate", True),   # four syllables: no suffix rule
    ],
)
def test_fog_suffix_exclusion(word, complex_):
    assert counts(word)["fog_complex_words"] == (1 if complex_ else 0)
    assert counts(word, fog_exclude_suffixes=False)["fog_complex_words"] == 1


def test_suffix_cuts_follow_the_map():
    m = SyllableMap([("xing", 3), ("xxing", 3), ("xxes", 3), ("decided", 3), ("decid", 3)])
    assert counts("xing", syllable_map=m)["fog_complex_words"] == 1    # 4 bytes: never cut for -ing
    assert counts("xxing", syllable_map=m)["fog_complex_words"] == 0   # "xx" counts 1
    assert counts("xxes", syllable_map=m)["fog_complex_words"] == 0    # -es is cut even at 4 bytes
    assert counts("decided", syllable_map=m)["fog_complex_words"] == 1  # the prefix is looked up too


def test_flags_off_make_fog_equal_polysyllables():
    text = license_text("\n\n", limit=6)
    off = counts(text, fog_exclude_suffixes=False, fog_exclude_proper_nouns=False, fog_exclude_compounds=False)
    on = counts(text)
    assert off["fog_complex_words"] == off["polysyllable_words"] == on["polysyllable_words"]
    assert 0 < on["fog_complex_words"] < on["polysyllable_words"]


def test_the_map_is_asked_for_the_folded_word():
    m = SyllableMap([("don't", 7), ("na#ive", 9), ("well known", 9), ("zero", 0), ("big", 2**32 + 3)])
    assert counts("Don\u2019t", syllable_map=m)["syllables"] == 7
    assert syllable_count("Don\u2019t", m) == 1  # syllable_count asks for "don\u2019t"
    assert counts("naïve well-known", syllable_map=m)["syllables"] == 2 + 2  # "#" and spaces are never looked up
    assert counts("ZERO Big", syllable_map=m)["syllables"] == 1 + 3


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize(
    "text, words, unfamiliar",
    [
        ("Café", ["café"], 1),
        ("Café", ["cafa"], 0),
        ("Café", ["Café", "CAFE"], 1),  # headwords with capitals or accents never match
        ("2nd x-ray", ["nd", "x ray"], 0),
        ("2nd x-ray", [], 2),  # an empty lexicon: every candidate is unfamiliar
        ("123 456", [], 0),  # no letters: no candidate
        ("Don\u2019t", ["don't"], 0),
    ],
)
def test_unfamiliar_words_look_up_the_trimmed_folded_word(kind, text, words, unfamiliar):
    assert counts(text, lexicon=word_set(kind, words))["unfamiliar_words"] == unfamiliar


def test_analyze_adds_up_over_paragraphs_of_a_real_text():
    # A paragraph start is never mid-sentence, so every field adds up.
    parts = [p for p in license_text("\n\n", limit=8).split("\n\n") if p.strip()][:300]
    lexicon = FstSet(sorted(set(" ".join(parts).lower().split()[::3])))
    whole = counts("\n\n".join(parts), lexicon=lexicon)
    summed = dict.fromkeys(FIELDS, 0)
    for p in parts:
        for f, v in counts(p, lexicon=lexicon).items():
            summed[f] += v
    assert whole == summed
    assert whole["words"] > 1000 and 0 < whole["unfamiliar_words"] < whole["words"]


def test_analyze_and_syllable_count_agree_on_single_words():
    words = {w for w in license_text(" ").split() if w.isalpha()}
    assert len(words) > 1000
    for w in words:
        assert analyze(w).syllables == syllable_count(w), w


def test_analyze_argument_errors():
    kind, text, notes = raised(analyze, "text", lexicon={"a"})
    assert (kind, text, notes) == (TypeError, "lexicon must be None, a vesk_nlp_core.matching.FstSet, or a "
                                              "vesk_nlp_core.lexicon.Lexicon", [])
    for bad in ["words", FstMap([("a", 1)]), SyllableMap([])]:
        assert raised(analyze, "text", bad)[1].startswith("lexicon must be None")
    # The lexicon is checked after every argument is converted.
    kind, _, notes = raised(analyze, "text", "not a lexicon", FstSet([]))
    assert kind is TypeError and notes == ["while processing 'syllable_map'"]
    kind, _, notes = raised(analyze, "text", "not a lexicon", fog_exclude_compounds=1)
    assert kind is TypeError and notes == ["while processing 'fog_exclude_compounds'"]
    kind, _, notes = raised(analyze, b"text")
    assert kind is TypeError and notes == ["while processing 'text'"]


def test_a_lexicon_held_by_a_writer_fails_at_once():
    s = FstSet(["word"])
    assert while_set_held(s, analyze, "word", s) == ("InternalFaultException", "Already mutably borrowed", [])
    assert analyze("word", s).unfamiliar_words == 0  # the set is free again
