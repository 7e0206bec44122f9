"""One object of every class shared between threads that read it, write it,
pickle it and save and load it, all at once, for a fixed time.

Each class of the extension has one entry in CLASSES below: a factory for the
shared object, its read operations (methods that take the object's shared
borrow), its write operations (methods that take the exclusive borrow) and,
where the class has them, pickling and save/load. Reads are chosen so that
their answer cannot change under the concurrent writes, and writes so that they
leave the object answering alike (inserting a present term again, restoring the
object's own state), so every answer can be held against the one computed on
the same object by a single thread before the workers start. An object restored
from a pickle or a file must answer every read alike as well.

A borrow conflict must surface as RuntimeError at once: a read that meets a
running write gets "Already mutably borrowed", a write that meets anything
else "Already borrowed". Any other exception, any other text, a conflict on a
class that has no write, or a changed answer is a fault. The resident memory is
sampled after a warm-up; steady growth is a fault too.

Time-bounded, not part of pytest's run:

    python tests/soak/thread_soak.py --seconds 600
    python tests/soak/thread_soak.py --seconds 30 SpanIndex Lexicon

The exit status is 1 on any fault, and also when a class of the module has no
entry (and is not one of the immutable value classes named in VALUE_CLASSES).
"""

from __future__ import annotations

import argparse
import faulthandler
import gc
import importlib
import json
import os
import pickle
import random
import resource
import sys
import tempfile
import threading
import time
from collections import Counter
from dataclasses import dataclass, field
from typing import Any, Callable

import numpy as np
import vesk_nlp_core._native as native
from vesk_nlp_core import diff, hashing, lexicon, matching, readability, segmentation, structure, structures, tokenizer

THREADS = 8
READ_CONFLICT = "Already mutably borrowed"  # a shared borrow met an exclusive one
WRITE_CONFLICT = "Already borrowed"  # an exclusive borrow met any other

# Frozen value classes: their fields are fixed at construction and they carry
# no borrow counter, so threads cannot change or block each other through one.
# Every other class, including the result classes that have a borrow counter,
# needs an entry.
VALUE_CLASSES = {
    "PyTokenSpan", "PyMatchSpan", "PyPatternMatchSpan", "PyRegexMatchSpan",
    "PyFstSearchResult", "PyScoredDoc", "PyPostingEntry", "PySegmentHit",
    "PyCharClassCounts", "PyWordStats", "PyQualityRaw", "TextCounts",
}


# ---------------------------------------------------------------- inputs

def _license_text():
    with open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as f:
        text = f.read()[:12000]
    # Non-ASCII text, so that every offset is converted from bytes.
    return "Zürich liegt am Zürichsee. Dr. Müller kam um 9 Uhr an.\n\n" + text


TEXT = _license_text()
WORDS = TEXT.split()
SHORT = "The quick brown fox jumps over the lazy dog. It was not amused!\n\nNew paragraph here."
TEXTS = [TEXT[i:i + 1500] for i in range(0, 9000, 1500)]
TERMS = sorted(set(w.strip(".,;:()\"'").lower() for w in WORDS if len(w) > 3))[:300]

LEXICON_ENTRIES = [
    {"word": "happy", "senses": [{"part_of_speech": "adj", "definition": "glad",
                                  "synonyms": ["glad", "joyful"], "antonyms": ["sad"]}],
     "all_synonyms": ["glad", "joyful", "cheerful"], "all_antonyms": ["sad"],
     "all_inflections": ["happier", "happiest"], "all_collocations": ["happy hour"],
     "edges": [{"relationship_type": "synonym", "target": "content", "source_pos": "adj", "sense_index": 0}]},
    {"word": "glad", "all_synonyms": ["happy", "pleased"], "all_hypernyms": ["emotional"]},
    {"word": "sad", "all_antonyms": ["happy"], "all_synonyms": ["unhappy", "sorrowful"],
     "all_hypernyms": ["emotional"]},
    {"word": "emotional", "all_hyponyms": ["happy", "sad", "glad"]},
    {"word": "run", "all_inflections": ["runs", "ran", "running"], "all_synonyms": ["sprint", "dash"],
     "senses": [{"part_of_speech": "verb", "sense_index": 0, "synonyms": ["sprint"]},
                {"part_of_speech": "noun", "sense_index": 1, "synonyms": ["jog"]}]},
] + [{"word": f"term{i}", "all_synonyms": [f"term{i + 1}"], "all_hypernyms": ["term"]} for i in range(40)]


