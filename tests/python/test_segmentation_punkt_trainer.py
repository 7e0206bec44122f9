"""PunktTrainer: one-shot and incremental training, supplied abbreviations,
the verbose report, and the results as independent PunktParameters."""

import json
import os
import subprocess
import sys

import pytest
from outcomes import borrow_conflict

from vesk_nlp_core import segmentation
from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer, PunktTrainer

ELLIPSIS = {"Learned": {"score": 10.0, "with_period": 10, "without_period": 1, "confidence": 1.0}}


def doc(params):
    return json.loads(params.to_json())


def provided(source, added_at=0):
    return {"Provided": {"source": source, "added_at": added_at}}


# Prose in which "abt." is always followed by a number or a lower-case word,
# so it is seen with its period only and learned as an abbreviation.
PROSE = " ".join(
    f"The parcel weighs abt. {n} kilos and costs abt. ten pounds. Nobody minds the weight. "
    f"Every box is checked twice before it leaves the store."
    for n in range(40)
)


# ------------------------------------------------------------------ the class


def test_class_surface():
    assert segmentation.__all__.index("PunktTrainer") == 2
    assert PunktTrainer.__module__ == "vesk_nlp_core._native.segmentation"
    assert PunktTrainer.__text_signature__ == "()"
    assert PunktTrainer.__doc__ == (
        "Punkt trainer: learn sentence boundary parameters from text.\n\n"
        "Example:\n"
        "    trainer = PunktTrainer()\n"
        '    trainer.add_abbreviations(["Dr.", "Mr.", "U.S."])\n'
        '    params = trainer.train("Training text here...")\n'
        "    tokenizer = PunktTokenizer(params)"
    )
    methods = {
        "train": ("($self, text, verbose=False)", "Train on text and return learned parameters."),
        "load_abbreviations_from_json": ("($self, path)", "Load abbreviations from a JSON file (list of strings)."),
        "add_abbreviations": ("($self, abbreviations)", "Add abbreviations directly (marked as provided/ground truth)."),
        "train_incremental": ("($self, text)", "Train incrementally on a chunk of text."),
        "finalize_training": ("($self, verbose=False)", "Finalize training after all chunks and return parameters."),
    }
    public = [name for name in vars(PunktTrainer) if not name.startswith("_")]
    assert public == list(methods)
    for name, (signature, prose) in methods.items():
        method = getattr(PunktTrainer, name)
        assert (method.__text_signature__, method.__doc__) == (signature, prose)
    with pytest.raises(TypeError):
        PunktTrainer(1)


def test_empty_text_and_new_trainer():
    # Counting adds "..." even when there is nothing to count.
    d = doc(PunktTrainer().train(""))
    assert d["abbrev_types"] == {"...": ELLIPSIS}
    assert (d["collocations"], d["sent_starters"], d["total_tokens"], d["total_period_tokens"]) == ([], [], 0, 0)
    # Finalising counts nothing, so it learns nothing, not even "...".
    t = PunktTrainer()
    t.add_abbreviations(["Dr."])
    assert doc(t.finalize_training())["abbrev_types"] == {"dr": provided("direct")}
    assert len(PunktTrainer().finalize_training()) == 0


# ------------------------------------------------------------------ supplied abbreviations


def test_add_abbreviations_are_provided_and_stay_so():
    t = PunktTrainer()
    assert t.add_abbreviations(["Dr.", "U.S.", "."]) is None
    d = doc(t.finalize_training())
    assert d["abbrev_types"] == {"dr": provided("direct"), "u.s": provided("direct"), "": provided("direct")}
    # Training on text in which dr. and u.s. would be learned keeps them provided.
    text = "I met Dr. Smith in the U.S. last year. " * 50
    d = doc(t.train(text))
    for key in ("dr", "u.s", ""):
        assert d["abbrev_types"][key] == provided("direct")
    # A later addition is stamped with the token total at that moment, and
    # replaces a learned entry.
    assert "abt" not in d["abbrev_types"]
    learned = doc(t.train(PROSE))["abbrev_types"]["abt"]
    assert "Learned" in learned
    t.add_abbreviations(("ABT.", "Mr"))
    d = doc(t.finalize_training())
    assert d["total_tokens"] == 50 * 9 + len(PROSE.split())
    assert d["abbrev_types"]["abt"] == provided("direct", d["total_tokens"])
    assert d["abbrev_types"]["mr"] == provided("direct", d["total_tokens"])


