"""InvertedIndex on the worker pool: how build_from_texts and query_bm25_batch
scale with the cores the process may use (each count measured in a child
process pinned to that many CPUs, since the pool sizes itself at start-up).

- build_from_texts on 1 GB of real text (bench/corpus.py, cut into documents
  of about 10 kB): 2 cores at least 1.7x one core, 4 cores at least 2.8x;
- query_bm25_batch, 20,000 queries of two or three consecutive words of the
  text against an index of 100,000 documents (lines): 2 cores at least 1.8x
  one core, 4 cores at least 3.3x.
"""

from __future__ import annotations

import json
import os
import random
import subprocess
import sys

import corpus
import harness

TEXT_BYTES = 1 << 30
DOC_BYTES = 10_000


def pin_cores(count: int) -> None:
    # Before the extension is imported: the pool sizes itself by the CPUs the
    # process may use when it starts.
    allowed = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, set(allowed[:count]))


def child(cores: int) -> None:
    pin_cores(cores)
    from vesk_nlp_core.structures import InvertedIndex
    from vesk_nlp_core.tokenizer import Tokenizer

    text = corpus.text(TEXT_BYTES)
    texts = [text[i:i + DOC_BYTES] for i in range(0, len(text), DOC_BYTES)]
    del text
    ids = list(range(len(texts)))
    tokenizer = Tokenizer(lowercase=True)
    build = harness.best_of(lambda: InvertedIndex.build_from_texts(ids, texts, tokenizer), repeat=1)

    small = texts[:1000]  # about 10 MB: 100,000 documents of about a line each
    lines = [line for t in small for line in t.split("\n") if line.strip()][:100_000]
    index = InvertedIndex.build_from_texts(list(range(len(lines))), lines, tokenizer)
    # Queries as people write them: two or three consecutive words of the text.
    words = [w for line in lines[:20_000] for w in tokenizer.tokenize_words(line)]
    rng = random.Random(1)
    queries = []
    for _ in range(20_000):
        at = rng.randrange(len(words) - 3)
        queries.append(words[at:at + rng.randint(2, 3)])
    batch = harness.best_of(lambda: index.query_bm25_batch(queries, 10), repeat=5)
    print(json.dumps({"build": build, "batch": batch, "texts": len(texts)}))


def main() -> None:
    harness.header("InvertedIndex on the worker pool (1 GB of text; 20,000 queries)")
    times = {}
    for cores in (1, 2, 4):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), str(cores)], check=True,
                             capture_output=True, text=True).stdout
        times[cores] = json.loads(out.strip().splitlines()[-1])
    for cores, target_build, target_batch in ((2, ">= 1.7x", ">= 1.8x"), (4, ">= 2.8x", ">= 3.3x")):
        harness.report(f"build_from_texts, {times[1]['texts']:,} texts, {cores} cores", times[cores]["build"],
                       times[1]["build"], "ours on 1 core", target_build)
        harness.report(f"query_bm25_batch, {cores} cores", times[cores]["batch"], times[1]["batch"],
                       "ours on 1 core", target_batch)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        child(int(sys.argv[1]))
    else:
        main()