def canonical_json(text):
    """A Punkt model's JSON with every list sorted: its sets are written in
    hash order, which differs between equal models."""
    def canon(v):
        if isinstance(v, dict):
            return {k: canon(x) for k, x in v.items()}
        if isinstance(v, list):
            return sorted((canon(x) for x in v), key=lambda x: json.dumps(x, sort_keys=True))
        return v
    return canon(json.loads(text))


def by_score(pairs):
    """(id, score) pairs ranked by score; ties come in no defined order."""
    return sorted(pairs, key=lambda p: (-p[1], p[0]))


def getters(cls):
    """A read for every property of a class."""
    return {name: (lambda o, name=name: getattr(o, name))
            for name, d in vars(cls).items() if type(d).__name__ == "getset_descriptor"}


# ---------------------------------------------------------------- the table

@dataclass
class Entry:
    """How the soak uses one class.

    make:   builds the object that every worker shares.
    reads:  name -> f(obj), calls that take the shared borrow; their answer
            must not change while the writes run.
    writes: name -> f(obj), calls that take the exclusive borrow; each must
            give the same answer every time and leave every read alike.
            A class that defines __setstate__ also gets the write that hands
            the object its own state from before the workers started.
    value:  turns an answer into something comparable with ==, for answers
            that hold objects without value equality.
    pickle: the object round-trips through pickle.
    files:  the object round-trips through obj.save(path) and Class.load(path).
    """

    make: Callable[[], Any]
    reads: dict[str, Callable[[Any], Any]]
    writes: dict[str, Callable[[Any], Any]] = field(default_factory=dict)
    value: Callable[[Any], Any] = lambda answer: answer
    pickle: bool = False
    files: bool = False


def signature(values):
    return hashing.MinHasher(64, 7).hash_token_shingles(values, 2)


def make_minhash_index():
    index = hashing.MinHashIndex.with_threshold(64, 0.5)
    for i, text in enumerate(TEXTS):
        index.insert(i, signature(text.split()))
    index.insert(len(TEXTS), signature(TEXTS[0].split()))  # a duplicate of document 0
    return index


def make_punkt_parameters():
    trainer = segmentation.PunktTrainer()
    trainer.add_abbreviations(["Dr.", "Mr."])
    return trainer.train(TEXT)


def make_trainer():
    # Abbreviations are supplied after the counting, as the writes supply them
    # again: each records the token count at which it was added.
    trainer = segmentation.PunktTrainer()
    trainer.train_incremental(TEXT)
    trainer.add_abbreviations(["Dr.", "Mr."])
    trainer.load_abbreviations_from_json(ABBREVIATIONS_JSON)
    return trainer


def make_lexicon():
    lex = lexicon.Lexicon()
    lex.add_entries(LEXICON_ENTRIES)
    return lex


def make_span_index():
    index = structures.SpanIndex()
    for i in range(60):
        index.add(i % 4, i * 7, i * 7 + 5 + i % 11, 0.25 + (i % 5) / 8)
    return index


def make_inverted_index():
    index = structures.InvertedIndex()
    for doc_id, text in enumerate(TEXTS):
        index.add_document(doc_id, text.lower().split())
    return index


def make_term_matrix():
    matrix = structures.SparseTermMatrix()
    for text in TEXTS:
        words = text.lower().split()
        matrix.add_document([(TERMS.index(w), words.count(w)) for w in sorted(set(words)) if w in TERMS])
    return matrix


def make_similarity_matrix():
    features = [[(i, float(j + 1)) for i, j in enumerate(range(k, k + 5))] for k in range(12)]
    return structures.SimilarityMatrix.from_sparse_vectors(features, "cosine")


def make_frequency_vocabulary():
    vocab = structures.FrequencyVocabulary()
    for i, term in enumerate(TERMS):
        vocab.insert_with_count(term, i + 1)  # distinct counts: top_n has no ties
    return vocab


def make_indexed_vocabulary():
    vocab = structures.IndexedVocabulary()
    for term in TERMS:
        vocab.insert(term)
    return vocab


def make_bloom_vocabulary():
    vocab = structures.BloomVocabulary(1000, 0.01)
    for term in TERMS:
        vocab.insert(term)
    return vocab


BOILERPLATE_DOC = "\n".join(f"ACME Corp. report\nPage {i}\nBody line {i} of the document text.\nConfidential"
                            for i in range(1, 30))
