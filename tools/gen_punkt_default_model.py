"""Writes data/punkt_default.npkt.gz, the default Punkt sentence model embedded in the module.

The model is learned by the module's own trainer (`PunktTrainer`): first the
project's list of common English abbreviations, data/punkt_abbreviations_en.json,
is loaded as provided entries, then one training call runs over the
public-domain English prose of `corpus.sentence_training_texts()` in
bench/corpus.py (the Jargon File, the Devil's Dictionary, the World English
Bible and Jane Austen's six novels, from Debian packages; see
data/punkt_default.md). The trained model is then pruned (`prune` below) and
written by the module's own writer.

Why prune: training keeps an orthographic entry and a statistics record for
every word type it saw, about 170,000 entries and 11 MB of JSON, and decoding
that took 65 to 80 ms, while most entries can never change a sentence break
or belong to types seen once or twice. The pruned model decodes in a fraction
of that (bench/bench_punkt.py); at the default balance it moved one sentence
end of about 87,000 in the training text and none in the other texts measured
(data/punkt_default.md gives the measurements; `main` prints them anew).

Needs the extension built and installed and the corpus packages
(`scripts/bootstrap --bench`); run it from the repository root:

    .venv/bin/python tools/gen_punkt_default_model.py

CI never runs it; the generated file is committed. Its entries are in hash
order, which differs from run to run, so two runs give different bytes for
the same model.
"""

from __future__ import annotations

import copy
import glob
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = "data/punkt_abbreviations_en.json"
OUT = "data/punkt_default.npkt.gz"
# Three works and six novels: a missing package would silently give another model.
SOURCES = 9

# Types seen fewer times than this in training (with and without a final
# period together) lose their orthographic entry and, unless a rule of
# `prune` keeps it, their statistics.
MIN_COUNT = 8
# ...except that the statistics of a type seen with a final period at least
# this often stay: they are the evidence that the type may be an abbreviation.
MIN_WITH_PERIOD = 2

# Orthographic flags (the case of a type's first letter where it was seen).
UPPER_INTERNAL = 4
LOWER_FLAGS = 16 | 32 | 64


def ortho_can_score(flags: int) -> bool:
    """Whether these flags can score otherwise than a type without an entry.

    The orthographic term is positive before a capitalised word only for a
    type seen in lower case and never capitalised inside a sentence, and
    negative before a lower-case word unless the type was seen in lower case
    at a sentence start and never capitalised; a missing entry counts as
    flags 0, which gets the negative term only. Flags without a lower-case
    flag, or with the upper-case-internal flag, therefore score exactly as no
    entry does."""
    return bool(flags & LOWER_FLAGS) and not flags & UPPER_INTERNAL


def can_be_decided_key(key: str) -> bool:
    """Whether `key` can be the type, without its final period, of a token the
    decision weighs. Such a type ends in "." only when the token's text ends
    in "..", an ellipsis, and ellipses are never decided; the type "." itself
    (the token ".") is the exception."""
    return len(key) < 2 or not key.endswith(".")


def weighs_as_starter(stats: dict) -> bool:
    """Whether the statistics give the next word a starter term: it counts only
    when the type began a sentence more than half as often as it occurred
    without a final period."""
    starts, without = stats["count_as_starter"], stats["count_without_period"]
    return starts > 0 and without > 0 and starts / without > 0.5


