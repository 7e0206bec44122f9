"""SparseTermMatrix and SimilarityMatrix of submodule `structures`."""
import copy
import math
import pickle
import re
import struct
import subprocess
import sys

import numpy as np
import pytest

from compact_state import varint, varints
from real_texts import license_text
from vesk_nlp_core import structures
from vesk_nlp_core.structures import SimilarityMatrix, SparseTermMatrix, _similarity_matrix_unpickle

scipy_sparse = pytest.importorskip("scipy.sparse")
scipy_distance = pytest.importorskip("scipy.spatial.distance")
sklearn_text = pytest.importorskip("sklearn.feature_extraction.text")
sklearn_pairwise = pytest.importorskip("sklearn.metrics.pairwise")

EOF_TEXT = "Hit the end of buffer, expected more data"
INVALID = "Deserialization failed: the data is not a valid state"


def out_of_range(index, n):
    return "^" + re.escape(f"document index {index} out of range (matrix has {n} documents)") + "$"


@pytest.fixture(scope="module")
def corpus():
    """Paragraphs of the licence texts as lists of lower-case words."""
    paragraphs = [p for p in re.split(r"\n\s*\n", license_text("\n\n", limit=6)) if len(p.split()) > 3]
    return [re.findall(r"\w+", p.lower()) for p in paragraphs[:120]]


def counted(docs):
    """sklearn's count matrix of `docs` (lists of words) and its vocabulary."""
    vectorizer = sklearn_text.CountVectorizer(analyzer=lambda doc: doc)
    counts = vectorizer.fit_transform(docs).tocsr()
    counts.sort_indices()
    return counts, vectorizer.vocabulary_


def matrix_of(counts):
    m = SparseTermMatrix()
    for d in range(counts.shape[0]):
        row = counts.getrow(d)
        # Given in descending term order: the matrix sorts each row itself.
        m.add_document([(int(t), int(f)) for t, f in zip(row.indices[::-1], row.data[::-1])])
    return m


def decode_term_state(state):
    """(data, indices, indptr, num_docs, num_terms) of a state."""
    read = varints(state).__next__
    arrays = [[read() for _ in range(read())] for _ in range(3)]
    return (*arrays, read(), read())


def term_state(data, indices, indptr, num_docs, num_terms):
    out = b""
    for seq in (data, indices, indptr):
        out += varint(len(seq)) + b"".join(varint(x) for x in seq)
    return out + varint(num_docs) + varint(num_terms)


def similarity_state(distances, n_docs, metric):
    return varint(len(distances)) + b"".join(struct.pack("<d", d) for d in distances) + varint(n_docs) + bytes([metric])


def saved_and_loaded(m, tmp_path):
    """`m` saved, checked to be a version 2 container, and loaded again; also
    loaded from a version 1 container of its state. Both copies are returned."""
    cls, state = type(m), m.__getstate__()
    path = tmp_path / "saved.vnc"
    m.save(str(path))
    assert path.read_bytes()[:6] == b"VNC1\x02\x00"
    raw = tmp_path / "raw.vnc"
    raw.write_bytes(b"VNC1" + struct.pack("<H", 1) + state)
    copies = cls.load(str(path)), cls.load(str(raw))
    for loaded in copies:
        assert type(loaded) is cls and loaded.__getstate__() == state and repr(loaded) == repr(m)
    return copies


def refused_file(cls, tmp_path, content, text):
    """Loading a file of `content` fails with ValueError `text`, a prefix
    (`...` ending it) or the whole message."""
    path = tmp_path / "refused.vnc"
    path.write_bytes(content)
    text = text.format(path=path)
    pattern = "^" + re.escape(text[:-3]) if text.endswith("...") else "^" + re.escape(text) + "$"
    with pytest.raises(ValueError, match=pattern):
        cls.load(str(path))


# ------------------------------------------------------------ SparseTermMatrix


