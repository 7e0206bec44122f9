"""InvertedIndex: growth, statistics, scores and rankings against the formulas
written out here, boolean queries, argument errors, pickle states and files."""
import copy
import math
import os
import pickle
import random
import re
import struct
import threading

import pytest

from compact_state import varint
from inverted_index_state import parse_state
from real_texts import license_text
from vesk_nlp_core._native.spans import PyPostingEntry, PyScoredDoc
from vesk_nlp_core._native.structures import InvertedIndex

EOF_TEXT = "Hit the end of buffer, expected more data"
TF_ERROR = "unknown tf_weight: {}. Expected: raw, sublinear, boolean"
IDF_ERROR = "unknown idf_weight: {}. Expected: standard, smooth, probabilistic"
TF_NAMES = {"raw": "raw", "log": "sublinear", "sublinear": "sublinear", "bool": "boolean", "boolean": "boolean"}
IDF_NAMES = {"standard": "standard", "smooth": "smooth", "probabilistic": "probabilistic", "bm25": "probabilistic"}


# ---------------------------------------------------------------- the formulas


def tf_ref(tf, kind):
    if kind == "raw":
        return float(tf)
    if kind == "sublinear":
        return math.log(tf) + 1.0 if tf > 0 else 0.0
    return 1.0 if tf > 0 else 0.0


def idf_ref(n, df, kind):
    if df == 0:
        return 0.0
    n, df = float(n), float(df)
    if kind == "standard":
        return math.log(n / df)
    if kind == "smooth":
        return math.log((n + 1.0) / (df + 1.0)) + 1.0
    return math.log((n - df + 0.5) / (df + 0.5) + 1.0)


class Model:
    """The index as plain dicts: doc -> term -> count."""

    def __init__(self, docs):
        self.docs = {d: {} for d, terms in docs if terms}
        for d, terms in docs:
            for t in terms:
                self.docs[d][t] = self.docs[d].get(t, 0) + 1
        self.n = len(self.docs)
        self.lengths = {d: sum(c.values()) for d, c in self.docs.items()}
        self.avgdl = sum(self.lengths.values()) / self.n if self.n else 0.0

    def df(self, t):
        return sum(1 for c in self.docs.values() if t in c)

    def tf(self, t, d):
        return self.docs.get(d, {}).get(t, 0)

    def tf_idf(self, t, d, tw, iw):
        return tf_ref(self.tf(t, d), tw) * idf_ref(self.n, self.df(t), iw)

    def bm25(self, t, d, k1, b):
        tf, df = self.tf(t, d), self.df(t)
        if tf == 0 or df == 0:
            return 0.0
        idf = idf_ref(self.n, df, "probabilistic")
        dl = self.lengths.get(d, 0)
        return idf * ((k1 + 1) * tf) / (k1 * ((1 - b) + b * dl / self.avgdl) + tf)

    def ranking(self, terms, top_k, score):
        """Every document holding a query term, summed in query order, kept
        above 0, best first and by ascending doc id among equal scores."""
        hits = []
        for d, counts in self.docs.items():
            if any(t in counts for t in terms):
                s = 0.0
                for t in terms:
                    s += score(t, d)
                if s > 0:
                    hits.append((d, s))
        hits.sort(key=lambda h: (-h[1], h[0]))
        return hits[:top_k]


def pairs(results):
    return [(r.doc_id, r.score) for r in results]


def build(docs, one_by_one=()):
    index = InvertedIndex()
    for d, terms in docs:
        if d in one_by_one:
            for t in terms:
                index.add(t, d)
        else:
            index.add_document(d, terms)
    return index


@pytest.fixture(scope="module")
def corpus():
    """Paragraphs of the licence texts as documents with sparse ids, added in
    shuffled order, some term by term."""
    rng = random.Random(5)
    paragraphs = [p for p in re.split(r"\n\s*\n", license_text("\n\n", limit=6)) if p.strip()][:400]
    docs = [(i * 7 + (100000 if i % 9 == 0 else 0), re.findall(r"\w+", p.lower())) for i, p in enumerate(paragraphs)]
    rng.shuffle(docs)
    index = build(docs, one_by_one={d for d, _ in docs[::5]})
    return index, Model(docs), sorted({t for _, terms in docs for t in terms})