HEADING_DOC = "1. INTRODUCTION\n\nSome text here that runs on.\n\n2.1 Scope of work\nMore text follows.\n"
TOKENS = np.arange(20000, dtype=np.int64) % 397
PUNKT_TEXTS = TEXTS[:5]  # five texts: tokenize_batch runs them on the worker pool
WORD_TOKENIZER = dict(lowercase=True, stopwords=["the", "of", "and"], prefix=0)

CLASSES: dict[str, Entry] = {
    # ---- hashing
    "MinHashSignature": Entry(
        make=lambda: signature(WORDS),
        reads={"len": len, "values": lambda s: s.values, "repr": repr,
               "jaccard_self": lambda s: s.jaccard(s),
               "jaccard_other": lambda s: s.jaccard(signature(WORDS[::2]))},
        pickle=True),
    "MinHasher": Entry(
        make=lambda: hashing.MinHasher(64, 7),
        reads={"hash_set": lambda h: h.hash_set(TERMS).values,
               "hash_char_shingles": lambda h: h.hash_char_shingles(TEXT, 5).values,
               "hash_token_shingles": lambda h: h.hash_token_shingles(WORDS, 3).values,
               "num_perm": lambda h: h.num_perm, "repr": repr},
        pickle=True),
    "MinHashIndex": Entry(
        make=make_minhash_index,
        reads={"len": len, "repr": repr,
               "query_candidates": lambda x: sorted(x.query_candidates(signature(TEXTS[0].split()))),
               "query_above_threshold": lambda x: by_score(x.query_above_threshold(signature(TEXTS[0].split()), 0.1)),
               "get_signature": lambda x: x.get_signature(2).values,
               "get_signature_absent": lambda x: x.get_signature(999)},
        # Inserting a stored signature again leaves every answer alike (it
        # lengthens buckets, which restoring the state undoes).
        writes={"insert_again": lambda x: x.insert(1, signature(TEXTS[1].split()))},
        pickle=True, files=True),
    "DuplicateGroup": Entry(
        make=lambda: hashing.find_duplicates(hashing.MinHasher(64, 7),
                                             [(i, t.split()) for i, t in enumerate(TEXTS + TEXTS[:2])], 2, 0.5)[0],
        reads={"canonical_id": lambda g: g.canonical_id, "duplicates": lambda g: g.duplicates, "repr": repr}),
    "CTPHDigest": Entry(
        make=lambda: hashing.CTPH().hash_str(TEXT),
        reads={"str": str, "repr": repr, "blocks": lambda d: d.blocks, "num_pieces": lambda d: d.num_pieces,
               "window_size": lambda d: d.window_size, "digest_size": lambda d: d.digest_size,
               "similarity_self": lambda d: d.similarity(d),
               "similarity_other": lambda d: d.similarity(hashing.CTPH().hash_str(TEXT[:9000])),
               "piece_similarity": lambda d: d.piece_similarity(hashing.CTPH().hash_str(TEXT[:9000]))},
        pickle=True),
    "CTPH": Entry(
        make=lambda: hashing.CTPH(32, 8, 4),
        reads={"compute": lambda c: str(c.compute(TEXT.encode())), "hash_str": lambda c: str(c.hash_str(TEXT)),
               "repr": repr},
        pickle=True),
    "TokenCTPH": Entry(
        make=lambda: hashing.TokenCTPH(4, 8),
        reads={"compute": lambda c: str(c.compute(TOKENS)), "repr": repr},
        pickle=True),
    # ---- lexicon
    "Lexicon": Entry(
        make=make_lexicon,
        reads={"len": len, "in": lambda x: "happy" in x, "contains": lambda x: x.contains("glad"),
               "synonyms": lambda x: x.synonyms("happy"), "antonyms": lambda x: x.antonyms("happy"),
               "hypernyms": lambda x: x.hypernyms("sad"), "hyponyms": lambda x: x.hyponyms("emotional"),
               "inflections": lambda x: x.inflections("run"), "collocations": lambda x: x.collocations("happy"),
               "related": lambda x: x.related("run", "synonym", "noun", 1),
               "get_senses": lambda x: x.get_senses("run"),
               "expand_query": lambda x: sorted(x.expand_query(["happy", "term3"], ["synonym", "hypernym"], 3)),
               "expand_query_sense_aware": lambda x: sorted(x.expand_query_sense_aware([("run", "noun", 1), ("happy", None, None)], ["synonym"])),
               "to_fst_set": lambda x: x.to_fst_set().prefix_search("")},
        # An entry added again replaces its equal.
        writes={"add_entry": lambda x: x.add_entry(LEXICON_ENTRIES[0]),
                "add_entries": lambda x: x.add_entries(LEXICON_ENTRIES[:6])},
        pickle=True, files=True),
    # ---- matching
    "MultiPatternMatcher": Entry(
        make=lambda: matching.MultiPatternMatcher(["licen", "free", "software", "copy", "program", "zürich"],
                                                  case_insensitive=True, longest_match=True),
        reads={"count": lambda m: m.count(TEXT), "find_all": lambda m: m.find_all(TEXT),
               "is_match": lambda m: m.is_match(SHORT),
               "replace_all": lambda m: m.replace_all(TEXT, ["L", "F", "S", "C", "P", "Z"]),
               "pattern_count": lambda m: m.pattern_count(), "find_all_batch": lambda m: m.find_all_batch(TEXTS)},
        pickle=True),
    "RegexMatcher": Entry(
        make=lambda: matching.RegexMatcher(r"(?P<stem>\w+)ing\b"),
        reads={"is_match": lambda r: r.is_match(TEXT), "count": lambda r: r.count(TEXT),
               "find_all": lambda r: r.find_all(TEXT), "find_first": lambda r: r.find_first(TEXT),
               "split": lambda r: r.split(TEXT), "replace_all": lambda r: r.replace_all(TEXT, "$stem"),
               "find_all_batch": lambda r: r.find_all_batch(TEXTS), "pattern": lambda r: r.pattern()},
        pickle=True),
    "RegexSetMatcher": Entry(
        make=lambda: matching.RegexSetMatcher([r"\bfree\b", r"Zürich\w*", r"\d+", r"nomatch\d{9}"]),
        reads={"is_match": lambda r: r.is_match(TEXT), "matching_patterns": lambda r: r.matching_patterns(TEXT),
               "pattern_count": lambda r: r.pattern_count()},
        pickle=True),
    "FstSet": Entry(
        make=lambda: matching.FstSet(TERMS + ["zürich", "zürichsee"]),
        reads={"len": len, "in": lambda s: "zürich" in s, "contains": lambda s: s.contains(TERMS[7]),
               "fuzzy_search": lambda s: s.fuzzy_search("licence", 2),
               "prefix_search": lambda s: s.prefix_search("co")},
        pickle=True, files=True),
    "FstMap": Entry(
        make=lambda: matching.FstMap([(t, i * 3) for i, t in enumerate(TERMS)]),
        reads={"len": len, "in": lambda m: TERMS[5] in m, "get": lambda m: m.get(TERMS[9]),
               "get_absent": lambda m: m.get("zzz-absent"), "contains_key": lambda m: m.contains_key(TERMS[0])},
        pickle=True),
    # ---- segmentation
    "PunktParameters": Entry(
        make=make_punkt_parameters,
        reads={"repr": repr, "len": len, "num_abbreviations": lambda p: p.num_abbreviations,
               "num_collocations": lambda p: p.num_collocations, "num_sent_starters": lambda p: p.num_sent_starters,
               "abbreviations": lambda p: sorted(p.abbreviations), "collocations": lambda p: sorted(p.collocations),
               "sent_starters": lambda p: sorted(p.sent_starters), "to_json": lambda p: canonical_json(p.to_json()),
               "tokenizer": lambda p: segmentation.PunktTokenizer(p).tokenize(SHORT)},
        pickle=True, files=True),
    "PunktTokenizer": Entry(
        make=lambda: segmentation.PunktTokenizer(make_punkt_parameters()),
        reads={"tokenize": lambda t: t.tokenize(TEXT), "tokenize_spans": lambda t: t.tokenize_spans(TEXT),
               "count_sentences": lambda t: t.count_sentences(TEXT),
               "tokenize_paragraphs": lambda t: t.tokenize_paragraphs(TEXT),
               "tokenize_paragraphs_flat": lambda t: t.tokenize_paragraphs_flat(TEXT, 0.7),
               "tokenize_batch": lambda t: t.tokenize_batch(PUNKT_TEXTS),
               # Functions that borrow the tokenizer as an argument.
               "segment_sentences": lambda t: segmentation.py_segment_sentences(TEXT, t),
               "segment_paragraphs": lambda t: segmentation.py_segment_paragraphs(TEXT, t),
               "diff": lambda t: diff.py_diff_documents(TEXTS[0], TEXTS[1], tokenizer=t)},
        # The balance it already has.
        writes={"set_precision_recall": lambda t: t.set_precision_recall(0.5)},
        pickle=True),
    # Every trainer method takes the exclusive borrow. Without further
    # counting, finalising again derives the same model, and abbreviations
    # supplied again change nothing.
    "PunktTrainer": Entry(
        make=make_trainer,
        reads={},
        writes={"finalize_training": lambda t: canonical_json(t.finalize_training().to_json()),
                "add_abbreviations": lambda t: t.add_abbreviations(["Dr.", "Mr."]),
                "load_abbreviations_from_json": lambda t: t.load_abbreviations_from_json(ABBREVIATIONS_JSON)}),
    "LineRecord": Entry(
        make=lambda: segmentation.py_extract_line_records(TEXT)[3],
        reads={**getters(segmentation.LineRecord), "repr": repr},
        pickle=True),
    "NormalizedText": Entry(
        make=lambda: segmentation.py_normalize(TEXT, collapse_whitespace=True, fold_case=True,
                                               normalize_unicode_punct=True),
        reads={**getters(segmentation.NormalizedText), "repr": repr,
               "original_char": lambda n: [n.original_char(i) for i in range(0, 13000, 997)]}),
    "BoilerplateRun": Entry(
        make=lambda: segmentation.py_detect_boilerplate(BOILERPLATE_DOC)[0],
        reads={**getters(segmentation.BoilerplateRun), "repr": repr},
        pickle=True),
    "Enumerator": Entry(
        make=lambda: segmentation.py_parse_enumerator("1.2.3 Scope of work"),
        reads={**getters(segmentation.Enumerator), "repr": repr, "segments": lambda e: e.segments()},
        pickle=True),
    # ---- structure
    "HeadingFeatureVector": Entry(
        make=lambda: structure.py_score_heading_features(HEADING_DOC)[0],
        reads={**getters(structure.HeadingFeatureVector), "repr": repr,
               "heading_emit_cost": lambda v: v.heading_emit_cost()}),
    "HeadingCandidate": Entry(
        make=lambda: structure.py_label_lines(HEADING_DOC)["candidates"][0],
        reads={**getters(structure.HeadingCandidate), "repr": repr, "picked_depth": lambda c: c.picked_depth()}),
    # ---- structures
    # Adding to an index or a matrix changes its answers (and would grow it for
    # the whole run): their only write is handing back their own state.
    "InvertedIndex": Entry(
        make=make_inverted_index,
        reads={"doc_count": lambda x: x.doc_count(), "term_count": lambda x: x.term_count(),
               "doc_freq": lambda x: x.doc_freq("the"), "get_postings": lambda x: x.get_postings("license"),
               "query_bm25": lambda x: x.query_bm25(["license", "software", "the"], 3),
               "query_tf_idf": lambda x: x.query_tf_idf(["license", "copy"], 3, "sublinear", "smooth"),
               "query_and": lambda x: x.query_and(["the", "of"]), "query_or": lambda x: x.query_or(["license", "zzz"]),
               "query_bm25_batch": lambda x: x.query_bm25_batch([["license"], ["the", "copy"]], 2),
               "score_bm25": lambda x: x.score_bm25(["license", "the"], 1)},
        pickle=True, files=True),
    "SimilarityMatrix": Entry(
        make=make_similarity_matrix,
        reads={"n_docs": lambda m: m.n_docs(), "get_distance": lambda m: m.get_distance(2, 7),
               "get_similarity": lambda m: m.get_similarity(7, 2), "mean_distance": lambda m: m.mean_distance(),
               "k_nearest_neighbors": lambda m: m.k_nearest_neighbors(3, 4)},
        pickle=True, files=True),
    "SparseTermMatrix": Entry(
        make=make_term_matrix,
        reads={"num_docs": lambda m: m.num_docs(), "nnz": lambda m: m.nnz(), "density": lambda m: m.density(),
               "get_document_terms": lambda m: m.get_document_terms(1),
               "cosine_similarity": lambda m: m.cosine_similarity(0, 1),
               "cosine_similarity_tfidf": lambda m: m.cosine_similarity_tfidf(2, 3, [1 + i % 4 for i in range(len(TERMS))])},
        pickle=True, files=True),
    "SetVocabulary": Entry(
        make=lambda: structures.SetVocabulary(TERMS),
        reads={"len": len, "in": lambda v: TERMS[3] in v, "contains": lambda v: v.contains(TERMS[4]),
               "contains_absent": lambda v: v.contains("zzz-absent")},
        writes={"insert_present": lambda v: v.insert(TERMS[4]), "remove_absent": lambda v: v.remove("zzz-absent")},
        pickle=True),
    "FrequencyVocabulary": Entry(
        make=make_frequency_vocabulary,
        reads={"len": len, "in": lambda v: TERMS[3] in v, "contains": lambda v: v.contains("zzz-absent"),
               "get_count": lambda v: v.get_count(TERMS[10]), "get_id": lambda v: v.get_id(TERMS[11]),
               "top_n": lambda v: v.top_n(7), "total_count": lambda v: v.total_count()},
        # A count of 0 adds nothing to a present term.
        writes={"insert_with_count": lambda v: v.insert_with_count(TERMS[10], 0)},
        pickle=True),
    "IndexedVocabulary": Entry(
        make=make_indexed_vocabulary,
        reads={"len": len, "in": lambda v: TERMS[3] in v, "contains": lambda v: v.contains("zzz-absent"),
               "get_id": lambda v: v.get_id(TERMS[12]), "get_term": lambda v: v.get_term(13),
               "get_term_absent": lambda v: v.get_term(10**6)},
        writes={"insert_present": lambda v: v.insert(TERMS[12])},
        pickle=True),
    # Only present terms are asked for: a restored filter has fresh hash keys,
    # so its false positives differ.
    "BloomVocabulary": Entry(
        make=make_bloom_vocabulary,
        reads={"in": lambda v: TERMS[3] in v, "contains": lambda v: v.contains(TERMS[77])},
        writes={"insert_present": lambda v: v.insert(TERMS[77])},
        pickle=True),
    "LabeledSpan": Entry(
        make=lambda: structures.LabeledSpan(3, 10, 20, 0.75),
        reads={**getters(structures.LabeledSpan), "repr": repr},
        pickle=True),
    # containing and overlapping take the exclusive borrow (they may rebuild
    # the sorted view), so they run as writes. The editing calls name labels
    # that hold no span, or (compact) find no dead slot, and change nothing.
    "SpanIndex": Entry(
        make=make_span_index,
        reads={"len": len, "get": lambda x: x.get(17), "get_absent": lambda x: x.get(10**6)},
        writes={"freeze": lambda x: x.freeze(), "containing": lambda x: x.containing(100),
                "overlapping": lambda x: x.overlapping(50, 200), "tombstone_absent": lambda x: x.tombstone(10**6),
                "compact": lambda x: x.compact(), "merge_adjacent": lambda x: x.merge_adjacent(99, 0),
                "subtract": lambda x: x.subtract(98, 99),
                "resolve_overlaps_by_score": lambda x: x.resolve_overlaps_by_score([99])},
        value=lambda a: repr(a) if isinstance(a, structures.LabeledSpan) else a,
        pickle=True, files=True),
    # ---- readability
    "SyllableMap": Entry(
        make=lambda: readability.SyllableMap([(t, len(t) % 5 + 1) for t in TERMS]),
        reads={"len": len, "in": lambda m: TERMS[5] in m, "get": lambda m: m.get(TERMS[9]),
               "get_absent": lambda m: m.get("zzz-absent")},
        files=True),
    # ---- tokenizer
    # The regex methods take the exclusive borrow without changing anything.
    "Tokenizer": Entry(
        make=lambda: tokenizer.Tokenizer(**WORD_TOKENIZER),
        reads={"tokenize": lambda t: t.tokenize(TEXT), "tokenize_words": lambda t: t.tokenize_words(TEXT),
               "tokenize_batch": lambda t: t.tokenize_batch(TEXTS),
               "tokenize_words_batch": lambda t: t.tokenize_words_batch(TEXTS)},
        writes={"tokenize_regex": lambda t: t.tokenize_regex(TEXT),
                "tokenize_regex_words": lambda t: t.tokenize_regex_words(TEXT, r"\w+"),
                "tokenize_regex_batch": lambda t: t.tokenize_regex_batch(TEXTS),
                "tokenize_regex_words_batch": lambda t: t.tokenize_regex_words_batch(TEXTS, r"[A-Za-z]+")},
        pickle=True),
}