def test_new_matrix():
    m = SparseTermMatrix()
    assert (m.num_docs(), m.num_terms(), m.nnz(), m.density(), m.memory_usage()) == (0, 0, 0, 0.0, 8)
    assert repr(m) == "SparseTermMatrix(num_docs=0, num_terms=0, nnz=0)"
    assert m.__getstate__() == bytes.fromhex("00 00 01 00 00 00")
    m.add_document([(3, 2), (1, 5)])
    assert m.__getstate__() == bytes.fromhex("02 05 02 02 01 03 02 00 02 01 04")
    assert SparseTermMatrix.__doc__.startswith("Compressed Sparse Row (CSR) document-term matrix.\n\nMemory-efficient")


@pytest.mark.parametrize("pairs, row, term, freq, length, num_terms", [
    ([(3, 2), (1, 5), (3, 7)], [(1, 5), (3, 2), (3, 7)], 3, 7, 14, 4),   # repeats stored, the later one read
    ([(0, 0)], [(0, 0)], 0, 0, 0, 1),                                    # a zero frequency is stored
    ([(4294967295, 1)], [(4294967295, 1)], 4294967295, 1, 1, 4294967296),
    ([(9, 1), (2, 4), (5, 3)], [(2, 4), (5, 3), (9, 1)], 6, 0, 8, 10),    # a term between two others
    ([], [], 0, 0, 0, 0),
])
def test_add_document_rows(pairs, row, term, freq, length, num_terms):
    m = SparseTermMatrix()
    m.add_document(pairs)
    assert m.get_document_terms(0) == row
    assert m.get_term_freq(0, term) == freq
    assert m.document_term_count(0) == len(pairs)
    assert m.document_length(0) == length
    assert (m.num_docs(), m.num_terms(), m.nnz()) == (1, num_terms, len(pairs))
    assert m.memory_usage() == 8 * 2 + 8 * len(pairs)


def test_queries_beyond_the_documents():
    m = SparseTermMatrix()
    m.add_document([(0, 1), (2, 2)])
    m.add_document([])
    assert m.get_document_terms(1) == []
    assert m.cosine_similarity(0, 1) == 0.0
    assert (m.get_term_freq(5, 0), m.document_length(5), m.document_term_count(5)) == (0, 0, 0)
    assert m.cosine_similarity(0, 5) == m.cosine_similarity(5, 0) == 0.0
    assert m.cosine_similarity_tfidf(0, 5, [1, 1, 1]) == 0.0
    with pytest.raises(ValueError, match=out_of_range(5, 2)):
        m.get_document_terms(5)


def test_density_counts_stored_entries():
    m = SparseTermMatrix()
    m.add_document([(0, 1), (0, 1)])
    assert (m.nnz(), m.num_terms(), m.density()) == (2, 1, 2.0)
    m.add_document([(3, 1)])
    assert m.density() == 3 / 8


@pytest.mark.parametrize("call, exc, text, note", [
    (lambda m: m.add_document("ab"), TypeError, "Can't extract `str` to `Vec`", "term_freqs"),
    (lambda m: m.add_document([(1, 2, 3)]), ValueError, "expected tuple of length 2, but got tuple of length 3",
     "term_freqs"),
    (lambda m: m.add_document([(1, -2)]), OverflowError, None, "term_freqs"),
    (lambda m: m.add_document([[1, 2]]), TypeError, None, "term_freqs"),
    (lambda m: m.get_term_freq(-1, 0), OverflowError, None, "doc_id"),
    (lambda m: m.get_term_freq(0, 2**32), OverflowError, "out of range integral type conversion attempted",
     "term_id"),
    (lambda m: m.cosine_similarity_tfidf(0, 0, "12"), TypeError, "Can't extract `str` to `Vec`", "doc_freqs"),
    (lambda m: m.__setstate__(bytearray(b"\x00\x00\x01\x00\x00\x00")), TypeError, None, "state"),
    (lambda m: m.save(b"/tmp/x"), TypeError, None, "path"),
])
def test_argument_errors_change_nothing(call, exc, text, note):
    m = SparseTermMatrix()
    m.add_document([(1, 1)])
    before = m.__getstate__()
    with pytest.raises(exc) as info:
        call(m)
    assert text is None or str(info.value) == text
    assert info.value.__notes__ == [f"while processing '{note}'"]
    assert m.__getstate__() == before