def queries(vocab, count, seed):
    rng = random.Random(seed)
    common = ["the", "of", "to", "or", "and"]
    for i in range(count):
        q = [rng.choice(vocab) for _ in range(rng.randint(1, 4))]
        if i % 4 == 0:
            q.append(rng.choice(common))
        if i % 7 == 0:
            q.append(q[0])  # a repeated term counts twice
        if i % 11 == 0:
            q.append("no-such-term")
        yield q


# ---------------------------------------------------------------- growth and statistics


def test_worked_example():
    index = build([(0, ["a", "b"]), (1, ["b", "c", "c"])])
    assert index.doc_count() == 2 and index.avg_doc_length() == 2.5
    bm25 = pairs(index.query_bm25(["c", "b"], k1=1.5, b=0.75))
    assert [d for d, _ in bm25] == [1, 0]
    assert bm25[0][1] == pytest.approx(1.097666, abs=1e-6) and bm25[1][1] == pytest.approx(0.200353, abs=1e-6)
    tfidf = pairs(index.query_tf_idf(["c", "b"], tf_weight="sublinear", idf_weight="smooth"))
    assert tfidf[0][0] == 1 and tfidf[0][1] == pytest.approx(3.379659, abs=1e-6)
    assert tfidf[1] == (0, 1.0)
    assert [d for d, _ in pairs(index.query_tf_idf(["c", "b"], tf_weight="raw", idf_weight="standard"))] == [1]


def test_growth_statistics_and_postings():
    index = InvertedIndex()
    for _ in range(3):
        index.add("a", 7)
    for d in (5, 2, 9):
        index.add("t", d)
    index.add_document(1, ["x", "y", "x"])
    index.add_document(3, [])
    index.add("z", 100)
    assert index.get_postings("a") == [PyPostingEntry(7, 3)]
    assert [p.doc_id for p in index.get_postings("t")] == [2, 5, 9]
    assert index.get_postings("x") == [PyPostingEntry(1, 2)]
    assert index.get_postings("never") is None
    assert (index.doc_length(7), index.doc_length(1), index.doc_length(3), index.doc_length(4)) == (3, 3, 0, 0)
    # Documents 1, 2, 5, 7, 9 and 100 hold occurrences; the empty document 3 is not counted.
    assert index.doc_count() == 6 and index.term_count() == 5
    assert index.doc_freq("x") == 1 and index.doc_freq("t") == 3 and index.doc_freq("never") == 0
    assert index.avg_doc_length() == (3 + 3 + 1 + 1 + 1 + 1) / 6
    # Copies, not views.
    postings = index.get_postings("a")
    index.add("a", 8)
    assert postings == [PyPostingEntry(7, 3)]
    empty = InvertedIndex()
    assert (empty.doc_count(), empty.term_count(), empty.avg_doc_length()) == (0, 0, 0.0)


@pytest.mark.parametrize("kind, value", [("standard", 2.302585), ("smooth", 2.704748), ("probabilistic", 1.992430)])
def test_idf_with_ten_documents_and_df_one(kind, value):
    index = build([(d, ["common"] + (["rare"] if d == 3 else [])) for d in range(10)])
    assert index.tf_idf_weighted("rare", 3, "raw", kind) == pytest.approx(value, abs=1e-6)
    assert index.tf_idf_weighted("absent", 3, "raw", kind) == 0.0
    assert index.idf("common") == 0.0 and index.idf("absent") == 0.0
    assert index.idf("rare") == math.log(10.0)


