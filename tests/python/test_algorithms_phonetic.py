"""Submodule algorithms: this system's Soundex and Metaphone codes and their
positional similarities."""
import pytest

from vesk_nlp_core._native import algorithms as A

SOUNDEX = [
    ("Robert", "R163"), ("Rupert", "R163"), ("Rubin", "R150"), ("Tymczak", "T522"),
    ("Pfister", "P236"),      # f repeats the digit of P
    ("Honeyman", "H555"),
    ("Ashcraft", "A226"),     # H separates equal digits like a vowel
    ("Lee", "L000"), ("A", "A000"), ("Lukasiewicz", "L222"),
    ("Müller", "M460"),       # ü dropped
    ("José", "J200"), ("Van Damme", "V535"),
    ("", "0000"), ("123", "0000"), ("éü ß", "0000"),
    ("  robert", "R163"),     # the first ASCII letter starts the code
    ("bbbbbb", "B000"), ("bab", "B100"),
]


@pytest.mark.parametrize("text,code", SOUNDEX)
def test_soundex_codes(text, code):
    assert A.soundex_encode(text) == code


METAPHONE = [
    ("Knight", "NT"), ("Wright", "RT"), ("Gnome", "NM"), ("Xavier", "SFR"), ("X", "S"), ("Philip", "FLP"),
    ("Thumb", "0M"), ("Thompson", "0MPSN"), ("Box", "BKS"), ("Maxxx", "MKS"), ("Accent", "AKSNT"),
    ("Back", "BK"), ("Nation", "NXN"), ("Cia", "X"), ("Sign", "SN"), ("Agnes", "ANS"), ("Ghost", "KHST"),
    ("Judge", "JJJ"), ("Schmidt", "SKMTT"),
    ("Supercalifragilistic", "SPRKLF"),  # stops growing at 6
    ("BDFLMX", "BTFLMKS"),               # X after the sixth test adds two: 7
    ("", ""), ("1234", ""), ("H", ""), ("W", ""), ("Y", ""), ("G", "K"), ("C", "K"), ("A", "A"),
    ("Hugh", "HK"), ("Church", "KHRK"), ("Science", "SSNS"), ("Edge", "EJJ"), ("Laugh", "LK"),
    ("White", "HT"), ("Aero", "R"),
]


@pytest.mark.parametrize("text,code", METAPHONE)
def test_metaphone_codes(text, code):
    assert A.metaphone_encode(text) == code


@pytest.mark.parametrize("encode", [A.soundex_encode, A.metaphone_encode])
def test_case_and_non_letters_never_matter(encode):
    assert encode("o'brien") == encode("O BRIEN") == encode("OBrien") == encode("o-b·rien 42")
    # A letter beyond ASCII is dropped, so its neighbours meet.
    assert encode("Bäcker") == encode("Bcker")


def result(s):
    return {"distance": 1.0 - s, "normalized": 1.0 - s, "similarity": s}


SIMILARITIES = [
    (A.soundex_distance, "Robert", "Rupert", 1.0),
    (A.soundex_distance, "Robert", "Rubin", 0.5),
    (A.soundex_distance, "123", "", 1.0),     # both "0000"
    (A.soundex_distance, "Lee", "Tymczak", 0.0),
    (A.soundex_distance, "Lee", "Lukasiewicz", 0.25),
    (A.metaphone_distance, "Knight", "Night", 1.0),
    (A.metaphone_distance, "Thompson", "Thomson", 0.4),
    (A.metaphone_distance, "1234", "5678", 1.0),
    (A.metaphone_distance, "1234", "abc", 0.0),
    (A.metaphone_distance, "Box", "Bo", 1 / 3),
]


@pytest.mark.parametrize("fn,a,b,expected", SIMILARITIES)
def test_code_similarities(fn, a, b, expected):
    assert fn(a, b) == result(expected)
    assert fn(b, a) == result(expected)
