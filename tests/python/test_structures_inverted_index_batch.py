"""InvertedIndex on the worker pool: build_batch and build_from_texts give the
index of the sequential road, batch rankings equal the single ones, and the
arguments fail as the single methods do."""
import multiprocessing
import random
import subprocess
import sys
from pathlib import Path

import pytest

from inverted_index_state import content
from real_texts import license_text
from vesk_nlp_core._native.spans import PyPostingEntry
from vesk_nlp_core._native.structures import InvertedIndex
from vesk_nlp_core._native.tokenizer import Tokenizer


def sequential(documents):
    index = InvertedIndex()
    for doc_id, terms in documents:
        index.add_document(doc_id, terms)
    return index


def random_documents(seed, count, ids):
    rng = random.Random(seed)
    vocab = [f"w{i}" for i in range(400)]
    return [(rng.randrange(ids), [vocab[int(rng.random() ** 3 * 400)] for _ in range(rng.randrange(0, 30))])
            for _ in range(count)]


@pytest.mark.parametrize("seed, count, ids", [(1, 20000, 3000), (2, 5000, 2**32), (3, 300, 50)])
def test_build_batch_equals_adding_in_order(seed, count, ids):
    documents = random_documents(seed, count, ids)
    want = content(sequential(documents))
    assert content(InvertedIndex.build_batch(documents)) == want
    assert content(InvertedIndex.build_batch(tuple(documents))) == want


def test_build_from_texts_equals_the_tokenizer_words():
    texts = [p for p in license_text("\n\n", limit=4).split("\n\n") if p.strip()]
    ids = [i * 3 % 1000 for i in range(len(texts))]  # repeated ids
    for tokenizer in (Tokenizer(), Tokenizer(lowercase=True, stopwords=["the", "of"], prefix=5)):
        want = content(sequential(zip(ids, tokenizer.tokenize_words_batch(texts))))
        assert content(InvertedIndex.build_from_texts(ids, texts, tokenizer)) == want
    lower = InvertedIndex.build_from_texts([4], ["The the THE."], Tokenizer(lowercase=True))
    assert lower.get_postings("the") == [PyPostingEntry(4, 3)] and lower.term_count() == 1


def test_build_edges():
    existing = InvertedIndex()
    existing.add("keep", 1)
    built = existing.build_batch([(1, ["a"]), (1, ["a", "b"])])
    assert type(built) is InvertedIndex and built is not existing
    assert built.get_postings("a") == [PyPostingEntry(1, 2)] and built.get_postings("b") == [PyPostingEntry(1, 1)]
    assert (built.doc_length(1), built.doc_count()) == (3, 1)
    assert existing.__getstate__() == InvertedIndex.build_batch([(1, ["keep"])]).__getstate__()
    assert [p.doc_id for p in InvertedIndex.build_batch([(3, ["x"]), (1, ["x"]), (2, ["x"])]).get_postings("x")] == [1, 2, 3]
    for empty in (InvertedIndex.build_batch([]), InvertedIndex.build_batch([(5, [])]),
                  InvertedIndex.build_from_texts([], [], Tokenizer())):
        assert (empty.doc_count(), empty.term_count()) == (0, 0)


def test_batch_rankings_equal_single_rankings():
    documents = random_documents(4, 8000, 6000)
    index = sequential(documents)
    rng = random.Random(5)
    queries = [[f"w{int(rng.random() ** 2 * 400)}" for _ in range(rng.randrange(0, 5))] for _ in range(300)]
    queries += [[], ["absent"], ["w1", "w1"]]
    pairs = lambda hits: [(h.doc_id, h.score) for h in hits]  # noqa: E731
    for top_k, k1, b in ((10, 1.5, 0.75), (3, 0.5, 0.2), (1000, 2.0, 1.0)):
        got = index.query_bm25_batch(queries, top_k, k1, b)
        assert [pairs(g) for g in got] == [pairs(index.query_bm25(q, top_k, k1, b)) for q in queries]
    for tw, iw in (("sublinear", "smooth"), ("raw", "standard"), ("bool", "bm25")):
        got = index.query_tf_idf_batch(queries, 5, tw, iw)
        assert [pairs(g) for g in got] == [pairs(index.query_tf_idf(q, 5, tw, iw)) for q in queries]
    assert [pairs(g) for g in index.query_bm25_batch(queries[:5])] == [pairs(index.query_bm25(q)) for q in queries[:5]]
    assert index.query_bm25_batch([]) == [] and index.query_tf_idf_batch([[], ["absent"]]) == [[], []]


