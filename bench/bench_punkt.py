"""Punkt model files against Python's json module (stdlib).

- reading a model's JSON text of about 40 MB (the size of a fully trained
  model) with `PunktParameters.from_json`: at least 3x faster than
  `json.loads` of the same text, which builds only Python dicts and lists
  where we build the model's maps;
- decoding the embedded default model (`PunktParameters.default_embedded`):
  under 20 ms for the first call of a process, timed in new interpreters (the
  model is decoded once per process and then shared; later calls are timed
  too, and a further case decodes the same member anew through
  `PunktParameters.load`); the peer column is `json.loads(gzip.decompress(...))`
  of the same gzip member, for scale;
- writing the JSON text and `.npkt.gz` files, for information.

The model is built from the installed word lists with the shape of a trained
model: tens of thousands of abbreviations, orthographic entries and per-type
statistics with their collocation counts.
"""

from __future__ import annotations

import gzip
import json
import os
import random
import subprocess
import sys
import tempfile

import corpus
import harness
from vesk_nlp_core.segmentation import PunktParameters

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET_BYTES = 40_000_000


def trained_like_model(rng: random.Random) -> dict:
    words = [w.lower() for w in corpus.words()]
    rng.shuffle(words)
    abbrevs = {}
    for w in words[:27_000]:
        if rng.random() < 0.06:
            abbrevs[w] = {"Provided": {"source": "lists/abbreviations.json", "added_at": 0}}
        else:
            abbrevs[w] = {"Learned": {"score": rng.uniform(0, 40), "with_period": rng.randrange(1, 500),
                                      "without_period": rng.randrange(0, 50), "confidence": rng.random()}}
    ortho = {w: rng.choice([2, 4, 16, 32, 2 | 16, 4 | 32, 2 | 4 | 32]) for w in words[:74_000]}
    stats = {}
    size = 0
    i = 0
    while size < TARGET_BYTES * 0.93:
        w = words[i % len(words)] + ("" if i < len(words) else str(i))
        i += 1
        counts = {words[rng.randrange(len(words))]: rng.randrange(1, 200) for _ in range(rng.randrange(1, 40))}
        stats[w] = {"count_with_period": rng.randrange(0, 100), "count_without_period": rng.randrange(0, 5000),
                    "count_as_starter": rng.randrange(0, 300), "collocation_counts": counts}
        size += 110 + len(w) + sum(len(k) + 6 for k in counts)
    return {
        "abbrev_types": abbrevs,
        "collocations": [[words[k], words[k + 1]] for k in range(0, 38, 2)],
        "sent_starters": words[100:229],
        "ortho_context": ortho,
        "token_stats": stats,
        "total_period_tokens": 22_224_032,
        "total_tokens": 39_344,
    }


# Prints the seconds that the statement after the imports takes, in a new interpreter.
FIRST_CALL = """
import gzip, json, sys, time
from vesk_nlp_core.segmentation import PunktParameters
member = open(sys.argv[1], "rb").read()
t0 = time.perf_counter()
{statement}
print(time.perf_counter() - t0)
"""


def first_call(statement: str, member_path: str, runs: int = 7) -> float:
    """Best time of `statement` run first thing in each of `runs` new interpreters."""
    code = FIRST_CALL.format(statement=statement)
    cwd = os.path.dirname(ROOT)  # away from the source tree: the installed package is imported
    return min(float(subprocess.run([sys.executable, "-c", code, member_path], capture_output=True, text=True,
                                    check=True, cwd=cwd).stdout) for _ in range(runs))


def main() -> None:
    rng = random.Random(12)
    text = PunktParameters.from_json(json.dumps(trained_like_model(rng))).to_json()
    params = PunktParameters.from_json(text)

    harness.header(f"Punkt model JSON, {len(text.encode()) / 1e6:.1f} MB, {len(params):,} abbreviations")
    harness.compare("from_json vs json.loads", lambda: PunktParameters.from_json(text), lambda: json.loads(text),
                    "json.loads", ">= 3x", repeat=5)
    doc = json.loads(text)
    harness.compare("to_json vs json.dumps (compact)", params.to_json,
                    lambda: json.dumps(doc, separators=(",", ":"), ensure_ascii=False), "json.dumps", repeat=5)

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.npkt.gz")
        params.save(path)
        raw = open(path, "rb").read()
        print(f"  file: {len(raw):,} bytes")
        harness.compare("load (.npkt.gz)", lambda: PunktParameters.load(path),
                        lambda: json.loads(gzip.decompress(open(path, "rb").read())), "gzip + json.loads", repeat=3)
        harness.compare("save (.npkt.gz)", lambda: params.save(path),
                        lambda: open(path, "wb").write(gzip.compress(json.dumps(doc).encode(), 6)),
                        "json.dumps + gzip", repeat=3)

    member_path = os.path.join(ROOT, "data", "punkt_default.npkt.gz")
    member = open(member_path, "rb").read()
    harness.header(f"embedded default model, {len(member):,} bytes compressed")
    # The first call decodes the member; later ones share the decoded, immutable model.
    harness.report("default_embedded(), first call of a process",
                   first_call("PunktParameters.default_embedded()", member_path),
                   first_call("json.loads(gzip.decompress(member))", member_path), "gzip + json.loads", "< 20 ms")
    harness.compare("default_embedded(), later calls", PunktParameters.default_embedded,
                    lambda: json.loads(gzip.decompress(member)), "gzip + json.loads", repeat=20)
    harness.compare("the same member decoded anew (PunktParameters.load)",
                    lambda: PunktParameters.load(os.path.join(ROOT, "data", "punkt_default.npkt.gz")),
                    lambda: json.loads(gzip.decompress(member)), "gzip + json.loads", repeat=5)


if __name__ == "__main__":
    main()
