"""find_duplicates and DuplicateGroup."""
import pickle
import random
import re

import pytest

from vesk_nlp_core._native.hashing import DuplicateGroup, MinHasher, find_duplicates


def groups_of(result):
    return [(g.canonical_id, g.duplicates) for g in result]


def test_small_inputs():
    hasher = MinHasher()
    assert find_duplicates(hasher, []) == []
    assert find_duplicates(hasher, [(1, ["only", "one", "document"])]) == []
    result = find_duplicates(hasher, [(1, ["a", "b", "c"]), (2, ["a", "b", "c"])])
    assert groups_of(result) == [(1, [(2, 1.0)])]
    assert repr(result[0]) == "DuplicateGroup(canonical_id=1, num_duplicates=1)"


def test_three_identical_documents_form_one_group():
    tokens = "the same words in the same order".split()
    (group,) = find_duplicates(MinHasher(), [(1, tokens), (2, tokens), (3, list(tokens))])
    assert group.canonical_id == 1
    assert sorted(group.duplicates) == [(2, 1.0), (3, 1.0)]


WORDS = [f"w{i}" for i in range(400)]
A = WORDS[0:40]
A_NEAR = WORDS[0:36] + WORDS[300:304]        # most shingles of A
FAR = WORDS[100:140]                          # nothing in common with A


@pytest.mark.parametrize("documents, expected", [
    # The canonical document is the first of its group in input order; 3 has no match.
    ([(5, A), (3, FAR), (9, A)], [(5, [9])]),
    # A chain: A ~ B and B ~ C but not A ~ C. C is not pulled into A's group.
    ([(1, WORDS[0:40]), (2, WORDS[10:50]), (3, WORDS[20:60])], [(1, [2])]),
    # An id given twice: the first occurrence is processed, the second skipped.
    ([(4, A), (4, A), (6, A)], [(4, [6])]),
    # Documents shorter than the shingle size all have the all-empty signature.
    ([(1, []), (2, ["solo"]), (3, A), (4, [])], [(1, [2, 4])]),
])
def test_grouping_walk(documents, expected):
    result = groups_of(find_duplicates(MinHasher(), documents, shingle_size=2, threshold=0.5))
    assert [(c, sorted(d for d, _ in dups)) for c, dups in result] == expected


def test_estimates_compare_the_canonical_signature():
    hasher = MinHasher(num_perm=128, seed=1)
    (group,) = find_duplicates(hasher, [(1, A), (2, A_NEAR), (3, FAR)], threshold=0.5)
    expected = hasher.hash_token_shingles(A, 2).jaccard(hasher.hash_token_shingles(A_NEAR, 2))
    assert group.canonical_id == 1
    assert group.duplicates == [(2, expected)]


def test_threshold_zero_takes_every_candidate():
    hasher = MinHasher(num_perm=4)
    # At threshold 0 the index has one row per band (4 bands of 1 row), so every
    # document that shares one slot with another is its candidate.
    docs = [(i, WORDS[i:i + 30]) for i in range(0, 60, 3)]
    result = find_duplicates(hasher, docs, threshold=0.0)
    assert all(est >= 0.0 for g in result for _, est in g.duplicates)
    grouped = [g.canonical_id for g in result] + [d for g in result for d, _ in g.duplicates]
    assert len(grouped) == len(set(grouped))
    # The first document takes every document that shares one slot with it.
    first = hasher.hash_token_shingles(docs[0][1], 2).values
    sharing = {i for i, t in docs[1:] if any(a == b for a, b in zip(first, hasher.hash_token_shingles(t, 2).values))}
    assert result[0].canonical_id == 0
    assert {d for d, _ in result[0].duplicates} == sharing


def test_shingle_size_zero():
    with pytest.raises(ValueError, match="^window size must be non-zero$"):
        find_duplicates(MinHasher(), [(1, ["a"])], shingle_size=0)
    assert find_duplicates(MinHasher(), [], shingle_size=0) == []


def test_huge_num_perm_without_documents():
    # The index is tuned to one band of num_perm rows; nothing is signed.
    assert find_duplicates(MinHasher(num_perm=2**64 - 59), [], threshold=0.9) == []


