"""Lexicon: the map form (pickles, container versions 1 and 2), the pooled
version 3 form, files, and the embedded default lexicon."""
import copy
import os
import pickle
import struct

import pytest

from compact_state import varint
from outcomes import borrow_conflict, raised
from vesk_nlp_core.lexicon import Lexicon

CAT = {"word": "cat", "senses": [{"part_of_speech": "noun", "sense_index": 0, "definition": "small feline",
                                  "synonyms": ["feline"]}], "all_synonyms": ["feline"]}
CAT_MAP_FORM = bytes.fromhex(
    "01 03 63 61 74 03 63 61 74 01 04 6E 6F 75 6E 00 0C 73 6D 61 6C 6C 20 66 65 6C 69 6E 65 01 06 66 65 6C 69"
    " 6E 65 00 00 00 00 01 06 66 65 6C 69 6E 65 00 00 00 00 00 00")
CAT_COMPACT_FORM = bytes.fromhex(
    "03 03 63 61 74 04 6E 6F 75 6E 06 66 65 6C 69 6E 65 01 00 01 01 00 01 02 00 00 00 00 01 02 00 00 00 00 00 00")
COLLOCATION_EDGE = bytes.fromhex("04 08 63 61 74 20 66 6F 6F 64 01 04 6E 6F 75 6E 01 00")
EMBEDDED_COMPACT_SIZE = 11_538_820


def cat_with_edge(edge):
    """The cat lexicon's map form with one edge, given as bytes."""
    return CAT_MAP_FORM[:-15] + b"\x01" + edge + CAT_MAP_FORM[-14:]


def zstd_frame(data):
    """One zstd frame of raw (stored) blocks, with its content size."""
    out = bytearray(b"\x28\xb5\x2f\xfd\xa0" + struct.pack("<I", len(data)))
    chunks = [data[i:i + 65536] for i in range(0, len(data), 65536)] or [b""]
    for i, chunk in enumerate(chunks):
        header = len(chunk) << 3 | (i == len(chunks) - 1)
        out += struct.pack("<I", header)[:3] + chunk
    return bytes(out)


def container(version, payload):
    return b"VNC1" + struct.pack("<H", version) + payload


def lexicon_of(*entries):
    lex = Lexicon()
    lex.add_entries(list(entries))
    return lex


def entry_view(lex, word):
    return (word in lex, lex.get_senses(word), [lex.related(word, r) for r in (
        "synonym", "antonym", "hypernym", "hyponym", "inflection", "derivation_noun", "collocation", "cognate",
        "etymology_parent", "other")])


# ------------------------------------------------------------------ map form

def test_map_form_golden_bytes():
    lex = lexicon_of(CAT)
    assert lex.__getstate__() == CAT_MAP_FORM
    lex.add_entry(dict(CAT, edges=[{"relationship_type": "collocation", "target": "cat food",
                                    "source_pos": "noun", "sense_index": 0}]))
    state = lex.__getstate__()
    assert state == cat_with_edge(COLLOCATION_EDGE)
    assert Lexicon().__getstate__() == b"\x00"


def test_pickling_keeps_everything_and_shares_nothing():
    lex = lexicon_of(CAT, {"word": "dog", "edges": [{"relationship_type": "cognate", "target": "dogge"}],
                           "all_inflections": ["dogs", "dogs"]})
    for copied in (pickle.loads(pickle.dumps(lex)), copy.deepcopy(lex), copy.copy(lex)):
        assert type(copied) is Lexicon and copied is not lex and len(copied) == 2
        for word in ("cat", "dog"):
            assert entry_view(copied, word) == entry_view(lex, word)
        assert copied.get_senses("cat")[0]["definition"] == "small feline"
        copied.add_entry({"word": "new"})
        assert "new" not in lex


def test_setstate():
    lex = lexicon_of(CAT)
    # the map key is kept apart from the entry's word
    state = b"\x01\x03key" + CAT_MAP_FORM[5:]
    lex.__setstate__(state)
    assert "key" in lex and "cat" not in lex and lex.synonyms("key") == ["feline"]
    assert lex.__getstate__() == state

    class BytesChild(bytes):
        pass

    lex.__setstate__(BytesChild(b"\x00"))
    assert len(lex) == 0
    # a key given twice keeps the later entry; bytes after the form are ignored
    twice = b"\x02" + CAT_MAP_FORM[1:] + CAT_MAP_FORM[1:-6] + b"\x00\x00\x00\x01\x01x\x00\x00" + b"trailing"
    lex.__setstate__(twice)
    assert len(lex) == 1 and lex.inflections("cat") == ["x"]