def prune(doc: dict, min_count: int = MIN_COUNT, min_with_period: int = MIN_WITH_PERIOD) -> dict:
    """A copy of the model document `doc` (the JSON form of `PunktParameters`)
    without the orthographic entries and statistics that cannot change a
    break decision, nor, for types seen fewer than `min_count` times, those
    that rarely do. With `min_count` and `min_with_period` 0 the result splits
    every text exactly as `doc` does. Abbreviations, collocations, sentence
    starters, totals and weights are kept as they are.

    What the decision reads, for a token t and the next token n: the
    orthographic flags and the statistics of t's type without its final
    period (the statistics only for an abbreviation-likeness term when that
    type is no known abbreviation, and for the collocation count with n's
    type), and the statistics of n's type for its starter term.

    Dropped whatever `min_count` is:
    - orthographic entries whose flags score as no entry (`ortho_can_score`);
    - orthographic entries and statistics under a type that no decided token
      has (`can_be_decided_key`); such statistics stay when they weigh as a
      starter;
    - collocation counts of 1: the collocation term of a count c is
      ln(c) / -10 times a weight, zero for c = 1, as for no count;
    - statistics of a known abbreviation that neither weigh as a starter nor
      hold a collocation count above 1.
    Dropped for rare types: orthographic entries of types seen fewer than
    `min_count` times, and their statistics, unless those weigh as a starter,
    hold a collocation count above 1, or the type was seen with a final
    period at least `min_with_period` times.
    """
    out = copy.deepcopy(doc)
    stats = out["token_stats"]
    abbreviations = out["abbrev_types"]

    def seen(key: str) -> int:
        s = stats.get(key)
        return s["count_with_period"] + s["count_without_period"] if s else 0

    out["ortho_context"] = {
        key: flags
        for key, flags in out["ortho_context"].items()
        if ortho_can_score(flags) and can_be_decided_key(key) and seen(key) >= min_count
    }
    kept = {}
    for key, s in stats.items():
        s["collocation_counts"] = {m: c for m, c in s["collocation_counts"].items() if c > 1}
        keep = weighs_as_starter(s) or bool(s["collocation_counts"])
        if not keep and can_be_decided_key(key) and key not in abbreviations:
            keep = s["count_with_period"] + s["count_without_period"] >= min_count or (
                s["count_with_period"] >= min_with_period
            )
        if keep:
            kept[key] = s
    out["token_stats"] = kept
    return out


def held_out_texts() -> list[str]:
    """English the model was not trained on: the licence texts and the
    packages' copyright files on this machine."""
    texts = []
    for path in sorted(glob.glob("/usr/share/common-licenses/*")) + sorted(glob.glob("/usr/share/doc/*/copyright")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="ignore") as f:
                texts.append(f.read())
    return texts


def report_moved_ends(name: str, before, after, texts: list[str]) -> None:
    """Prints, per balance, how many sentence ends the two tokenizers do not
    share, of those that `before` finds in `texts`."""
    counts = []
    for balance in (0.0, 0.25, 0.5, 0.75, 1.0):
        moved = found = 0
        for text in texts:
            a = {end for _, end in before.tokenize_spans(text, balance)}
            moved += len(a ^ {end for _, end in after.tokenize_spans(text, balance)})
            found += len(a)
        counts.append(f"{balance}: {moved} of {found:,}")
    print(f"sentence ends moved by pruning, {name}: " + "; ".join(counts))


def main() -> None:
    from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer, PunktTrainer

    sys.path.insert(0, os.path.join(ROOT, "bench"))
    import corpus

    os.chdir(ROOT)  # the provided entries' source is the list's relative path
    with open(LIST, encoding="utf-8") as f:
        abbreviations = json.load(f)
    if not all(isinstance(a, str) and a == a.lower() and not a.endswith(".") for a in abbreviations):
        raise SystemExit(f"{LIST}: entries must be lower-case types without their final period")
    texts = corpus.sentence_training_texts()
    if len(texts) != SOURCES:
        raise SystemExit(f"found {len(texts)} of {SOURCES} training texts: run scripts/bootstrap --bench")
    trainer = PunktTrainer()
    trainer.load_abbreviations_from_json(LIST)
    full = trainer.train("\n\n".join(texts), verbose=True)
    trained = json.loads(full.to_json())
    pruned = prune(trained)
    params = PunktParameters.from_json(json.dumps(pruned, ensure_ascii=False, separators=(",", ":")))
    params.save(OUT)
    for table in ("ortho_context", "token_stats"):
        print(f"{table}: {len(trained[table]):,} entries trained, {len(pruned[table]):,} kept")
    before, after = PunktTokenizer(full), PunktTokenizer(params)
    report_moved_ends("licence and copyright texts", before, after, held_out_texts())
    report_moved_ends("training texts", before, after, list(texts))
    text = params.to_json().encode()
    size = os.path.getsize(OUT)
    print(f"{OUT}: {params!r}, {len(text):,} bytes of JSON, {size:,} bytes compressed")


if __name__ == "__main__":
    main()