ABBREVIATIONS_JSON = ""  # written by main() into the run's scratch folder


# ---------------------------------------------------------------- the run

def module_classes():
    """Every class registered by the submodules, by name."""
    found = {}
    for sub in native.__all__[1:]:
        module = importlib.import_module(f"{native.__name__}.{sub}")
        for name in getattr(module, "__all__", ()):
            if isinstance(getattr(module, name), type):
                found[name] = getattr(module, name)
    return found


class Shared:
    """One entry's shared object with its single-thread answers and counts."""

    def __init__(self, name, entry, cls):
        self.name, self.entry, self.cls = name, entry, cls
        self.obj = entry.make()
        if type(self.obj) is not cls:
            raise TypeError(f"{name}: the factory made a {type(self.obj).__name__}")
        self.ops = [("read", n, f) for n, f in entry.reads.items()]
        self.ops += [("write", n, f) for n, f in entry.writes.items()]
        if "__setstate__" in vars(cls):
            state = self.obj.__getstate__()
            self.ops.append(("write", "__setstate__", lambda o, state=state: o.__setstate__(state)))
        if entry.pickle:
            self.ops.append(("pickle", "pickle", None))
        if entry.files:
            self.ops.append(("files", "save/load", None))
        self.has_writes = any(kind == "write" for kind, _, _ in self.ops)
        self.expected = {n: entry.value(f(self.obj)) for kind, n, f in self.ops if kind in ("read", "write")}
        # An answer must be a value: asked twice by one thread it compares
        # equal (objects compared by identity need `value`).
        for n, got, want in self.check(self.obj, reads_only=False):
            raise TypeError(f"{name}.{n}: two single-thread answers differ: {short(got)} and {short(want)}")
        self.lock = threading.Lock()
        self.calls = Counter()
        self.conflicts = Counter()

    def check(self, obj, reads_only=True):
        """Differences of obj's answers from the single-thread ones."""
        wrong = []
        for kind, n, f in self.ops:
            if kind == "read" or (kind == "write" and not reads_only and n != "__setstate__"):
                got = self.entry.value(f(obj))
                if got != self.expected[n]:
                    wrong.append((n, got, self.expected[n]))
        return wrong


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.seen = Counter()

    def add(self, where, text):
        with self.lock:
            self.seen[where, text] += 1

    def report(self):
        for (where, text), n in sorted(self.seen.items()):
            print(f"FAULT {where}: {text} ({n}x)")