def test_scores_follow_the_formulas(corpus):
    index, model, vocab = corpus
    rng = random.Random(3)
    docs = list(model.docs) + [123456789]
    for _ in range(300):
        t, d = rng.choice(vocab), rng.choice(docs)
        for tw_name, tw in TF_NAMES.items():
            for iw_name, iw in IDF_NAMES.items():
                assert index.tf_idf_weighted(t, d, tw_name, iw_name) == model.tf_idf(t, d, tw, iw)
        assert index.tf_idf(t, d) == model.tf_idf(t, d, "raw", "standard")
        assert index.idf(t) == idf_ref(model.n, model.df(t), "standard")
        assert index.doc_freq(t) == model.df(t)
    for q in queries(vocab, 100, 8):
        d = rng.choice(docs)
        k1, b = rng.choice([(1.5, 0.75), (0.0, 0.5), (2.0, 0.0), (1.2, 1.0)])
        want = -0.0
        for t in q:
            want += model.bm25(t, d, k1, b)
        assert index.score_bm25(q, d, k1, b) == want
        for tw_name, tw in TF_NAMES.items():
            for iw_name, iw in IDF_NAMES.items():
                want = -0.0
                for t in q:
                    want += model.tf_idf(t, d, tw, iw)
                assert index.score_tf_idf(q, d, tw_name, iw_name) == want


def test_rankings_equal_the_per_document_sums(corpus):
    index, model, vocab = corpus
    for i, q in enumerate(queries(vocab, 120, 9)):
        top_k = [1, 3, 10, 1000][i % 4]
        k1, b = [(1.5, 0.75), (0.9, 0.4), (0.0, 1.0)][i % 3]
        got = pairs(index.query_bm25(q, top_k, k1, b))
        assert got == model.ranking(q, top_k, lambda t, d: model.bm25(t, d, k1, b)), q
        for tw_name, tw in TF_NAMES.items():
            for iw_name, iw in IDF_NAMES.items():
                got = pairs(index.query_tf_idf(q, top_k, tw_name, iw_name))
                assert got == model.ranking(q, top_k, lambda t, d: model.tf_idf(t, d, tw, iw)), (q, tw, iw)
    assert pairs(index.query_bm25(["license"])) == pairs(index.query_bm25(["license"], 10, 1.5, 0.75))
    assert pairs(index.query_tf_idf(["license"])) == pairs(index.query_tf_idf(["license"], 10, "sublinear", "smooth"))


def test_ranking_edges():
    index = build([(4, ["x", "y"]), (2, ["x", "y"]), (9, ["x"]), (5, ["z"])])
    # Equal scores by ascending doc id; the cut keeps the lowest ids.
    assert [d for d, _ in pairs(index.query_tf_idf(["x"], top_k=2))] == [2, 4]
    assert [d for d, _ in pairs(index.query_tf_idf(["x", "y"], top_k=5))] == [2, 4, 9]
    for call in (lambda q, k: index.query_bm25(q, k), lambda q, k: index.query_tf_idf(q, k)):
        assert call([], 10) == [] and call(["x"], 0) == [] and call(["absent"], 10) == []
    assert InvertedIndex().query_bm25(["x"]) == []
    # A huge top_k costs only the candidates.
    assert len(index.query_bm25(["x", "z"], top_k=2**64 - 1)) == 4
    # A term given twice doubles its contribution.
    once, twice = pairs(index.query_bm25(["z"])), pairs(index.query_bm25(["z", "z"]))
    assert twice == [(5, once[0][1] * 2)]
    # Terms in every document have standard idf 0: nothing ranks.
    every = build([(0, ["a", "b"]), (1, ["a"])])
    assert every.query_tf_idf(["a"], tf_weight="raw", idf_weight="standard") == []
    # k1 = -1, b = 0: 0 / 0 for tf 1, which is kept; tf 2 scores 0 and is dropped.
    nan = build([(0, ["x"]), (1, ["x", "x"]), (2, ["y", "x"])])
    hits = pairs(nan.query_bm25(["x"], 10, -1.0, 0.0))
    assert [d for d, _ in hits] == [0, 2] and all(math.isnan(s) for _, s in hits)
    assert math.isnan(nan.score_bm25(["x"], 0, -1.0, 0.0))