def test_csr_arrays_and_raw_cosine_agree_with_scipy(corpus):
    counts, _ = counted(corpus)
    m = matrix_of(counts)
    data, indices, indptr, num_docs, num_terms = decode_term_state(m.__getstate__())
    assert (data, indices, indptr) == (counts.data.tolist(), counts.indices.tolist(), counts.indptr.tolist())
    assert (num_docs, num_terms, m.nnz()) == (counts.shape[0], counts.shape[1], counts.nnz)
    assert m.density() == counts.nnz / (counts.shape[0] * counts.shape[1])
    rebuilt = scipy_sparse.csr_matrix((data, indices, indptr), shape=(num_docs, num_terms))
    expected = sklearn_pairwise.cosine_similarity(rebuilt)
    n = counts.shape[0]
    ours = np.array([[m.cosine_similarity(a, b) for b in range(n)] for a in range(n)])
    np.testing.assert_allclose(ours, expected, rtol=1e-12, atol=1e-12)
    for d in (0, 7, n - 1):
        row = counts.getrow(d)
        assert m.get_document_terms(d) == list(zip(row.indices.tolist(), row.data.tolist()))
        assert m.document_length(d) == row.sum()
        assert all(m.get_term_freq(d, t) == f for t, f in m.get_document_terms(d))


def test_tfidf_cosine_agrees_with_scikit_learn(corpus):
    counts, vocabulary = counted(corpus)
    m = matrix_of(counts)
    doc_freqs = np.bincount(counts.indices, minlength=counts.shape[1]).tolist()
    # Smooth idf ln((N + 1) / (df + 1)) + 1 and sublinear tf ln(f) + 1, rows l2-normalised.
    vectorizer = sklearn_text.TfidfVectorizer(analyzer=lambda doc: doc, vocabulary=vocabulary, sublinear_tf=True)
    expected = sklearn_pairwise.cosine_similarity(vectorizer.fit_transform(corpus))
    n = counts.shape[0]
    ours = np.array([[m.cosine_similarity_tfidf(a, b, doc_freqs) for b in range(n)] for a in range(n)])
    np.testing.assert_allclose(ours, expected, rtol=1e-12, atol=1e-12)
    assert (ours == ours.T).all()
    assert m.cosine_similarity_tfidf(0, 1, []) == 0.0


def test_tfidf_weights_of_missing_and_zero_frequency_terms():
    m = SparseTermMatrix()
    m.add_document([(0, 2), (1, 1), (2, 0)])
    m.add_document([(0, 1), (1, 3)])
    m.add_document([(1, 1), (2, 5)])
    n = 3

    def weight(f, df):
        return (math.log(f) + 1) * (math.log((n + 1) / (df + 1)) + 1) if f > 0 and df > 0 else 0.0

    # Term 2 has no document frequency here, so only terms 0 and 1 weigh.
    doc_freqs = [2, 3]
    a = [weight(2, 2), weight(1, 3)]
    b = [weight(1, 2), weight(3, 3)]
    expected = (a[0] * b[0] + a[1] * b[1]) / math.sqrt((a[0] ** 2 + a[1] ** 2) * (b[0] ** 2 + b[1] ** 2))
    assert m.cosine_similarity_tfidf(0, 1, doc_freqs) == pytest.approx(expected, rel=1e-15)
    # The zero frequency of term 2 weighs 0 even with a document frequency.
    assert m.cosine_similarity_tfidf(0, 2, [2, 3, 1]) == pytest.approx(
        weight(1, 3) * weight(1, 3) / math.sqrt((weight(2, 2) ** 2 + weight(1, 3) ** 2)
                                                * (weight(1, 3) ** 2 + weight(5, 1) ** 2)), rel=1e-15)


def test_a_repeated_term_counts_once_in_the_tfidf_cosine():
    m = SparseTermMatrix()
    m.add_document([(2, 3), (2, 3)])
    m.add_document([(2, 1), (5, 4), (2, 9)])
    doc_freqs = [0, 0, 2, 0, 0, 1]
    assert m.cosine_similarity_tfidf(0, 0, doc_freqs) == 1.0
    assert m.cosine_similarity_tfidf(0, 1, doc_freqs) == m.cosine_similarity_tfidf(1, 0, doc_freqs) <= 1.0
    # Row 1 counts term 2 at frequency 9, its later entry.
    w2 = (math.log(9) + 1) * (math.log(3 / 3) + 1)
    w5 = (math.log(4) + 1) * (math.log(3 / 2) + 1)
    assert m.cosine_similarity_tfidf(0, 1, doc_freqs) == pytest.approx(w2 / math.hypot(w2, w5), rel=1e-15)
    # The raw cosine pairs repeated ids one to one, as stored.
    assert m.cosine_similarity(0, 0) == pytest.approx(1.0)