@pytest.mark.parametrize("call, error, text, note", [
    (lambda: InvertedIndex.build_batch("ab"), TypeError, "Can't extract `str` to `Vec`", "documents"),
    (lambda: InvertedIndex.build_batch([(1, ["a"], 2)]), ValueError,
     "expected tuple of length 2, but got tuple of length 3", "documents"),
    (lambda: InvertedIndex.build_batch([[1, ["a"]]]), TypeError, None, "documents"),
    (lambda: InvertedIndex.build_batch([(2**32, ["a"])]), OverflowError,
     "out of range integral type conversion attempted", "documents"),
    (lambda: InvertedIndex.build_batch([(1, "ab")]), TypeError, "Can't extract `str` to `Vec`", "documents"),
    (lambda: InvertedIndex.build_from_texts([1, -1], ["a", "b"], Tokenizer()), OverflowError, None, "doc_ids"),
    (lambda: InvertedIndex.build_from_texts([1], "a", Tokenizer()), TypeError, None, "texts"),
    (lambda: InvertedIndex.build_from_texts([1], ["a"], "tokenizer"), TypeError, None, "tokenizer"),
    (lambda: InvertedIndex.build_from_texts([1, 2], ["a"], Tokenizer()), ValueError,
     "doc_ids (2) and texts (1) must have the same length", None),
    (lambda: InvertedIndex().query_bm25_batch(["a", ["b"]]), TypeError, "Can't extract `str` to `Vec`", "queries"),
    (lambda: InvertedIndex().query_bm25_batch("ab"), TypeError, "Can't extract `str` to `Vec`", "queries"),
    (lambda: InvertedIndex().query_bm25_batch([["a"]], -1), OverflowError, None, "top_k"),
    (lambda: InvertedIndex().query_tf_idf_batch([], tf_weight="x", idf_weight="y"), ValueError,
     "unknown tf_weight: x. Expected: raw, sublinear, boolean", None),
    (lambda: InvertedIndex().query_tf_idf_batch([["a"]], idf_weight="bm"), ValueError,
     "unknown idf_weight: bm. Expected: standard, smooth, probabilistic", None),
])
def test_argument_errors(call, error, text, note):
    with pytest.raises(error) as info:
        call()
    if text is not None:
        assert str(info.value) == text
    if note is not None:
        assert f"while processing '{note}'" in info.value.__notes__


def test_signatures():
    assert InvertedIndex.build_batch.__text_signature__ == "(documents)"
    assert InvertedIndex.build_from_texts.__text_signature__ == "(doc_ids, texts, tokenizer)"
    assert InvertedIndex.query_bm25_batch.__text_signature__ == "($self, queries, top_k=10, k1=1.5, b=0.75)"
    assert InvertedIndex.query_tf_idf_batch.__text_signature__ == (
        '($self, queries, top_k=10, tf_weight="sublinear", idf_weight="smooth")')


def _child_build(documents, out):
    out.put(content(InvertedIndex.build_batch(documents)))


@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
def test_a_forked_child_builds_without_the_parents_pool():
    documents = random_documents(6, 20000, 5000)
    want = content(InvertedIndex.build_batch(documents))  # the parent's pool is up
    ctx = multiprocessing.get_context("fork")
    out = ctx.Queue()
    child = ctx.Process(target=_child_build, args=(documents, out))
    child.start()
    got = out.get(timeout=60)
    child.join(timeout=60)
    assert child.exitcode == 0 and got == want


def test_forks_during_parallel_calls_leave_children_that_answer_and_exit():
    # Two threads build indexes from texts, rank query batches and run
    # class_tfidf while the main thread forks; every child makes the same calls,
    # must get the parent's answers and exit, half by os._exit and half by the
    # interpreter's normal exit. A hung child fails the run after its timeout.
    soak = Path(__file__).resolve().parents[1] / "soak" / "fork_soak.py"
    run = subprocess.run([sys.executable, str(soak), "--forks", "24", "--timeout", "60"],
                         capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "'ok': 24," in run.stdout and "os._exit 12, normal 12" in run.stdout, run.stdout