def test_single_document_scores_at_the_edges():
    index = build([(0, ["a"]), (1, ["a", "b"])])
    assert math.copysign(1, index.score_bm25([], 0)) == -1.0
    assert math.copysign(1, index.score_tf_idf([], 0)) == -1.0
    empty = InvertedIndex()
    assert math.copysign(1, empty.score_bm25([], 0)) == 1.0 and empty.score_bm25(["a"], 0) == 0.0
    # b = 0: the length does not matter; k1 = 0: the idf itself.
    long = build([(0, ["a"]), (1, ["a"] + ["pad"] * 9), (2, ["q"])])
    assert long.score_bm25(["a"], 0, 1.2, 0.0) == long.score_bm25(["a"], 1, 1.2, 0.0)
    assert long.score_bm25(["a"], 1, 0.0, 0.75) == idf_ref(3, 2, "probabilistic")
    # The defaults differ between single scores and rankings.
    assert index.tf_idf_weighted("b", 1) == index.tf_idf("b", 1) == math.log(2.0)
    assert pairs(index.query_tf_idf(["b"])) == [(1, (math.log(1.0) + 1.0) * (math.log(3.0 / 2.0) + 1.0))]
    assert index.tf_idf_weighted("a", 0, "log") == index.tf_idf_weighted("a", 0, "sublinear")


# ---------------------------------------------------------------- boolean queries


def test_boolean_queries():
    index = build([(d, terms) for d, terms in [(1, ["a", "b"]), (2, ["a"]), (3, ["a", "b", "c"]), (8, ["b", "c"])]])
    cases = [
        (["a", "b"], [1, 3], [1, 2, 3, 8]),
        (["c", "a", "b"], [3], [1, 2, 3, 8]),
        (["a", "a"], [1, 2, 3], [1, 2, 3]),
        (["b", "never"], [], [1, 3, 8]),
        ([], [], []),
        (["never"], [], []),
    ]
    for terms, want_and, want_or in cases:
        assert index.query_and(terms) == want_and, terms
        assert index.query_or(terms) == want_or, terms
        assert index.query_or(list(reversed(terms))) == want_or
    assert InvertedIndex().query_and(["a"]) == []


# ---------------------------------------------------------------- the Python surface


SIGNATURES = {
    "add": ("($self, term, doc_id)", "Add a single term occurrence for a document."),
    "add_document": ("($self, doc_id, terms)", "Index a full document (list of terms)."),
    "doc_freq": ("($self, term)", "Number of documents containing the term."),
    "idf": ("($self, term)", "Inverse document frequency: ln(N / df)."),
    "tf_idf": ("($self, term, doc_id)", "TF-IDF score for a term in a document (raw TF, standard IDF)."),
    "tf_idf_weighted": ('($self, term, doc_id, tf_weight="raw", idf_weight="standard")',
                        "TF-IDF score with configurable weighting."),
    "score_tf_idf": ('($self, terms, doc_id, tf_weight="raw", idf_weight="standard")',
                     "Multi-term TF-IDF score for a document."),
    "score_bm25": ("($self, terms, doc_id, k1=1.5, b=0.75)", "BM25 score for a multi-term query against a document."),
    "query_bm25": ("($self, terms, top_k=10, k1=1.5, b=0.75)", "Ranked retrieval: top-K documents by BM25 score."),
    "query_tf_idf": ('($self, terms, top_k=10, tf_weight="sublinear", idf_weight="smooth")',
                     "Ranked retrieval: top-K documents by TF-IDF score."),
    "query_and": ("($self, terms)", "Boolean AND query: documents containing ALL terms."),
    "query_or": ("($self, terms)", "Boolean OR query: documents containing ANY term."),
    "term_count": ("($self)", "Number of unique terms indexed."),
    "doc_count": ("($self)", "Number of documents indexed."),
    "doc_length": ("($self, doc_id)", "Length (total token count) of a document."),
    "avg_doc_length": ("($self)", "Average document length across all indexed documents."),
    "get_postings": ("($self, term)", None),
    "__getstate__": ("($self)", None),
    "__setstate__": ("($self, state)", None),
    "save": ("($self, path)", None),
    "load": ("(path)", None),
}