def test_raw_cosine_edges():
    m = SparseTermMatrix()
    m.add_document([(0, 3), (4, 1)])
    m.add_document([(1, 2)])
    m.add_document([(0, 0), (4, 0)])
    assert m.cosine_similarity(0, 0) == pytest.approx(1.0)
    assert m.cosine_similarity(0, 1) == 0.0
    assert m.cosine_similarity(0, 2) == m.cosine_similarity(2, 2) == 0.0


def test_pickle_copy_and_save_load_round_trips(corpus, tmp_path):
    counts, _ = counted(corpus[:40])
    m = matrix_of(counts)
    state = m.__getstate__()
    for other in (pickle.loads(pickle.dumps(m)), copy.deepcopy(m)):
        assert type(other) is SparseTermMatrix and other.__getstate__() == state
    for loaded in saved_and_loaded(m, tmp_path):
        assert loaded.cosine_similarity_tfidf(3, 5, [1] * 2000) == m.cosine_similarity_tfidf(3, 5, [1] * 2000)
    refused_file(SparseTermMatrix, tmp_path, b"VNC1\x03\x00" + state,
                 "{path}: VNC v3 is a Lexicon-specific format and cannot be loaded via the generic path...")
    refused_file(SparseTermMatrix, tmp_path, b"VNC1\x01\x00\x02\x01", EOF_TEXT)


def test_states_that_do_not_decode_change_nothing():
    m = SparseTermMatrix()
    m.add_document([(1, 1)])
    before = m.__getstate__()
    for state, text in [(b"", EOF_TEXT), (before[:-1], EOF_TEXT),
                        (b"\x01\x80\x80\x80\x80\x80", "Found a varint that didn't terminate. "
                                                       "Is the usize too big for this platform?"),
                        (varint(2**40), EOF_TEXT)]:
        with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
            m.__setstate__(state)
        assert m.__getstate__() == before
    m.__setstate__(before + b"trailing")
    assert m.__getstate__() == before


# Decoded states are not checked against the invariants; each query of an
# inconsistent row is a ValueError (or a value), never a read outside the arrays.
@pytest.mark.parametrize("state, doc", [
    (term_state([1, 2], [0, 1], [0, 5], 1, 2), 0),        # the row ends beyond the entries
    (term_state([1, 2], [0], [0, 2], 1, 2), 0),           # indices shorter than data
    (term_state([1, 2], [0, 1], [2, 1], 1, 2), 0),        # offsets that decrease
    (term_state([1, 2], [0, 1], [0], 1, 2), 0),           # no end offset for the row
    (term_state([1, 2], [0, 1], [], 3, 2), 2),            # no offsets at all
    (term_state([], [], [0, 0], 2**64 - 1, 0), 1),        # a document count far beyond the offsets
])
def test_inconsistent_states_never_read_outside(state, doc):
    m = SparseTermMatrix()
    m.__setstate__(state)
    for query in (lambda: m.get_document_terms(doc), lambda: m.get_term_freq(doc, 1),
                  lambda: m.document_length(doc), lambda: m.document_term_count(doc),
                  lambda: m.cosine_similarity(doc, doc), lambda: m.cosine_similarity_tfidf(doc, doc, [1, 1])):
        with pytest.raises(ValueError, match="^matrix state is inconsistent"):
            query()
    m.density(), m.memory_usage(), repr(m)


def test_add_document_after_a_state_without_offsets():
    m = SparseTermMatrix()
    m.__setstate__(term_state([], [], [], 0, 0))
    m.add_document([(2, 4)])
    assert m.get_document_terms(0) == [(2, 4)]
    assert decode_term_state(m.__getstate__())[2] == [0, 1]