@pytest.mark.parametrize("args, exc, text, note", [
    (("not a hasher", []), TypeError, "is not an instance of 'MinHasher'", "hasher"),
    ((MinHasher(), "text"), TypeError, "Can't extract `str` to `Vec`", "documents"),
    ((MinHasher(), {1: ["a"]}), TypeError, "is not an instance of 'Sequence'", "documents"),
    ((MinHasher(), [[1, ["a"]]]), TypeError, "'list' object is not an instance of 'tuple'", "documents"),
    ((MinHasher(), [(1, ["a"], 2)]), ValueError, "expected tuple of length 2, but got tuple of length 3", "documents"),
    ((MinHasher(), [(-1, ["a"])]), OverflowError, "out of range integral type conversion attempted", "documents"),
    ((MinHasher(), [(2**32, ["a"])]), OverflowError, "out of range integral type conversion attempted", "documents"),
    ((MinHasher(), [(1, "a b")]), TypeError, "Can't extract `str` to `Vec`", "documents"),
    ((MinHasher(), [(1, ["a", None])]), TypeError, "'None' is not an instance of 'str'", "documents"),
    ((MinHasher(), [], -1), OverflowError, None, "shingle_size"),
    ((MinHasher(), [], 2, "x"), TypeError, None, "threshold"),
])
def test_argument_errors(args, exc, text, note):
    with pytest.raises(exc, match=text and re.escape(text)) as info:
        find_duplicates(*args)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_group_objects():
    (group,) = find_duplicates(MinHasher(), [(1, A), (2, A)])
    dups = group.duplicates
    dups.append((3, 0.5))
    assert group.duplicates == [(2, 1.0)]  # a fresh list on every access
    assert DuplicateGroup.canonical_id.__doc__ == "The canonical (first-seen) document ID."
    with pytest.raises(TypeError, match="cannot create"):
        DuplicateGroup()
    with pytest.raises(AttributeError):
        group.canonical_id = 5
    with pytest.raises(TypeError):
        pickle.dumps(group)


def exact_jaccard(a, b, n=2):
    sa = {" ".join(a[i:i + n]) for i in range(len(a) - n + 1)}
    sb = {" ".join(b[i:i + n]) for i in range(len(b) - n + 1)}
    return len(sa & sb) / len(sa | sb)


def corpus_with_planted_duplicates():
    """Paragraphs of the licence texts with no near duplicate among them, then
    edited copies of some of them (a few words replaced) later in the input."""
    from real_texts import license_text
    paragraphs = [p.split() for p in license_text("\n\n").split("\n\n")]
    paragraphs = [p for p in paragraphs if len(p) >= 40]
    distinct = []
    for p in paragraphs:
        if all(exact_jaccard(p, q) < 0.2 for q in distinct):
            distinct.append(p)
    rng = random.Random(20)
    originals = distinct[:150]
    docs = [(1000 + i, p) for i, p in enumerate(originals)]
    planted = {}
    next_id = 5000
    for i in rng.sample(range(len(originals)), 30):
        for _ in range(rng.choice([1, 1, 2])):
            copy = list(originals[i])
            for k in rng.sample(range(len(copy)), max(1, len(copy) // 40)):
                copy[k] = "edited" + str(rng.randrange(1000))
            planted.setdefault(1000 + i, []).append((next_id, copy))
            next_id += 1
    copies = [c for group in planted.values() for c in group]
    rng.shuffle(copies)
    return docs + copies, planted


def test_real_corpus_with_planted_near_duplicates():
    docs, planted = corpus_with_planted_duplicates()
    assert len(docs) > 150 and len(planted) == 30
    tokens = dict(docs)
    num_perm = 128
    result = find_duplicates(MinHasher(num_perm=num_perm, seed=99), docs, shingle_size=2, threshold=0.5)
    found = {g.canonical_id: sorted(d for d, _ in g.duplicates) for g in result}
    assert found == {orig: sorted(c for c, _ in copies) for orig, copies in planted.items()}
    for g in result:
        estimates = [e for _, e in g.duplicates]
        assert estimates == sorted(estimates, reverse=True)
        for doc, estimate in g.duplicates:
            exact = exact_jaccard(tokens[g.canonical_id], tokens[doc])
            assert estimate >= 0.5
            assert abs(estimate - exact) <= 4 * (exact * (1 - exact) / num_perm) ** 0.5 + 1e-9