def test_signatures_and_docstrings():
    assert InvertedIndex.__text_signature__ == "()"
    assert InvertedIndex.__module__ == "vesk_nlp_core._native.structures"
    for name, (signature, doc) in SIGNATURES.items():
        method = getattr(InvertedIndex, name)
        assert method.__text_signature__ == signature, name
        if doc is not None:
            assert method.__doc__ == doc, name
    assert "PostingEntry" in InvertedIndex.get_postings.__doc__


def test_keyword_arguments():
    index = build([(0, ["a", "b"]), (1, ["b"])])
    index.add(term="c", doc_id=2)
    index.add_document(doc_id=3, terms=["c"])
    assert index.doc_freq(term="c") == 2
    assert pairs(index.query_bm25(terms=["a"], top_k=1, k1=1.0, b=0.5)) == pairs(index.query_bm25(["a"], 1, 1.0, 0.5))
    assert index.score_tf_idf(terms=["a"], doc_id=0, tf_weight="bool", idf_weight="bm25") == idf_ref(4, 1, "probabilistic")
    assert index.score_bm25(["a"], 0, k1=1, b=0) == index.score_bm25(["a"], 0, 1.0, 0.0)


@pytest.mark.parametrize("call, error, text", [
    (lambda i: i.tf_idf_weighted("a", 0, "Raw"), ValueError, TF_ERROR.format("Raw")),
    (lambda i: i.tf_idf_weighted("a", 0, "raw", "bm"), ValueError, IDF_ERROR.format("bm")),
    (lambda i: i.tf_idf_weighted("a", 0, "x", "y"), ValueError, TF_ERROR.format("x")),
    (lambda i: i.score_tf_idf([], 0, idf_weight="log"), ValueError, IDF_ERROR.format("log")),
    (lambda i: i.query_tf_idf([], tf_weight="", idf_weight=""), ValueError, TF_ERROR.format("")),
    (lambda i: i.query_tf_idf("ab", tf_weight="bad"), TypeError, "Can't extract `str` to `Vec`"),
    (lambda i: i.query_tf_idf(["a", 1], idf_weight="bad"), TypeError, None),
    (lambda i: i.query_tf_idf(["a"], -1, "bad"), OverflowError, None),
    (lambda i: i.add("a", 2**32), OverflowError, "out of range integral type conversion attempted"),
    (lambda i: i.add("a", -1), OverflowError, "out of range integral type conversion attempted"),
    (lambda i: i.add_document(0, {"a"}), TypeError, None),
    (lambda i: i.query_bm25(["a"], None), TypeError, None),
    (lambda i: i.query_bm25(["a"], 10, "1.5"), TypeError, None),
    (lambda i: i.tf_idf_weighted("a", 0, None), TypeError, None),
])
def test_argument_errors(call, error, text):
    index = build([(0, ["a"])])
    with pytest.raises(error) as info:
        call(index)
    if text is not None:
        assert str(info.value) == text
    assert pairs(index.query_bm25(["a"])) != []


def test_conversion_errors_name_the_argument():
    index = InvertedIndex()
    with pytest.raises(TypeError) as info:
        index.query_and("a")
    assert "while processing 'terms'" in info.value.__notes__
    with pytest.raises(OverflowError) as info:
        index.doc_length(2**32)
    assert "while processing 'doc_id'" in info.value.__notes__


def test_borrows_conflict_at_once():
    index = build([(0, ["a"])])
    seen = []

    class Probe:
        """A sequence whose items run a method of the index while it converts."""

        def __init__(self, action):
            self.action = action

        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i:
                raise IndexError(i)
            try:
                self.action()
            except RuntimeError as e:
                seen.append(str(e))
            return "a"

        def __iter__(self):
            yield self[0]

    index.add_document(1, Probe(lambda: index.doc_count()))
    index.query_bm25(Probe(lambda: index.add("b", 3)))
    assert seen == ["Already mutably borrowed", "Already borrowed"]
    assert index.get_postings("a") == [PyPostingEntry(0, 1), PyPostingEntry(1, 1)]
    assert index.get_postings("b") is None