# ------------------------------------------------------------ SimilarityMatrix


def sparse_rows(dense):
    return [[(int(t), float(v)) for t, v in enumerate(row) if v != 0.0] for row in dense]


@pytest.mark.parametrize("metric, scipy_metric", [("euclidean", "euclidean"), ("cosine", "cosine"),
                                                  ("manhattan", "cityblock")])
def test_distances_agree_with_scipy_pdist(metric, scipy_metric):
    rng = np.random.default_rng(5)
    dense = rng.uniform(-1, 2, size=(40, 30)) * (rng.random((40, 30)) < 0.3)
    dense[3] = dense[7]  # a duplicate pair
    m = SimilarityMatrix.from_sparse_vectors(sparse_rows(dense), metric)
    expected = scipy_distance.pdist(dense, scipy_metric)
    assert m.__getstate__()[:2] == varint(len(expected))
    square = scipy_distance.squareform(expected)
    n = len(dense)
    ours = np.array([[m.get_distance(i, j) for j in range(n)] for i in range(n)])
    np.testing.assert_allclose(ours, square, rtol=1e-12, atol=1e-12)
    assert (ours == ours.T).all()
    assert m.mean_distance() == pytest.approx(expected.mean(), rel=1e-12)
    similarity = np.array([[m.get_similarity(i, j) for j in range(n)] for i in range(n)])
    np.testing.assert_allclose(similarity, 1 - square if metric == "cosine" else 1 / (1 + square), rtol=1e-12)
    for doc in (0, 3, n - 1):
        order = sorted((j for j in range(n) if j != doc), key=lambda j: m.get_distance(doc, j))
        assert m.k_nearest_neighbors(doc, 5) == [(j, m.get_distance(doc, j)) for j in order[:5]]


def test_cosine_distances_agree_with_scikit_learn_on_tfidf_rows(corpus):
    tfidf = sklearn_text.TfidfVectorizer(analyzer=lambda doc: doc).fit_transform(corpus).tocsr()
    tfidf.sort_indices()
    rows = [list(zip(tfidf.getrow(d).indices.tolist(), tfidf.getrow(d).data.tolist())) for d in range(tfidf.shape[0])]
    m = SimilarityMatrix.from_sparse_vectors(rows)
    expected = sklearn_pairwise.pairwise_distances(tfidf, metric="cosine")
    n = tfidf.shape[0]
    ours = np.array([[m.get_distance(i, j) for j in range(n)] for i in range(n)])
    np.testing.assert_allclose(ours, expected, atol=1e-12)


@pytest.mark.parametrize("features, metric, distance, similarity", [
    ([[(0, 3.0)], [(1, 4.0)]], "euclidean", 5.0, 1 / 6),
    ([[(0, 3.0)], [(1, 4.0)]], "manhattan", 7.0, 0.125),
    ([[(0, 1.0)], [(0, -1.0)]], "cosine", 2.0, -1.0),
    ([[(0, 1.0)], [(1, 1.0)]], "cosine", 1.0, 0.0),
    ([[], []], "cosine", 1.0, 0.0),                        # an empty vector, even beside an identical one
    ([[(0, 0.0)], [(0, 0.0)]], "cosine", 1.0, 0.0),        # a vector of zeros
    ([[(1, 1.0), (0, 1.0)], [(0, 1.0), (1, 1.0)]], "euclidean", math.sqrt(2), 1 / (1 + math.sqrt(2))),  # walked as given
    ([[(0, 2)], [(0, 5)]], "manhattan", 3.0, 0.25),         # ints are floats
])
def test_pair_examples(features, metric, distance, similarity):
    m = SimilarityMatrix.from_sparse_vectors(features, metric=metric)
    assert m.get_distance(0, 1) == m.get_distance(1, 0) == pytest.approx(distance, rel=1e-15)
    assert m.get_similarity(1, 0) == pytest.approx(similarity, rel=1e-15)
    assert (m.get_distance(1, 1), m.get_similarity(0, 0)) == (0.0, 1.0)


