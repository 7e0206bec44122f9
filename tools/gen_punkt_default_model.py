"""Writes data/punkt_default.npkt.gz, the default Punkt sentence model embedded in the module.

The model is learned by the module's own trainer (`PunktTrainer`): first the
project's list of common English abbreviations, data/punkt_abbreviations_en.json,
is loaded as provided entries, then one training call runs over the
public-domain English prose of `corpus.sentence_training_texts()` in
bench/corpus.py (the Jargon File, the Devil's Dictionary, the World English
Bible and Jane Austen's six novels, from Debian packages; see
data/punkt_default.md). The file is written by the module's own writer.

Needs the extension built and installed and the corpus packages
(`scripts/bootstrap --bench`); run it from the repository root:

    .venv/bin/python tools/gen_punkt_default_model.py

CI never runs it; the generated file is committed. Its entries are in hash
order, which differs from run to run, so two runs give different bytes for
the same model.
"""

from __future__ import annotations

import json
import os
import sys

from vesk_nlp_core.segmentation import PunktTrainer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = "data/punkt_abbreviations_en.json"
OUT = "data/punkt_default.npkt.gz"
# Three works and six novels: a missing package would silently give another model.
SOURCES = 9

sys.path.insert(0, os.path.join(ROOT, "bench"))
import corpus  # noqa: E402


def main() -> None:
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
    params = trainer.train("\n\n".join(texts), verbose=True)
    params.save(OUT)
    size = os.path.getsize(OUT)
    print(f"{OUT}: {params!r}, {len(params.to_json()):,} bytes of JSON, {size:,} bytes compressed")


if __name__ == "__main__":
    main()