@pytest.mark.parametrize("state, exc, text", [
    (bytearray(b"\x00"), TypeError, None),
    (memoryview(b"\x00"), TypeError, None),
    ("\x00", TypeError, None),
    (b"", ValueError, "Hit the end of buffer, expected more data"),
    (CAT_MAP_FORM[:-1], ValueError, "Hit the end of buffer, expected more data"),
    (CAT_MAP_FORM.replace(b"cat", b"c\xffa", 1), ValueError, "Tried to parse invalid utf-8"),
    # an edge whose option byte is 2, and one whose relation code is 13
    (cat_with_edge(bytes.fromhex("04 00 02")), ValueError,
     "Found an Option discriminant that wasn't 0 or 1"),
    (cat_with_edge(bytes.fromhex("0D 00 00 00")), ValueError,
     "Deserialization failed: the data is not a valid state"),
    # counts far beyond the bytes: refused, not reserved
    (varint(2**62) + b"\x01k", ValueError, "Hit the end of buffer, expected more data"),
    (b"\x01\x01k\x01w" + varint(2**40), ValueError, "Hit the end of buffer, expected more data"),
    (b"\x01\x01k\x01w\x00" + varint(2**35) + b"\x00", ValueError, "Hit the end of buffer, expected more data"),
])
def test_setstate_failures_keep_the_lexicon(state, exc, text):
    lex = lexicon_of(CAT)
    kind, message, notes = raised(lex.__setstate__, state)
    assert kind is exc
    if text is not None:
        assert message == text
    else:
        assert notes == ["while processing 'state'"]
    assert lex.__getstate__() == CAT_MAP_FORM


def test_edge_with_relation_code_12_is_accepted():
    lex = Lexicon()
    lex.__setstate__(cat_with_edge(bytes.fromhex("0C 01 78 00 00")))
    assert lex.related("cat", "anything") == ["x"]


# ------------------------------------------------------------------ files

def test_save_writes_version_3_and_load_reads_it(tmp_path):
    path = str(tmp_path / "lex.vnc")
    dog = {"word": "dog", "senses": [{"part_of_speech": "noun", "definition": "d"}],
           "edges": [{"relationship_type": "cognate", "target": "", "source_pos": ""}]}
    lex = lexicon_of(CAT, dog)
    assert lex.save(path) is None
    with open(path, "rb") as f:
        assert f.read(6) == b"VNC1\x03\x00"
    loaded = Lexicon.load(path)
    assert type(loaded) is Lexicon and len(loaded) == 2
    for word in ("cat", "dog"):
        expected = entry_view(lex, word)
        for sense in expected[1]:
            sense["definition"] = ""
        assert entry_view(loaded, word) == expected
    # the same contents give the same file, whatever the insertion order
    other = str(tmp_path / "other.vnc")
    lexicon_of(dict(dog, senses=[{"part_of_speech": "noun"}]), CAT).save(other)
    with open(path, "rb") as a, open(other, "rb") as b:
        assert a.read() == b.read()


def test_version_3_stores_entries_under_their_words(tmp_path):
    lex = Lexicon()
    lex.__setstate__(b"\x01\x03key" + CAT_MAP_FORM[5:])
    path = str(tmp_path / "lex.vnc")
    lex.save(path)
    loaded = Lexicon.load(path)
    assert "cat" in loaded and "key" not in loaded


def test_version_3_golden_form(tmp_path):
    path = tmp_path / "golden.vnc"
    path.write_bytes(container(3, zstd_frame(CAT_COMPACT_FORM)))
    lex = Lexicon.load(str(path))
    assert lex.get_senses("cat") == [{"part_of_speech": "noun", "sense_index": 0, "definition": "",
                                      "synonyms": ["feline"], "antonyms": [], "hypernyms": [], "hyponyms": []}]
    assert lex.__getstate__() == CAT_MAP_FORM.replace(b"\x0csmall feline", b"\x00")
    # the same lexicon saved by us reads back the same
    Lexicon.load(str(path)).save(str(path))
    assert Lexicon.load(str(path)).__getstate__() == lex.__getstate__()
    path.write_bytes(container(3, zstd_frame(b"\x00\x00")))
    assert len(Lexicon.load(str(path))) == 0