def test_empty_and_single_document_matrices():
    empty = SimilarityMatrix.from_sparse_vectors([])
    assert (empty.n_docs(), empty.mean_distance(), repr(empty)) == (0, 0.0, "SimilarityMatrix(n_docs=0)")
    assert empty.__getstate__() == bytes.fromhex("00 00 01")
    with pytest.raises(ValueError, match=out_of_range(0, 0)):
        empty.k_nearest_neighbors(0, 1)
    with pytest.raises(ValueError, match=out_of_range(0, 0)):
        empty.get_similarity(0, 0)
    one = SimilarityMatrix.from_sparse_vectors([[(0, 1.0)]], "manhattan")
    assert (one.get_distance(0, 0), one.get_similarity(0, 0), one.k_nearest_neighbors(0, 5)) == (0.0, 1.0, [])
    assert one.mean_distance() == 0.0
    pair = SimilarityMatrix.from_sparse_vectors([[(0, 1.0)], [(0, 1.0)]], "cosine")
    assert pair.__getstate__() == bytes.fromhex("01 00 00 00 00 00 00 00 00 02 01")


def test_index_errors_name_the_first_bad_index():
    m = SimilarityMatrix.from_sparse_vectors([[(0, 1.0)], [(1, 1.0)]])
    for call, index in [(lambda: m.get_distance(5, 7), 5), (lambda: m.get_distance(0, 7), 7),
                        (lambda: m.get_similarity(2, 2), 2), (lambda: m.k_nearest_neighbors(2, 1), 2)]:
        with pytest.raises(ValueError, match=out_of_range(index, 2)):
            call()


def test_nearest_neighbours_order():
    features = [[(0, 0.0)], [(0, 2.0)], [(0, -1.0)], [(0, 1.0)], [(0, 1.0)], [(0, float("nan"))], [(0, -2.0)]]
    m = SimilarityMatrix.from_sparse_vectors(features, "euclidean")
    # Equal distances by index; the NaN distance after every number.
    everything = m.k_nearest_neighbors(0, 10)
    assert everything[:5] == [(2, 1.0), (3, 1.0), (4, 1.0), (1, 2.0), (6, 2.0)]
    assert everything[5][0] == 5 and math.isnan(everything[5][1])
    assert m.k_nearest_neighbors(0, 4) == [(2, 1.0), (3, 1.0), (4, 1.0), (1, 2.0)]
    assert m.k_nearest_neighbors(0, 0) == []
    assert [j for j, _ in m.k_nearest_neighbors(5, 3)] == [0, 1, 2]  # every distance NaN: index order


@pytest.mark.parametrize("args, exc, text, note", [
    (("ab",), TypeError, "Can't extract `str` to `Vec`", "features"),
    ((["ab"],), TypeError, "Can't extract `str` to `Vec`", "features"),
    (([[(1, 2.0, 3)]],), ValueError, "expected tuple of length 2, but got tuple of length 3", "features"),
    (([[(-1, 2.0)]],), OverflowError, None, "features"),
    (([[(1, "x")]],), TypeError, None, "features"),
    (([["ab"]], "nope"), TypeError, None, "features"),  # features are converted before the metric is read
    (([], None), TypeError, None, "metric"),
])
def test_from_sparse_vectors_argument_errors(args, exc, text, note):
    with pytest.raises(exc) as info:
        SimilarityMatrix.from_sparse_vectors(*args)
    assert text is None or str(info.value) == text
    assert info.value.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("metric", ["Cosine", "", "cosine ", "l2"])
def test_unknown_metrics(metric):
    with pytest.raises(ValueError, match="^" + re.escape(
            f"unknown metric: {metric}. Expected: euclidean, cosine, manhattan") + "$"):
        SimilarityMatrix.from_sparse_vectors([[(0, 1.0)]], metric)


def test_a_triangle_beyond_memory_is_a_memory_error():
    with pytest.raises(MemoryError):
        SimilarityMatrix.from_sparse_vectors([()] * (1 << 21))