def short(value, limit=300):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


def run_op(shared, kind, name, fn, scratch, faults):
    """One operation on the shared object; records what it found."""
    where = f"{shared.name}.{name}"
    obj = shared.obj
    try:
        if kind in ("read", "write"):
            got = shared.entry.value(fn(obj))
            if got != shared.expected[name]:
                faults.add(where, f"answer {short(got)} differs from the single-thread answer "
                                  f"{short(shared.expected[name])}")
        elif kind == "pickle":
            restored = pickle.loads(pickle.dumps(obj))
            for n, got, want in shared.check(restored):
                faults.add(f"{where}.{n}", f"restored object answers {short(got)}, not {short(want)}")
        else:
            obj.save(scratch)
            restored = shared.cls.load(scratch)
            for n, got, want in shared.check(restored):
                faults.add(f"{where}.{n}", f"loaded object answers {short(got)}, not {short(want)}")
        outcome = "ok"
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as e:  # noqa: BLE001 - the module's internal-fault exception derives from BaseException
        text = str(e)
        # Reading (also for pickling and saving) takes the shared borrow, so it
        # can only meet a running write; a write can meet anything.
        allowed = WRITE_CONFLICT if kind == "write" else (READ_CONFLICT if shared.has_writes else None)
        if type(e) is RuntimeError and text == allowed:
            outcome = "conflict"
        else:
            faults.add(where, f"{type(e).__name__}: {text}")
            outcome = "fault"
    with shared.lock:
        shared.calls[kind] += 1
        if outcome == "conflict":
            shared.conflicts[kind] += 1