def test_provided_abbreviations_steer_the_first_pass():
    # Seen once, "Dr." followed by a capitalised word breaks; provided, it does
    # not, so "Smith" does not start a sentence and the pair becomes a
    # collocation candidate.
    text = "We met Dr. Smith at noon."
    plain = doc(PunktTrainer().train(text))
    t = PunktTrainer()
    t.add_abbreviations(["dr"])
    steered = doc(t.train(text))
    assert plain["token_stats"]["smith"]["count_as_starter"] == 1
    assert steered["token_stats"]["smith"]["count_as_starter"] == 0
    assert plain["ortho_context"]["smith"] == 2  # upper case, initial
    assert steered["ortho_context"]["smith"] == 4  # upper case, internal


def test_add_abbreviations_argument_errors():
    t = PunktTrainer()
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`") as e:
        t.add_abbreviations("Dr.")
    assert "while processing 'abbreviations'" in e.value.__notes__[0]
    with pytest.raises(TypeError):
        t.add_abbreviations(["Dr.", 3])
    assert len(t.finalize_training()) == 0


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
    return str(path)


def test_load_abbreviations_from_json(tmp_path):
    path = write(tmp_path, "abbr.json", ' [ "Mr." ,\n "mr", "E.G."] \n')
    t = PunktTrainer()
    assert t.load_abbreviations_from_json(path) == 3  # duplicates counted
    d = doc(t.finalize_training())
    assert d["abbrev_types"] == {"mr": provided(path), "e.g": provided(path)}
    # The source is the path exactly as given.
    t2 = PunktTrainer()
    t2.load_abbreviations_from_json(path.replace("/abbr.json", "/./abbr.json"))
    assert "/./abbr.json" in doc(t2.finalize_training())["abbrev_types"]["mr"]["Provided"]["source"]
    assert PunktTrainer().load_abbreviations_from_json(write(tmp_path, "empty.json", "[]")) == 0


LOADER_ERRORS = [
    ("object", '{"a": 1}', "invalid type: map, expected a sequence at line 1 column 1"),
    ("number", "12", "invalid type: integer `12`, expected a sequence at line 1 column 2"),
    ("string", '"Dr."', 'invalid type: string "Dr.", expected a sequence at line 1 column 5'),
    ("integer element", '["Dr.", 1]', "invalid type: integer `1`, expected a string at line 1 column 9"),
    ("null element", '["Dr.", null]', "invalid type: null, expected a string at line 1 column 12"),
    ("nested list", '[["Dr."]]', "invalid type: sequence, expected a string at line 1 column 2"),
    ("empty file", "", "EOF while parsing a value at line 1 column 0"),
    ("unclosed", '["Dr."', "EOF while parsing a list at line 1 column 6"),
    ("trailing comma", '["Dr.",]', "trailing comma at line 1 column 8"),
    ("two documents", '["Dr."] ["Mr."]', "trailing characters at line 1 column 9"),
    ("not UTF-8", b'["Dr\xff."]', "stream did not contain valid UTF-8"),
]


@pytest.mark.parametrize("name,data,message", LOADER_ERRORS, ids=[c[0] for c in LOADER_ERRORS])
def test_load_abbreviations_errors_add_nothing(tmp_path, name, data, message):
    t = PunktTrainer()
    t.add_abbreviations(["prof"])
    with pytest.raises(OSError) as e:
        t.load_abbreviations_from_json(write(tmp_path, "bad.json", data))
    assert type(e.value) is OSError and str(e.value) == message
    assert doc(t.finalize_training())["abbrev_types"] == {"prof": provided("direct")}


def test_load_abbreviations_file_errors(tmp_path):
    t = PunktTrainer()
    missing = str(tmp_path / "missing.json")
    with pytest.raises(OSError) as e:
        t.load_abbreviations_from_json(missing)
    assert type(e.value) is OSError and str(e.value) == "No such file or directory (os error 2)"
    with pytest.raises(OSError, match="^file name contained an unexpected NUL byte$"):
        t.load_abbreviations_from_json(str(tmp_path) + "/a\0b.json")
    with pytest.raises(TypeError) as e:
        t.load_abbreviations_from_json(b"abbr.json")
    assert "while processing 'path'" in e.value.__notes__[0]
    assert len(t.finalize_training()) == 0


def test_load_abbreviations_size_limit(tmp_path, monkeypatch):
    # An abbreviation list is capped like every other file the module loads.
    path = write(tmp_path, "abbr.json", '["Dr.", "Mr."]')
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "13")
    t = PunktTrainer()
    with pytest.raises(OSError) as e:
        t.load_abbreviations_from_json(path)
    assert str(e.value) == f"{path}: file size 14 bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 13 bytes"
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "14")
    assert t.load_abbreviations_from_json(path) == 2


# ------------------------------------------------------------------ training


def test_train_learns_abbreviations_and_splits_with_them():
    params = PunktTrainer().train(PROSE)
    d = doc(params)
    abt = d["abbrev_types"]["abt"]["Learned"]
    assert (abt["with_period"], abt["without_period"]) == (80, 0)
    assert abt["confidence"] == 1.0  # seen 80 times, always with its period, score over 10
    assert d["total_tokens"] == len(PROSE.split())
    assert d["total_period_tokens"] == sum(w.endswith(".") for w in PROSE.split())
    # Long all-lower-case words are never taken for abbreviations.
    assert "kilos" not in d["abbrev_types"] and "store" not in d["abbrev_types"]
    # Before a digit every term of the decision is 0 without a model, which
    # breaks; the learned abbreviation weighs against it.
    text = "It weighs abt. 3 kilos."
    assert PunktTokenizer().tokenize(text) == ["It weighs abt.", "3 kilos."]
    assert PunktTokenizer(params).tokenize(text) == [text]


def test_training_twice_doubles_the_counts():
    t = PunktTrainer()
    first = doc(t.train(PROSE))
    second = doc(t.train(PROSE))
    assert second["total_tokens"] == 2 * first["total_tokens"]
    assert second["total_period_tokens"] == 2 * first["total_period_tokens"]
    assert second["token_stats"].keys() == first["token_stats"].keys()
    for key, stats in first["token_stats"].items():
        again = second["token_stats"][key]
        assert again["count_with_period"] == 2 * stats["count_with_period"]
        assert again["count_without_period"] == 2 * stats["count_without_period"]
        assert again["collocation_counts"] == {k: 2 * v for k, v in stats["collocation_counts"].items()}
    assert first["abbrev_types"].keys() <= second["abbrev_types"].keys()
    assert set(map(tuple, first["collocations"])) <= set(map(tuple, second["collocations"]))
    assert set(first["sent_starters"]) <= set(second["sent_starters"])


def test_results_are_independent_copies():
    t = PunktTrainer()
    first = t.train("Nothing to see here.")
    before = first.to_json()
    t.add_abbreviations(["Dr."])
    t.train(PROSE)
    assert first.to_json() == before
    assert "dr" not in first.abbreviations
    assert type(first) is PunktParameters


def test_orthographic_context_of_a_trained_model():
    # Only the four flags the trainer knows: upper/lower, initial/internal.
    d = doc(PunktTrainer().train(PROSE + "\n\nthe end. And so on."))
    flags = set(d["ortho_context"].values())
    assert flags and all(f & ~(2 | 4 | 16 | 32) == 0 and f != 0 for f in flags)
    # The first "The" starts the text's paragraph, so the word after it is still
    # at an initial position; later ones follow "The" after a break.
    assert d["ortho_context"]["parcel"] == 16 | 32


def test_incremental_training_and_finalisation():
    chunks = [PROSE[: len(PROSE) // 2], PROSE[len(PROSE) // 2 :]]
    t = PunktTrainer()
    for chunk in chunks:
        assert t.train_incremental(chunk) is None
    # Finalising takes the counts of both chunks.
    assert doc(t.finalize_training())["total_tokens"] == len(PROSE.split())
    inc = doc(t.finalize_training())
    # Abbreviations come from the counts alone, which both modes take alike.
    one_shot = doc(PunktTrainer().train(chunks[0] + " " + chunks[1]))
    assert inc["abbrev_types"]["abt"] == one_shot["abbrev_types"]["abt"]
    assert inc["token_stats"].keys() == one_shot["token_stats"].keys()
    # Both modes count the same tokens and the same periods.
    assert (inc["total_tokens"], inc["total_period_tokens"]) == (one_shot["total_tokens"], one_shot["total_period_tokens"])


def test_one_shot_sentence_starters():
    # Sentences apart by blank lines all break in the first pass: 400 breaks
    # among 6,000 tokens, so n / breaks = 15. One-shot training counts the word
    # after each break. "Meanwhile" follows 10 breaks and occurs nowhere else:
    # its log-likelihood, about 54, passes 25. "River" also follows 10 breaks
    # but occurs 400 more times inside sentences: 410 / 10 is not below 15.
    # "Seldom" follows one break: about 5.4, far below 25.
    sentences = []
    for i in range(400):
        first = {0: "Meanwhile", 1: "River"}.get(i % 40, "The")
        sentences.append(f"{'Seldom' if i == 2 else first} quiet river runs past the old mill and the farm every day without fail.")
    d = doc(PunktTrainer().train("\n\n".join(sentences)))
    assert d["total_tokens"] == 6000
    starters = set(d["sent_starters"])
    assert "meanwhile" in starters
    assert "river" not in starters and "seldom" not in starters


def test_incremental_sentence_starters():
    # Incremental counting takes every paragraph-initial word as a starter
    # candidate. Over two chunks, "Meanwhile" opens 10 paragraphs among 12,800
    # tokens and appears nowhere else: with p = 10/12,800 its score
    # 1.5 * 2 * (10 ln 0.01 + 10 ln 0.99 - 10 ln p - 10 ln(1 - p)) is about
    # 76 > 25. "1999" opens as many paragraphs with the same counts but is a
    # number, and "--" holds no letter: both are filtered out.
    paragraphs = []
    for i in range(400):
        first = {0: "Meanwhile", 1: "1999", 2: "--"}.get(i % 80, "The")
        paragraphs.append(f"{first} quiet river runs past the old mill and the farm every day without fail, done.")
    text = "\n\n".join(paragraphs)
    assert len(text.split()) == 400 * 16
    t = PunktTrainer()
    t.train_incremental(text)
    t.train_incremental(text)
    d = doc(t.finalize_training())
    assert "meanwhile" in d["sent_starters"]
    assert "##number##" not in d["sent_starters"] and "--" not in d["sent_starters"]
    # One-shot training counts the words after breaks instead, and "done."
    # before a blank line always breaks: every paragraph-initial word follows.
    one_shot = PunktTrainer()
    one_shot.train(text)
    assert one_shot.train(text).num_sent_starters == len(doc(one_shot.train(text))["sent_starters"])


# ------------------------------------------------------------------ verbose report


def test_verbose_report_goes_to_the_process_stderr(tmp_path):
    # sys.stderr is replaced: the report is written to file descriptor 2 itself.
    code = (
        "import io, sys\n"
        "from vesk_nlp_core.segmentation import PunktTrainer\n"
        "t = PunktTrainer()\n"
        "sys.stderr = io.StringIO()\n"
        "t.add_abbreviations(['Dr.'])\n"
        "t.train('a\\u00e9\\u00e9', verbose=True)\n"
        "t.train('quiet', verbose=False)\n"
        "t.train_incremental('More text here.')\n"
        "t.finalize_training(verbose=True)\n"
        "t.finalize_training()\n"
        "assert sys.stderr.getvalue() == ''\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True, cwd=tmp_path)
    assert out.stdout == ""
    assert out.stderr.splitlines() == [
        "Starting training on 3 characters...",  # 3 characters, 5 bytes
        "Found 1 tokens",
        "Training complete!",
        "  Abbreviations: 2",
        "  Collocations: 0",
        "  Sentence starters: 0",
        "Training complete!",
        "  Abbreviations: 2",
        "  Collocations: 0",
        "  Sentence starters: 0",
    ]


def test_verbose_argument_is_strict_bool():
    t = PunktTrainer()
    for call in (lambda: t.train("x", verbose=1), lambda: t.finalize_training(verbose="yes")):
        with pytest.raises(TypeError) as e:
            call()
        assert "while processing 'verbose'" in e.value.__notes__[0]
    with pytest.raises(TypeError) as e:
        t.train(None)
    assert "while processing 'text'" in e.value.__notes__[0]


# ------------------------------------------------------------------ borrowing and hostile input


def test_calls_during_training_fail_at_once():
    t = PunktTrainer()
    text = PROSE * 1000  # long enough to be caught in the middle
    assert borrow_conflict(lambda: t.train(text), lambda: t.add_abbreviations(["x"])) == "Already borrowed"


def test_hostile_training_text():
    # Many distinct types and one very long token: trained without trouble,
    # each type counted once.
    words = [f"w{i}x." for i in range(50_000)]
    long_token = "a" * 1_000_000 + "."
    d = doc(PunktTrainer().train(" ".join(words) + " " + long_token))
    assert d["total_tokens"] == 50_001
    assert len(d["token_stats"]) == 50_001
    assert d["token_stats"]["a" * 1_000_000]["count_with_period"] == 1