def test_versions_1_and_2_carry_the_map_form(tmp_path):
    path = tmp_path / "lex.vnc"
    lex = lexicon_of(CAT)
    for payload in (container(1, CAT_MAP_FORM + b"ignored"), container(2, zstd_frame(CAT_MAP_FORM))):
        path.write_bytes(payload)
        assert Lexicon.load(str(path)).__getstate__() == lex.__getstate__()


def compact(pool, entries):
    out = varint(len(pool)) + b"".join(varint(len(s)) + s for s in pool)
    return out + varint(len(entries)) + b"".join(entries)


EMPTY_LISTS = b"\x00" * 7


def plain_entry(word_id, synonyms=()):
    return varint(word_id) + b"\x00\x00" + varint(len(synonyms)) + bytes(synonyms) + b"\x00" * 6


def test_version_3_words_may_be_unsorted_or_repeated(tmp_path):
    path = tmp_path / "lex.vnc"
    pool = [b"zebra", b"apple", b"one", b"two"]
    path.write_bytes(container(3, zstd_frame(compact(pool, [
        plain_entry(0, [2]), plain_entry(1), plain_entry(0, [3])]) + b"tail")))
    lex = Lexicon.load(str(path))
    assert len(lex) == 2 and lex.synonyms("zebra") == ["two"] and "apple" in lex


@pytest.mark.parametrize("payload, text", [
    (compact([b"a", b"b", b"c"], [plain_entry(3)]), "string pool index 3 out of bounds (len=3)"),
    (compact([b"a"], [plain_entry(0, [0, 7])]), "string pool index 7 out of bounds (len=1)"),
    (compact([b"a"], [plain_entry(0, [5]), plain_entry(9)]), "string pool index 5 out of bounds (len=1)"),
    # a malformed byte anywhere is reported before any id out of range
    (compact([b"a"], [plain_entry(5)])[:-1], "Hit the end of buffer, expected more data"),
    # an edge with relation code 13, and one whose option byte is 2
    (compact([b"a"], [b"\x00\x00\x01\x0d\x00\x00\x00" + EMPTY_LISTS]),
     "Deserialization failed: the data is not a valid state"),
    (compact([b"a"], [b"\x00\x00\x01\x04\x00\x02\x00" + EMPTY_LISTS]),
     "Found an Option discriminant that wasn't 0 or 1"),
    # counts far beyond the bytes are refused in bounded memory
    (varint(2**32 - 1) + b"\x01a", "Hit the end of buffer, expected more data"),
    (b"\x01\x01a" + varint(2**60) + b"\x00", "Hit the end of buffer, expected more data"),
    (b"\x01\x01a\x01\x00" + varint(2**40), "Hit the end of buffer, expected more data"),
    (b"\x01\x01a\x01\x00\x00" + varint(2**40), "Hit the end of buffer, expected more data"),
    (b"\x01\x01a\x01\x00\x00\x00" + varint(2**33) + b"\x00", "Hit the end of buffer, expected more data"),
    (b"\x01\x01a\x01" + varint(2**32) + b"\x00", None),
])
def test_hostile_version_3_payloads(tmp_path, payload, text):
    path = tmp_path / "lex.vnc"
    path.write_bytes(container(3, zstd_frame(payload)))
    kind, message, _ = raised(Lexicon.load, str(path))
    assert kind is ValueError
    if text is not None:
        assert message == text