def worker(index, objects, order, focus_seconds, deadline, start, scratch_dir, faults):
    rng = random.Random(index)
    scratch = {s.name: os.path.join(scratch_dir, f"{s.name}-{index}.bin") for s in objects}
    while (now := time.monotonic()) < deadline:
        # Most calls go to the class in focus, so that all eight threads meet
        # on one object; the rest mix every class.
        if rng.random() < 0.8:
            shared = order[int((now - start) / focus_seconds) % len(order)]
        else:
            shared = rng.choice(objects)
        kind, name, fn = rng.choice(shared.ops)
        run_op(shared, kind, name, fn, scratch[shared.name], faults)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def memory_sampler(samples, interval, stop):
    while not stop.wait(interval):
        samples.append((time.monotonic(), rss_bytes()))


def memory_growth(samples, start, warmup):
    """(first, last, growth): medians of the first and last thirds of the
    samples taken after the warm-up."""
    steady = [rss for t, rss in samples if t - start >= warmup]
    if len(steady) < 6:
        return None
    third = len(steady) // 3
    first = sorted(steady[:third])[third // 2]
    last = sorted(steady[-third:])[third // 2]
    return first, last, last - first


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the run")
    parser.add_argument("--focus", type=float, default=1.0, help="seconds the threads spend on one class in turn")
    parser.add_argument("--threads", type=int, default=THREADS)
    parser.add_argument("classes", nargs="*", help="names of the classes (default: all)")
    args = parser.parse_args()

    registered = module_classes()
    missing = sorted(set(registered) - set(CLASSES) - VALUE_CLASSES)
    stale = sorted(set(CLASSES) - set(registered))
    if missing or stale:
        sys.exit(f"no soak entry for the classes {missing} / entries for classes the module does not have "
                 f"{stale}: mend CLASSES in {__file__}")
    unknown = [c for c in args.classes if c not in CLASSES]
    if unknown:
        parser.error(f"unknown classes {unknown}; known: {sorted(CLASSES)}")
    names = args.classes or list(CLASSES)

    with tempfile.TemporaryDirectory(prefix="vesk-soak-") as scratch_dir:
        global ABBREVIATIONS_JSON
        ABBREVIATIONS_JSON = os.path.join(scratch_dir, "abbreviations.json")
        with open(ABBREVIATIONS_JSON, "w", encoding="utf-8") as f:
            json.dump(["etc.", "e.g."], f)
        rss_start = rss_bytes()
        objects = [Shared(n, CLASSES[n], registered[n]) for n in names]
        order = objects[:]
        random.Random(0).shuffle(order)

        faults = Faults()
        # A fault of the soak itself in a worker fails the run as well.
        threading.excepthook = lambda a: faults.add(f"thread {a.thread.name}", f"{a.exc_type.__name__}: {a.exc_value}")
        sys.setswitchinterval(1e-4)  # short slices: threads interleave often
        # A hang (a borrow that is never given back, a deadlock) ends the run
        # with every thread's stack.
        faulthandler.enable()
        faulthandler.dump_traceback_later(args.seconds + 300, exit=True)
        start = time.monotonic()
        deadline = start + args.seconds
        warmup = max(5.0, args.seconds / 4)
        samples, stop = [], threading.Event()
        sampler = threading.Thread(target=memory_sampler, args=(samples, max(0.5, args.seconds / 200), stop),
                                   daemon=True)
        sampler.start()
        threads = [threading.Thread(target=worker, args=(i, objects, order, args.focus, deadline, start,
                                                         scratch_dir, faults))
                   for i in range(args.threads)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        stop.set()
        sampler.join()
        faulthandler.cancel_dump_traceback_later()

        # The shared objects answer as they did before the workers started,
        # also to the writes.
        for shared in objects:
            for n, got, want in shared.check(shared.obj, reads_only=False):
                faults.add(f"{shared.name}.{n}", f"after the run answers {short(got)}, not {short(want)}")

    print(f"{'class':<22} {'reads':>9} {'writes':>9} {'pickles':>8} {'files':>7}   conflicts (read/write)")
    total = 0
    for shared in sorted(objects, key=lambda s: s.name):
        c, k = shared.calls, shared.conflicts
        total += sum(c.values())
        print(f"{shared.name:<22} {c['read']:>9} {c['write']:>9} {c['pickle']:>8} {c['files']:>7}   "
              f"{k['read'] + k['pickle'] + k['files']}/{k['write']}")
    gc.collect()
    rss_end = rss_bytes()
    mib = 1 << 20
    print(f"{total} calls in {args.seconds:.0f} s by {args.threads} threads")
    print(f"resident memory: {rss_start / mib:.1f} MiB at start, {rss_end / mib:.1f} MiB at end, "
          f"peak {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.1f} MiB")
    growth = memory_growth(samples, start, warmup)
    if growth is None:
        print("too few memory samples after the warm-up to judge growth")
    else:
        first, last, grown = growth
        # Allocator arenas settle during the warm-up; what still grows after it
        # by more than this is kept by the calls.
        limit = max(16 * mib, first // 10)
        print(f"after the warm-up ({warmup:.0f} s): {first / mib:.1f} MiB, then {last / mib:.1f} MiB "
              f"(growth {grown / mib:+.1f} MiB, limit {limit / mib:.0f} MiB)")
        if grown > limit:
            faults.add("memory", f"resident memory grew by {grown / mib:.1f} MiB after the warm-up")
    faults.report()
    sys.exit(1 if faults.seen else 0)


if __name__ == "__main__":
    main()
