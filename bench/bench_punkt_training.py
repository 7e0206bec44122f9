"""Punkt training against NLTK's Punkt trainer, and the sentence-boundary
quality of the default model.

- Training: `PunktTrainer.train` on the training corpus of the default model
  (about 11 MB of public-domain English prose, corpus.sentence_training_texts())
  against NLTK's `PunktTrainer.train` on the same text: at least 20x faster.
- Quality: precision, recall and F1 of the sentence boundaries found in the
  gold set (tests/data/punkt_gold_en.txt: 411 sentences, 335 boundaries) by
  the embedded default model, by ours trained here on that corpus with the
  project's abbreviation list (the recipe of tools/gen_punkt_default_model.py)
  and without it, and by NLTK's Punkt trained on the same corpus, alone and
  with the same abbreviation list added. Target: the default model at least
  0.97 and at least NLTK's.

NLTK aborts a regular-expression call that runs over 5 s by default; the
benchmark lifts that limit for NLTK alone.
"""

from __future__ import annotations

import json
import os
import sys
import time

import corpus
import harness

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ABBREVIATIONS = os.path.join(ROOT, "data", "punkt_abbreviations_en.json")
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))
import punkt_gold  # noqa: E402


def quality(name: str, spans_of) -> float:
    precision, recall, f1 = punkt_gold.f1(spans_of)
    print(f"{name:<58} precision {precision:.4f}   recall {recall:.4f}   F1 {f1:.4f}", flush=True)
    return f1


def main() -> None:
    import nltk.redos
    from nltk.tokenize.punkt import PunktSentenceTokenizer
    from nltk.tokenize.punkt import PunktTrainer as NltkTrainer

    from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer, PunktTrainer

    nltk.redos.DEFAULT_TIMEOUT = None
    texts = corpus.sentence_training_texts()
    text = "\n\n".join(texts)

    def ours(with_list: bool = True):
        trainer = PunktTrainer()
        if with_list:
            trainer.load_abbreviations_from_json(ABBREVIATIONS)
        return trainer.train(text)

    peer_trainer = NltkTrainer()

    harness.header(f"Training on {len(text.encode()) / 1e6:.1f} MB of English prose ({len(texts)} texts)")
    t_ours = harness.best_of(ours, repeat=3)
    t0 = time.perf_counter()
    peer_trainer.train(text, finalize=True)
    t_peer = time.perf_counter() - t0
    harness.report("PunktTrainer.train vs NLTK PunktTrainer.train", t_ours, t_peer, "nltk", ">= 20x")

    harness.header(f"Sentence boundaries of the gold set ({sum(len(e) for _, e in punkt_gold.documents())})")
    default = PunktTokenizer(PunktParameters.default_embedded())
    f1_default = quality("ours: embedded default model", default.tokenize_spans)
    quality("ours: trained here with the abbreviation list", PunktTokenizer(ours()).tokenize_spans)
    quality("ours: trained here without the list", PunktTokenizer(ours(False)).tokenize_spans)
    peer_params = peer_trainer.get_params()
    f1_peer = quality("NLTK Punkt trained on the same corpus",
                      lambda s: PunktSentenceTokenizer(peer_params).span_tokenize(s))
    with open(ABBREVIATIONS, encoding="utf-8") as f:
        peer_params.abbrev_types.update(json.load(f))
    quality("NLTK Punkt, same corpus, abbreviation list added",
            lambda s: PunktSentenceTokenizer(peer_params).span_tokenize(s))
    verdict = "met" if f1_default >= 0.97 and f1_default >= f1_peer else "MISSED"
    print(f"default model F1 {f1_default:.4f} (target >= 0.97 and >= NLTK's {f1_peer:.4f}): {verdict}")


if __name__ == "__main__":
    main()