def test_file_errors(tmp_path, monkeypatch):
    p = str(tmp_path / "f.vnc")

    def load_text(data):
        with open(p, "wb") as f:
            f.write(data)
        kind, message, _ = raised(Lexicon.load, p)
        assert kind is ValueError
        return message

    assert load_text(b"VNC1\x01\x00") == "Hit the end of buffer, expected more data"
    assert load_text(b"VNC1\x04\x00" + CAT_MAP_FORM) == f"{p}: unsupported VNC format version 4 for Lexicon"
    assert load_text(b"VNC1\x00\x00") == f"{p}: unsupported VNC format version 0 for Lexicon"
    assert load_text(b"VNC") == f"{p}: file too short to contain VNC header (3 bytes)"
    assert load_text(b"VNC2\x01\x00\x00").startswith(f"{p}: missing VNC magic header")
    assert load_text(container(2, zstd_frame(CAT_MAP_FORM)[:-4])).startswith("zstd decode: ")
    assert load_text(container(3, b"not zstd")).startswith("zstd decode: ")
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(len(CAT_MAP_FORM) - 1))
    assert load_text(container(2, zstd_frame(CAT_MAP_FORM))) == (
        f"{p}: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of 54 bytes")
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(len(CAT_MAP_FORM)))
    assert len(Lexicon.load(p)) == 1
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "0")
    assert load_text(b"VNC1") == f"{p}: file size 4 bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 0 bytes"
    assert load_text(b"") == f"{p}: file too short to contain VNC header (0 bytes)"
    monkeypatch.delenv("VESK_NLP_MAX_LOAD_BYTES")

    missing = str(tmp_path / "missing.vnc")
    kind, message, _ = raised(Lexicon.load, missing)
    assert kind is ValueError and message.startswith(f"could not stat {missing}: No such file or directory")
    kind, message, _ = raised(Lexicon.load, str(tmp_path))
    assert kind is ValueError and message.startswith("Is a directory") and str(tmp_path) not in message
    assert raised(Lexicon.load, p + "\0x")[0] is ValueError
    for call in (lambda: Lexicon.load(tmp_path / "f.vnc"), lambda: Lexicon().save(b"x")):
        kind, _, notes = raised(call)
        assert kind is TypeError and notes == ["while processing 'path'"]


def test_failed_save_keeps_the_old_file_and_leaves_nothing(tmp_path):
    lex = lexicon_of(CAT)
    kind, message, _ = raised(lex.save, str(tmp_path / "missing" / "x.vnc"))
    assert kind is OSError and "missing" not in message
    target = tmp_path / "target"
    target.mkdir()
    (target / "inside").write_bytes(b"kept")
    assert raised(lex.save, str(target))[0] is OSError
    assert sorted(os.listdir(tmp_path)) == ["target"] and (target / "inside").read_bytes() == b"kept"
    assert raised(lex.save, str(tmp_path / "a\0b"))[0] is OSError
    assert sorted(os.listdir(tmp_path)) == ["target"]


def test_save_holds_a_shared_borrow():
    lex = Lexicon.default_embedded()
    path = "/dev/null"
    text = borrow_conflict(lambda: lex.save(path), lambda: lex.add_entry({"word": "x"}),
                           beside=lambda: "dog" in lex)
    assert text == "Already borrowed"
    assert borrow_conflict(lambda: lex.save(path), lambda: lex.__setstate__(b"\x00")) == "Already borrowed"


# ------------------------------------------------------------------ embedded

def test_default_lexicon_holds_wordnet():
    lex = Lexicon.default_embedded()
    assert len(lex) == 147_306
    assert "canine" in lex.hypernyms("dog") and "puppy" in lex.hyponyms("dog")
    assert lex.related("dog", "hypernym", "noun", 0) == ["canine", "canid", "domestic animal",
                                                         "domesticated animal"]
    assert "bad" in lex.antonyms("good") and "went" in lex.inflections("go")
    assert "car" in lex.synonyms("automobile") and "hot dog" in lex.collocations("dog")
    assert lex.related("quickly", "derivation_adjective", "adverb", 0) == ["quick"]
    senses = lex.get_senses("bank")
    assert senses[0]["part_of_speech"] == "noun" and [s["sense_index"] for s in senses][:3] == [0, 1, 2]
    assert all(s["definition"] == "" for w in ("bank", "run", "good") for s in lex.get_senses(w))
    fst = lex.to_fst_set(include_inflections=False)
    assert len(fst) == len(lex)  # the headwords are lower-case and distinct


def test_default_lexicon_is_decoded_anew_on_every_call(tmp_path, monkeypatch):
    a = Lexicon.default_embedded()
    b = Lexicon.default_embedded()
    assert a is not b and len(a) == len(b)
    # equal: the version 3 form depends only on the contents
    a.save(str(tmp_path / "a.vnc"))
    b.save(str(tmp_path / "b.vnc"))
    assert (tmp_path / "a.vnc").read_bytes() == (tmp_path / "b.vnc").read_bytes()
    a.add_entry({"word": "dog"})
    assert a.hypernyms("dog") == [] and "canine" in b.hypernyms("dog")
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(EMBEDDED_COMPACT_SIZE - 1))
    assert raised(Lexicon.default_embedded) == (
        ValueError, "<embedded Wordnest>: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES limit of "
        f"{EMBEDDED_COMPACT_SIZE - 1} bytes", [])
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(EMBEDDED_COMPACT_SIZE))
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "0")
    assert len(Lexicon.default_embedded()) == 147_306