def test_class_surface():
    with pytest.raises(TypeError, match="cannot create"):
        SimilarityMatrix()
    assert SimilarityMatrix.__doc__ == ("Pairwise similarity/distance matrix (upper triangular storage).\n\n"
                                        "Computed from sparse feature vectors using Euclidean, Cosine, or "
                                        "Manhattan distance.")
    assert SimilarityMatrix.load.__doc__.startswith("Load a `SimilarityMatrix` from disk.\n\n**Trusted-source only**")
    assert _similarity_matrix_unpickle.__doc__ == "Helper for SimilarityMatrix pickle deserialization."
    assert structures.__all__[-1] == "_similarity_matrix_unpickle"


def small_matrix():
    return SimilarityMatrix.from_sparse_vectors([[(0, 1.0), (2, 1.0)], [(0, 2.0)], [(1, 1.0), (2, 3.0)]], "manhattan")


def test_reduce_names_the_package_helper_and_pickles_load_in_a_fresh_process():
    m = small_matrix()
    rebuild, (state,) = m.__reduce__()
    assert rebuild is structures._unpickle_similarity_matrix
    assert state == m.__getstate__()
    for other in (pickle.loads(pickle.dumps(m)), copy.copy(m), copy.deepcopy(m), _similarity_matrix_unpickle(state)):
        assert type(other) is SimilarityMatrix and other.__getstate__() == state
    code = ("import pickle, sys\n"
            "m = pickle.loads(sys.stdin.buffer.read())\n"
            "print(type(m).__name__, m.n_docs(), m.get_distance(0, 2), m.k_nearest_neighbors(1, 2))\n")
    out = subprocess.run([sys.executable, "-c", code], input=pickle.dumps(m), capture_output=True, cwd="/")
    assert out.returncode == 0, out.stderr
    assert out.stdout.decode().split(maxsplit=3) == ["SimilarityMatrix", "3", "4.0",
                                                     str(m.k_nearest_neighbors(1, 2)) + "\n"]


def test_save_and_load_round_trip(tmp_path):
    m = small_matrix()
    for loaded in saved_and_loaded(m, tmp_path):
        assert loaded.k_nearest_neighbors(0, 2) == m.k_nearest_neighbors(0, 2)
    refused_file(SimilarityMatrix, tmp_path, b"VNC1\x09\x00" + m.__getstate__(),
                 "{path}: unsupported VNC format version 9...")
    refused_file(SimilarityMatrix, tmp_path, b"VNC1\x01\x00" + similarity_state([], 0, 3), INVALID)


@pytest.mark.parametrize("state, text", [
    (b"", EOF_TEXT),
    (similarity_state([1.0], 2, 3), INVALID),          # no fourth metric
    (similarity_state([1.0], 2, 1)[:-3], EOF_TEXT),
    (varint(2**61) + b"\x00" * 16, EOF_TEXT),           # many distances, few bytes
])
def test_states_that_do_not_decode(state, text):
    m = small_matrix()
    before = m.__getstate__()
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        m.__setstate__(state)
    assert m.__getstate__() == before
    with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
        _similarity_matrix_unpickle(state)
    with pytest.raises(TypeError):
        _similarity_matrix_unpickle(bytearray(state))


def test_decoded_states_are_taken_as_they_are_and_checked_on_lookup():
    m = _similarity_matrix_unpickle(similarity_state([0.5, 0.25], 3, 2) + b"extra")
    assert (m.n_docs(), m.get_distance(0, 1), m.get_distance(2, 0), m.get_similarity(0, 1)) == (3, 0.5, 0.25, 2 / 3)
    assert m.mean_distance() == 0.375
    with pytest.raises(ValueError, match="no stored distance for documents 1 and 2"):
        m.get_distance(2, 1)
    with pytest.raises(ValueError, match="no stored distance"):
        m.k_nearest_neighbors(1, 1)
    huge = _similarity_matrix_unpickle(similarity_state([0.5], 2**64 - 1, 0))
    assert huge.get_distance(0, 1) == 0.5
    for i, j in [(1, 2), (2**64 - 3, 2**64 - 2), (0, 2**63)]:
        with pytest.raises(ValueError, match="no stored distance"):
            huge.get_distance(i, j)
    with pytest.raises(ValueError, match="no stored distance"):
        huge.k_nearest_neighbors(2**64 - 2, 3)
    assert m.__setstate__(similarity_state([], 0, 0)) is None
    assert repr(m) == "SimilarityMatrix(n_docs=0)"
