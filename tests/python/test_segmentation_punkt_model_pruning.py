"""The pruning step of the default model's generator (tools/gen_punkt_default_model.py):
its rules for entries that cannot change a break decision drop only such
entries, its rule for rare types keeps everything else the decision needs,
and the embedded model is the pruned form of a trained one."""

import gzip
import importlib.util
import json
import math
import os

import pytest

import punkt_gold
from real_texts import license_text
from vesk_nlp_core.segmentation import PunktParameters, PunktTokenizer, PunktTrainer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ABBREVIATION_LIST = os.path.join(ROOT, "data", "punkt_abbreviations_en.json")

_spec = importlib.util.spec_from_file_location(
    "gen_punkt_default_model", os.path.join(ROOT, "tools", "gen_punkt_default_model.py"))
gen = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(gen)

# Ellipses (whose types leave keys that end in "."), "!" and "?", quotations
# and initials next to the licence prose.
EXTRA = """Wait... What? He said so... and left. "Stop!" she cried. The end..!
Mr. Smith met J. R. Hill at 5 p.m. on Jan. 3. They talked... Then they left.
Why? Nobody knows! The U.S. team won. "It is over." He went home. etc. etc.
Dr. Brown arrived. dr. brown is here. Was it you? yes. No... no. Go on.
It ended . Then it began . and so on . The last one ."""

BALANCES = (0.0, 0.25, 0.5, 0.75, 1.0, math.nan)


@pytest.fixture(scope="module")
def texts():
    return [license_text("\n\n"), EXTRA] + [text for text, _ in punkt_gold.documents()]


@pytest.fixture(scope="module")
def trained(texts):
    trainer = PunktTrainer()
    trainer.load_abbreviations_from_json(ABBREVIATION_LIST)
    return json.loads(trainer.train("\n\n".join(texts[:2])).to_json())


def tokenizer(doc):
    return PunktTokenizer(PunktParameters.from_json(json.dumps(doc)))


def ends(t, text, balance):
    return {end for _, end in t.tokenize_spans(text, balance)}


def changed_ends(a, b, texts, balances=BALANCES):
    """How many sentence ends one of the two models finds and the other does
    not, over all texts and balances, and how many the first one finds."""
    ta, tb = tokenizer(a), tokenizer(b)
    changed = total = 0
    for text in texts:
        for balance in balances:
            found = ends(ta, text, balance)
            changed += len(found ^ ends(tb, text, balance))
            total += len(found)
    return changed, total


def test_entries_that_cannot_change_a_decision_are_dropped_without_effect(trained, texts):
    exact = gen.prune(trained, 0, 0)
    oc, stats = trained["ortho_context"], trained["token_stats"]
    kept_oc, kept_stats = exact["ortho_context"], exact["token_stats"]
    # Every kind of entry the rules name was there and is gone.
    assert any(f & 4 and f & 0x70 for f in oc.values()), "seen capitalised inside a sentence"
    assert any(f and not f & 0x70 for f in oc.values()), "never seen in lower case"
    assert all(gen.ortho_can_score(f) for f in kept_oc.values())
    assert any(len(k) > 1 and k.endswith(".") for k in oc) and not any(
        len(k) > 1 and k.endswith(".") for k in kept_oc)
    assert any(len(k) > 1 and k.endswith(".") for k in stats)
    assert "." in kept_stats, "the type of a lone full stop"
    assert all(gen.weighs_as_starter(s) for k, s in kept_stats.items() if len(k) > 1 and k.endswith("."))
    assert any(c == 1 for s in stats.values() for c in s["collocation_counts"].values())
    assert all(c > 1 for s in kept_stats.values() for c in s["collocation_counts"].values())
    assert any(k in trained["abbrev_types"] and gen.can_be_decided_key(k) and k not in kept_stats for k in stats)
    # Everything else is as trained.
    for key in ("abbrev_types", "collocations", "sent_starters", "total_period_tokens", "total_tokens",
                "decision_weights"):
        assert exact[key] == trained[key]
    for key, s in kept_stats.items():
        assert {k: v for k, v in s.items() if k != "collocation_counts"} == {
            k: v for k, v in stats[key].items() if k != "collocation_counts"}
    assert all(oc[k] == f for k, f in kept_oc.items())
    # The same spans at every balance, NaN included.
    assert changed_ends(trained, exact, texts)[0] == 0
    assert gen.prune(exact, 0, 0) == exact


def test_rare_types_lose_only_what_the_decision_can_do_without(trained, texts):
    pruned = gen.prune(trained)
    stats, kept = trained["token_stats"], pruned["token_stats"]
    exact = gen.prune(trained, 0, 0)
    assert len(pruned["ortho_context"]) < len(exact["ortho_context"]) / 2
    assert len(kept) < len(exact["token_stats"]) / 2

    def seen(s):
        return s["count_with_period"] + s["count_without_period"]

    for key, s in exact["token_stats"].items():
        needed = (gen.weighs_as_starter(s) or s["collocation_counts"] or s["count_with_period"] >= gen.MIN_WITH_PERIOD
                  or seen(s) >= gen.MIN_COUNT)
        assert (key in kept) == bool(needed), key
        if key in kept:
            assert kept[key] == s
    for key in exact["ortho_context"]:
        assert (key in pruned["ortho_context"]) == (key in stats and seen(stats[key]) >= gen.MIN_COUNT), key
    assert pruned["abbrev_types"] == trained["abbrev_types"]
    # Rare types hardly ever decide: a few sentence ends differ, none at the
    # default balance.
    assert changed_ends(trained, pruned, texts, [0.5])[0] == 0
    changed, total = changed_ends(trained, pruned, texts, BALANCES[:-1])
    assert changed <= total / 1000, (changed, total)


def test_the_embedded_model_is_pruned():
    with open(os.path.join(ROOT, "data", "punkt_default.npkt.gz"), "rb") as f:
        shipped = json.loads(gzip.decompress(f.read()))
    embedded = json.loads(PunktParameters.default_embedded().to_json())
    assert len(embedded["ortho_context"]) == len(shipped["ortho_context"])
    assert len(embedded["token_stats"]) == len(shipped["token_stats"])
    # Nothing that cannot change a decision is left in it.
    assert gen.prune(embedded, 0, 0) == embedded
    for key, s in embedded["token_stats"].items():
        if key not in embedded["abbrev_types"] and not gen.weighs_as_starter(s) and not s["collocation_counts"]:
            assert (s["count_with_period"] + s["count_without_period"] >= gen.MIN_COUNT
                    or s["count_with_period"] >= gen.MIN_WITH_PERIOD), key
