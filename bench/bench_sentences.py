"""Sentence splitting against NLTK's Punkt tokenizer and pysbd.

- 50 MB of real English prose split into sentence spans on one thread:
  `PunktTokenizer.tokenize_spans` against NLTK's `span_tokenize` (both give
  offsets that slice the text): at least 25x faster;
- the same text split into sentence strings on one thread: `tokenize`
  against NLTK's `tokenize`: at least 30x faster;
- the same text as 1,000 documents, `tokenize_batch` on 4 cores against
  NLTK's `tokenize` of each document: at least 50x faster;
- `tokenize_batch` on 2 and on 4 cores against the sequential path (the same
  call on 1 core): at least 1.6x and 3x;
- pysbd (rule-based, much slower) on 100 KB of the same text, for scale.

Both tokenizers use the same model: NLTK's Punkt trainer learns it from the
distinct prose (corpus.prose()), and its abbreviations, collocations, sentence
starters and orthographic contexts are handed to ours as a model JSON text.
The 50 MB text repeats that prose. NLTK aborts a regular-expression call that
runs over 5 s by default; the benchmark lifts that limit for NLTK alone.

Core counts are fixed by running each batch measurement in a child process
whose CPU affinity allows only that many cores (the worker pool sizes itself
from the affinity it starts with).
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time

import corpus
import harness

TEXT_BYTES = 50_000_000
DOCUMENTS = 1_000
PYSBD_BYTES = 100_000


def base_text() -> str:
    return "\n\n".join(corpus.prose())


def big_text(base: str) -> str:
    copies = TEXT_BYTES // len(base.encode("utf-8")) + 1
    text = "\n\n".join([base] * copies)
    return text.encode("utf-8")[:TEXT_BYTES].decode("utf-8", errors="ignore")


def documents(text: str) -> list[str]:
    """The text cut into DOCUMENTS pieces of about equal size, at line ends."""
    size = len(text) // DOCUMENTS
    docs, start = [], 0
    for i in range(DOCUMENTS):
        if i == DOCUMENTS - 1:
            docs.append(text[start:])
            break
        end = text.find("\n", start + size)
        end = len(text) if end < 0 else end + 1
        docs.append(text[start:end])
        start = end
    return docs


def nltk_tokenizer(base: str):
    import nltk.redos
    from nltk.tokenize.punkt import PunktSentenceTokenizer, PunktTrainer

    nltk.redos.DEFAULT_TIMEOUT = None
    trainer = PunktTrainer()
    trainer.train(base, finalize=True)
    params = trainer.get_params()
    return PunktSentenceTokenizer(params), params


def model_json(params) -> str:
    """NLTK's learned parameters as our model JSON (abbreviations as provided entries)."""
    return json.dumps({
        "abbrev_types": {a: {"Provided": {"source": "nltk-trained", "added_at": 0}} for a in params.abbrev_types},
        "collocations": [list(pair) for pair in params.collocations],
        "sent_starters": sorted(params.sent_starters),
        "ortho_context": dict(params.ortho_context),
        "token_stats": {},
        "total_period_tokens": 0,
        "total_tokens": 0,
    })


def time_batch_child(cores: int, model_path: str, rounds: int) -> float:
    """Best time of tokenize_batch over the documents, in a child limited to `cores` CPUs."""
    out = subprocess.check_output(
        [sys.executable, os.path.abspath(__file__), "--batch-child", str(cores), model_path, str(rounds)],
        cwd=os.path.dirname(os.path.abspath(__file__)))
    return float(out.decode().strip().splitlines()[-1])


def batch_child(cores: int, model_path: str, rounds: int) -> None:
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, allowed[:cores])
    from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer

    with open(model_path, encoding="utf-8") as f:
        tok = PunktTokenizer(PunktParameters.from_json(f.read()))
    docs = documents(big_text(base_text()))
    print(harness.best_of(lambda: tok.tokenize_batch(docs), repeat=rounds))


def main() -> None:
    import tempfile

    from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer

    base = base_text()
    text = big_text(base)
    t0 = time.perf_counter()
    peer, params = nltk_tokenizer(base)
    print(f"NLTK Punkt trained on {len(base.encode()) / 1e6:.1f} MB in {time.perf_counter() - t0:.1f} s")
    model = model_json(params)
    ours = PunktTokenizer(PunktParameters.from_json(model))

    harness.header(f"Sentence spans of {len(text.encode()) / 1e6:.0f} MB of English prose, one thread")
    spans = ours.tokenize_spans(text)
    peer_spans = list(peer.span_tokenize(text))
    print(f"sentences: ours {len(spans):,}, NLTK {len(peer_spans):,}; "
          f"identical spans {len(set(spans) & set(peer_spans)):,}")
    t_ours = harness.best_of(lambda: ours.tokenize_spans(text), repeat=5)
    t_peer = harness.best_of(lambda: list(peer.span_tokenize(text)), repeat=1)
    harness.report("tokenize_spans vs NLTK span_tokenize", t_ours, t_peer, "nltk", ">= 25x")
    t_ours = harness.best_of(lambda: ours.tokenize(text), repeat=5)
    t_peer_strings = harness.best_of(lambda: peer.tokenize(text), repeat=1)
    harness.report("tokenize vs NLTK tokenize", t_ours, t_peer_strings, "nltk", ">= 30x")
    t_count = harness.best_of(lambda: ours.count_sentences(text), repeat=5)
    harness.report("count_sentences vs NLTK span_tokenize", t_count, t_peer, "nltk")

    import pysbd

    small = text.encode("utf-8")[:PYSBD_BYTES].decode("utf-8", errors="ignore")
    seg = pysbd.Segmenter(language="en", clean=False)
    harness.compare(f"tokenize vs pysbd segment ({PYSBD_BYTES // 1000} KB)", lambda: ours.tokenize(small),
                    lambda: seg.segment(small), "pysbd", repeat=1)

    docs = documents(text)
    harness.header(f"tokenize_batch over {len(docs):,} documents")
    t_nltk_docs = harness.best_of(lambda: [peer.tokenize(d) for d in docs], repeat=1)
    with tempfile.TemporaryDirectory() as tmp:
        model_path = os.path.join(tmp, "model.json")
        with open(model_path, "w", encoding="utf-8") as f:
            f.write(model)
        available = len(os.sched_getaffinity(0))
        counts = [c for c in (1, 2, 4) if c <= available]
        times = {c: float("inf") for c in counts}
        # In turns, so that every core count meets the same load of a shared machine.
        for _ in range(5):
            for cores in counts:
                times[cores] = min(times[cores], time_batch_child(cores, model_path, rounds=3))
    if 4 in times:
        harness.report("tokenize_batch on 4 cores vs NLTK tokenize per document", times[4], t_nltk_docs, "nltk",
                       ">= 50x")
    for cores, target in ((2, ">= 1.6x"), (4, ">= 3x")):
        if cores in times:
            harness.report(f"tokenize_batch on {cores} cores vs on 1 core", times[cores], times[1],
                           "tokenize_batch 1 core", target)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--batch-child":
        batch_child(int(sys.argv[2]), sys.argv[3], int(sys.argv[4]))
    else:
        main()