def test_lock_is_released_during_queries():
    # Readers share the index across threads.
    docs = [(d, ["w%d" % (d * k % 97) for k in range(1, 60)]) for d in range(3000)]
    index = build(docs)
    want = pairs(index.query_bm25(["w1", "w2", "w3"], 5))
    results = []

    def run():
        for _ in range(20):
            results.append(pairs(index.query_bm25(["w1", "w2", "w3"], 5)))

    threads = [threading.Thread(target=run) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [want] * 80


# ---------------------------------------------------------------- pickle states


def state_of(terms, doc_count, lengths):
    out = varint(len(terms))
    for term, postings in terms:
        out += varint(len(term.encode())) + term.encode() + varint(len(postings))
        out += b"".join(varint(d) + varint(tf) for d, tf in postings)
    out += varint(doc_count) + varint(len(lengths))
    return out + b"".join(varint(d) + varint(n) for d, n in lengths)


def test_state_bytes_of_the_worked_examples():
    assert InvertedIndex().__getstate__() == b"\x00\x00\x00"
    index = InvertedIndex()
    index.add("a", 7)
    index.add("a", 7)
    ten = bytes.fromhex("01 01 61 01 07 02 01 01 07 02")
    assert index.__getstate__() == ten
    far = InvertedIndex()
    far.add("a", 300)
    assert far.__getstate__() == bytes.fromhex("01 01 61 01 ac 02 01 01 01 ac 02 01")
    for extra in (b"", b"\x00", b"anything at all"):
        back = InvertedIndex()
        back.__setstate__(ten + extra)
        assert back.get_postings("a") == [PyPostingEntry(7, 2)]
        assert (back.doc_count(), back.doc_length(7)) == (1, 2)
    full = build([(0, ["x"])])
    full.__setstate__(b"\x00\x00\x00")
    assert (full.doc_count(), full.term_count(), full.get_postings("x")) == (0, 0, None)


def test_states_round_trip(corpus):
    index, model, vocab = corpus
    state = index.__getstate__()
    for copied in (pickle.loads(pickle.dumps(index)), copy.deepcopy(index), copy.copy(index)):
        assert type(copied) is InvertedIndex
        assert copied.doc_count() == index.doc_count() and copied.term_count() == index.term_count()
        for q in queries(vocab, 20, 4):
            assert pairs(copied.query_bm25(q, 1000)) == pairs(index.query_bm25(q, 1000))
            assert copied.query_or(q) == index.query_or(q)
        assert parse_state(copied.__getstate__()) == parse_state(state)


def test_state_holds_the_tables(corpus):
    index, model, vocab = corpus
    postings, doc_count, lengths = parse_state(index.__getstate__())
    assert doc_count == model.n and lengths == model.lengths
    want = {}
    for d in sorted(model.docs):
        for t, tf in model.docs[d].items():
            want.setdefault(t, []).append((d, tf))
    assert postings == want


def test_decoding_accepts_states_outside_the_invariants():
    # "t" twice (the later list holds), unsorted and repeated postings, a
    # zero frequency, doc_count below the number of lengths, a repeated length.
    state = state_of([("t", [(1, 1)]), ("u", [(4, 2)]), ("t", [(9, 2), (3, 0), (3, 4), (2, 1)])], 1,
                     [(9, 2), (3, 4), (2, 1), (3, 5), (4, 2)])
    index = InvertedIndex()
    index.__setstate__(state)
    assert [(p.doc_id, p.term_freq) for p in index.get_postings("t")] == [(9, 2), (3, 0), (3, 4), (2, 1)]
    assert (index.doc_count(), index.doc_length(3), index.term_count()) == (1, 5, 2)
    assert index.__getstate__().startswith(varint(2))
    # Every query runs to an answer; growing the index brings the count up.
    for q, docs in ((["t"], [2, 3, 9]), (["t", "u", "t"], [2, 3, 4, 9]), (["u", "x"], [4])):
        index.query_bm25(q, 5)
        index.query_tf_idf(q, 5, "raw", "standard")
        index.query_and(q)
        index.score_bm25(q, 3)
        assert index.query_or(q) == docs
    index.add("t", 1)
    index.add_document(0, ["t", "u"])
    assert index.doc_count() == 6


@pytest.mark.parametrize("state, text", [
    (b"", EOF_TEXT),
    (b"\x01\x01", EOF_TEXT),
    (b"\x01\x01\xff\x00", "Tried to parse invalid utf-8"),
    (b"\x01\x01a\x01\x80\x80\x80\x80\x10\x01", None),  # a u32 whose fifth byte is above 15
    (b"\x00\x01", EOF_TEXT),
    (b"\x00\x00\x02\x01\x01", EOF_TEXT),
    (b"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", None),
])
def test_bad_states_are_refused_and_change_nothing(state, text):
    index = build([(3, ["keep"])])
    before = index.__getstate__()
    with pytest.raises(ValueError) as info:
        index.__setstate__(state)
    if text is not None:
        assert str(info.value) == text
    assert index.__getstate__() == before


def test_setstate_takes_bytes_only():
    index = InvertedIndex()

    class Sub(bytes):
        pass

    index.__setstate__(Sub(b"\x00\x00\x00"))
    for bad in (bytearray(b"\x00\x00\x00"), memoryview(b"\x00\x00\x00"), "abc", None):
        with pytest.raises(TypeError) as info:
            index.__setstate__(bad)
        assert "while processing 'state'" in info.value.__notes__


# ---------------------------------------------------------------- container files


def test_save_and_load(tmp_path, corpus):
    index, model, vocab = corpus
    path = str(tmp_path / "index.vnc")
    assert index.save(path) is None
    with open(path, "rb") as f:
        assert f.read(10) == b"VNC1\x02\x00\x28\xb5\x2f\xfd"
    loaded = InvertedIndex.load(path)
    assert type(loaded) is InvertedIndex
    for q in queries(vocab, 20, 6):
        assert pairs(loaded.query_bm25(q, 50)) == pairs(index.query_bm25(q, 50))
    assert type(index.load(path)) is InvertedIndex  # through an instance as well
    with pytest.raises(TypeError):
        InvertedIndex.load(tmp_path / "index.vnc")
    with pytest.raises(TypeError):
        index.save(tmp_path / "other.vnc")
    # A failed write names no path; the previous file stays.
    with pytest.raises(OSError) as info:
        index.save(str(tmp_path / "missing" / "x.vnc"))
    assert str(info.value) == "No such file or directory (os error 2)"


def write(tmp_path, name, data):
    path = str(tmp_path / name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def test_container_versions_and_headers(tmp_path):
    one = InvertedIndex()
    one.add("a", 7)
    one.add("a", 7)
    state = one.__getstate__()
    v1 = InvertedIndex.load(write(tmp_path, "v1", b"VNC1\x01\x00" + state + b"tail"))
    assert v1.get_postings("a") == [PyPostingEntry(7, 2)]
    assert InvertedIndex.load(write(tmp_path, "empty", b"VNC1\x01\x00\x00\x00\x00")).doc_count() == 0
    cases = [
        ("bare", b"VNC1\x01\x00", EOF_TEXT),
        ("short", b"VNC1\x01", "{}: file too short to contain VNC header (5 bytes)"),
        ("magic", b"VNC2\x01\x00\x00\x00\x00",
         "{}: missing VNC magic header — file was not written by vesk-nlp-core ≥ 0.1.0a1"),
        ("v0", b"VNC1\x00\x00" + state,
         "{}: unsupported VNC format version 0 (this build supports 1, 2, and Lexicon-only 3)"),
        ("v4", b"VNC1\x04\x00" + state,
         "{}: unsupported VNC format version 4 (this build supports 1, 2, and Lexicon-only 3)"),
        ("v3", b"VNC1\x03\x00" + state,
         "{}: VNC v3 is a Lexicon-specific format and cannot be loaded via the generic path — "
         "load it via Lexicon.load() instead"),
        ("bad", b"VNC1\x01\x00\x01\x01", EOF_TEXT),
    ]
    for name, data, text in cases:
        path = write(tmp_path, name, data)
        with pytest.raises(ValueError) as info:
            InvertedIndex.load(path)
        assert str(info.value) == text.format(path), name
    missing = str(tmp_path / "missing")
    with pytest.raises(ValueError) as info:
        InvertedIndex.load(missing)
    assert str(info.value) == f"could not stat {missing}: No such file or directory (os error 2)"
    # A NUL byte never reaches the file system.
    with pytest.raises(ValueError) as info:
        InvertedIndex.load(missing + "\0x")
    assert str(info.value) == f"could not stat {missing}\0x: file name contained an unexpected NUL byte"
    with pytest.raises(OSError) as info:
        one.save(str(tmp_path / "nul\0x"))
    assert str(info.value) == "file name contained an unexpected NUL byte"
    assert not os.path.exists(str(tmp_path / "nul"))


def test_load_limits(tmp_path, monkeypatch, corpus):
    index = corpus[0]
    path = str(tmp_path / "index.vnc")
    index.save(path)
    size = os.path.getsize(path)
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(size))
    assert InvertedIndex.load(path).doc_count() == index.doc_count()
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", str(size - 1))
    with pytest.raises(ValueError) as info:
        InvertedIndex.load(path)
    assert str(info.value) == f"{path}: file size {size} bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of {size - 1} bytes"
    monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "0")
    empty = write(tmp_path, "zero", b"")
    with pytest.raises(ValueError) as info:
        InvertedIndex.load(empty)
    assert str(info.value) == f"{empty}: file too short to contain VNC header (0 bytes)"
    # A device or a FIFO holding more than the limit: the read stops one byte past it.
    fifo = str(tmp_path / "pipe")
    os.mkfifo(fifo)
    writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(writer, b"VNC1\x01\x00" + b"\x00" * 4000)
        for source in ("/dev/zero", fifo):
            monkeypatch.setenv("VESK_NLP_MAX_LOAD_BYTES", "1000")
            with pytest.raises(ValueError) as info:
                InvertedIndex.load(source)
            assert str(info.value) == f"{source}: file size 1001 bytes exceeds VESK_NLP_MAX_LOAD_BYTES limit of 1000 bytes"
    finally:
        os.close(writer)
    monkeypatch.delenv("VESK_NLP_MAX_LOAD_BYTES")
    state_size = len(index.__getstate__())
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(state_size - 1))
    with pytest.raises(ValueError) as info:
        InvertedIndex.load(path)
    assert str(info.value) == (f"{path}: decompressed payload exceeds VESK_NLP_MAX_DECOMPRESSED_BYTES "
                               f"limit of {state_size - 1} bytes")
    monkeypatch.setenv("VESK_NLP_MAX_DECOMPRESSED_BYTES", str(state_size))
    assert InvertedIndex.load(path).term_count() == index.term_count()


def test_compression_level_comes_from_the_environment(tmp_path, monkeypatch, corpus):
    index = corpus[0]
    sizes = {}
    for level in ("1", "19", "junk"):
        monkeypatch.setenv("VESK_NLP_ZSTD_LEVEL", level)
        path = str(tmp_path / f"l{level}")
        index.save(path)
        sizes[level] = os.path.getsize(path)
        assert InvertedIndex.load(path).term_count() == index.term_count()
    assert sizes["19"] < sizes["1"]
    monkeypatch.delenv("VESK_NLP_ZSTD_LEVEL")
    index.save(str(tmp_path / "default"))
    assert os.path.getsize(str(tmp_path / "default")) == sizes["junk"]
