"""Writes data/punkt_default.npkt.gz, the default Punkt model embedded in the module.

Until a model trained on a licensed corpus replaces it, the default is the
untrained model plus the abbreviation list data/punkt_abbreviations_en.json
(written for this project) as Provided entries. The file is written by the
module's own JSON writer and gzip code, so the extension must be built and
installed first (scripts/bootstrap); run it from the repository root:

    .venv/bin/python tools/gen_punkt_default_model.py

CI never runs it; the generated file is committed. Its entries are in hash
order, which differs from run to run, so two runs give different bytes for
the same model.
"""

from __future__ import annotations

import json
import os

from vesk_nlp_core.segmentation import PunktParameters

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = "data/punkt_abbreviations_en.json"
OUT = "data/punkt_default.npkt.gz"


def main() -> None:
    with open(os.path.join(ROOT, LIST), encoding="utf-8") as f:
        abbreviations = json.load(f)
    if not all(isinstance(a, str) and a == a.lower() and not a.endswith(".") for a in abbreviations):
        raise SystemExit(f"{LIST}: entries must be lower-case types without their final period")
    model = json.loads(PunktParameters().to_json())
    model["abbrev_types"] = {a: {"Provided": {"source": LIST, "added_at": 0}} for a in abbreviations}
    params = PunktParameters.from_json(json.dumps(model))
    params.save(os.path.join(ROOT, OUT))
    print(f"{OUT}: {len(params)} abbreviations, {os.path.getsize(os.path.join(ROOT, OUT)):,} bytes")


if __name__ == "__main__":
    main()
