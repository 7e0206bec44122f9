"""Every registered callable with positional parameters gives the same outcome
whether its arguments come by position, by keyword, or partly each way.

Positional arguments are copied into per-parameter slots (a plain positional
call takes a block copy of its own, a call with keywords the general parser),
keywords are matched into the same slots by name. A slot filled wrongly, an
argument dropped so that its default is taken or moved to its neighbour,
shows as a difference between two calls that give the same values. The
callables are found by walking the module, so one registered without sample
arguments fails here until it gets some."""
import inspect
import json
import types
from dataclasses import dataclass
from typing import NamedTuple

import numpy as np
import pytest
from outcomes import f32, outcome_as, u32
from inverted_index_state import content as inverted_index_content
from punkt_models import content

import vesk_nlp_core._native as native
from vesk_nlp_core._native.structures import LabeledSpan, SpanIndex
from vesk_nlp_core._native import hashing as h, lexicon as lx, matching as m, readability as rd, segmentation as seg
from vesk_nlp_core._native import structures as st, tokenizer as tok

# ---------------------------------------------------------------- the registered callables


@dataclass(frozen=True)
class Target:
    name: str  # "submodule.function", "submodule.Class" (its constructor) or "submodule.Class.method"
    kind: str  # "function", "constructor", "method" or "static"
    owner: object  # the submodule or the class
    attribute: str | None  # None for a constructor

    @property
    def class_name(self):
        """The name of a method's class, "submodule.Class"."""
        return self.name.rsplit(".", 1)[0]

    def signature(self):
        obj = self.owner if self.attribute is None else getattr(self.owner, self.attribute)
        return inspect.signature(obj)

    def positional(self):
        """The parameters that can be given by position or by keyword."""
        return [p for p in self.signature().parameters.values() if p.kind is p.POSITIONAL_OR_KEYWORD]


def registered():
    for sub_name in native.__all__:
        sub = getattr(native, sub_name)
        if not isinstance(sub, types.ModuleType):
            continue
        for member in getattr(sub, "__all__", ()):
            obj = getattr(sub, member)
            name = f"{sub_name}.{member}"
            if not isinstance(obj, type):
                yield Target(name, "function", sub, member)
                continue
            if obj.__text_signature__ is not None:
                yield Target(name, "constructor", obj, None)
            for attr, raw in vars(obj).items():
                if getattr(getattr(obj, attr), "__text_signature__", None) is not None:
                    kind = "static" if isinstance(raw, staticmethod) else "method"
                    yield Target(f"{name}.{attr}", kind, obj, attr)


# Slot wrappers (`__eq__($self, value, /)`) and the generic `__new__($type, *args, **kwargs)`
# have no parameter that can come both ways and drop out here.
TARGETS = {t.name: t for t in registered() if t.positional()}
DEFAULTED = sorted(n for n, t in TARGETS.items() if any(p.default is not p.empty for p in t.positional()))


# ---------------------------------------------------------------- comparing outcomes

def punkt_state(tokenizer):
    balance, _, model = tokenizer.__getstate__().decode().partition("|")
    return balance, content(model)


VOCABULARY_PROBES = ["apple", "kiwi", "lime", "pear", ""]


def vocabulary_content(v):
    """What a vocabulary answers about the probe words (its state lists map entries in map order)."""
    form = [len(v), [w in v for w in VOCABULARY_PROBES]]
    if hasattr(v, "get_id"):
        form.append([v.get_id(w) for w in VOCABULARY_PROBES])
    if hasattr(v, "top_n"):
        form.append(sorted(v.top_n(len(v))))
    if hasattr(v, "get_term"):
        form.append([v.get_term(i) for i in range(len(v))])
    return form


def lexicon_content(lexicon):
    words = lexicon.to_fst_set(include_inflections=False).prefix_search(prefix="")
    return [(w, lexicon.get_senses(word=w), lexicon.inflections(word=w), lexicon.synonyms(word=w)) for w in words]


# Classes whose state lists hash-ordered content, compared by what they hold.
OWN_FORMS = {
    "PunktParameters": content,
    "PunktTokenizer": punkt_state,
    "SetVocabulary": vocabulary_content,
    "FrequencyVocabulary": vocabulary_content,
    "IndexedVocabulary": vocabulary_content,
    "Lexicon": lexicon_content,
    # A map shows nothing but lookups: those of the samples' words.
    "SyllableMap": lambda s: (len(s), [s.get(word) for word in ("met", "apple")]),
    "InvertedIndex": inverted_index_content,
}


def plain(value):
    """A form of a result that compares by value: arrays by dtype, shape and
    bytes, NaN as a marker, instances of our classes that compare by identity
    by their state, constructor arguments, attributes and repr."""
    if isinstance(value, np.ndarray):
        return "ndarray", value.dtype.str, value.shape, value.tobytes()
    if isinstance(value, float) and value != value:
        return "nan"
    if isinstance(value, (list, tuple)):
        return type(value)(plain(v) for v in value)
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    kind = type(value)
    if kind.__name__ in OWN_FORMS:
        return kind.__name__, OWN_FORMS[kind.__name__](value)
    if not kind.__module__.startswith(native.__name__) or kind.__eq__ is not object.__eq__:
        return value
    views = {a: plain(getattr(value, a)()) for a in ("__getstate__", "__getnewargs__") if a in vars(kind)}
    views.update((a, plain(getattr(value, a))) for a, d in vars(kind).items()
                 if isinstance(d, types.GetSetDescriptorType))
    if kind.__repr__ is not object.__repr__:
        views["repr"] = repr(value)
    assert views, f"no way to compare {kind.__qualname__} values: give the class an entry in OWN_FORMS"
    return kind.__qualname__, views


@dataclass(frozen=True)
class Returned:
    """A result, told apart from the (type name, message, notes) of an exception."""
    value: object


class Sample(NamedTuple):
    args: tuple  # one value per positional parameter, in order
    keywords: dict  # keyword-only arguments, given by keyword on every road that has them


def c(*args, **keywords):
    return Sample(args, keywords)


# ---------------------------------------------------------------- the samples


def build(tmp):
    """The samples by callable name, and the instance recipes by class name,
    with the files that the save and load samples use in `tmp`. A sample
    gives each positional parameter a value (a defaulted one not its
    default), and keyword-only arguments with values other than their
    defaults where that is cheap; an entry that is a function makes its
    sample anew for every call, for arguments that a call changes."""
    def f64(*v):
        return np.array(v, dtype=np.float64)

    def matrix(*rows):
        return np.array(rows, dtype=np.float32)

    # Dr. and Mr. are abbreviations of the small Punkt model (and not of the
    # empty one a missing tokenizer means), strong enough to hold a sentence
    # over a blank line at the default balance but not at balance 0, which
    # also breaks after p.m.
    prose = ("We met Dr.\n\nSmith and Mr. Jones at 5 p.m. on Monday. They talked for an hour. Did the U.S. team "
             "win? Yes.\n\nA second paragraph starts here. It has two sentences.")
    page = "ACME Corp Report\nThe body line {0} says something.\nPage {0}\n"
    pages = "".join(page.format(i) for i in range(1, 5))
    outline = "1. Introduction\nThis section explains the scope of the work.\n\n2. Methods\nWe measured things.\n"
    words = ["the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"]
    token_ids = [i * 7 % 13 for i in range(60)]
    haystack = "she sells sea shells; he hers HE"
    vectors = matrix((1, 0, 0), (0.9, 0.1, 0), (0, 1, 0), (0, 0.8, 0.6))

    # Calls made here give their arguments by keyword, so that a broken
    # positional road fails the cases one by one rather than this setup.
    hasher = h.MinHasher(num_perm=16, seed=3)
    sig_a, sig_b = hasher.hash_set(items=["a", "b", "c"]), hasher.hash_set(items=["b", "c", "d"])

    def filled_index():
        index = h.MinHashIndex(bands=4, rows=4)
        index.insert(doc_id=1, signature=sig_a)
        index.insert(doc_id=2, signature=sig_b)
        return index

    filled_index().save(path=str(tmp / "index.bin"))
    ctph_a = h.ctph_hash_str(text="the quick brown fox jumps over the lazy dog " * 12)
    ctph_b = h.ctph_hash_str(text="the quick brown fox leaps over the lazy cat " * 12)
    digest_b = h.CTPHDigest.from_string(s=ctph_b)
    m.FstSet(keys=["apple", "apply", "banana", "band"]).save(path=str(tmp / "set.fst"))
    rd.SyllableMap(entries=[("met", 4)]).save(path=str(tmp / "syllables.fst"))
    trainer = seg.PunktTrainer()
    trainer.add_abbreviations(abbreviations=["dr", "mr"])
    doc = json.loads(trainer.finalize_training().to_json())
    doc["decision_weights"]["provided_abbrev_weights"] = [-0.5] + [-5.0] * 10
    small = seg.PunktParameters.from_json(json=json.dumps(doc))
    small.save(path=str(tmp / "small.npkt.gz"))
    (tmp / "abbr.json").write_text('["Mr.", "approx", "cf."]')

    def filled_inverted_index():
        index = st.InvertedIndex()
        for doc_id, terms in ((1, ["the", "quick", "brown", "fox"]), (2, ["the", "lazy", "dog"]),
                              (3, ["fox", "fox", "the", "dog"]), (4, ["the", "fox", "cat", "cat", "cat", "cat"])):
            index.add_document(doc_id=doc_id, terms=terms)
        return index

    filled_inverted_index().save(path=str(tmp / "inverted.vnc"))
    enum = seg.py_parse_enumerator(line="iv. Scope")
    run = seg.py_detect_boilerplate(text=pages, min_occurrences=2)[0]
    record = seg.py_extract_line_records(text="  Hello world.\n")[0]

    def filled_spans():
        index = SpanIndex()
        for label, start, end, score in [(1, 0, 4, 0.5), (1, 6, 9, 0.8), (2, 2, 7, 0.9)]:
            index.add(label=label, start=start, end=end, score=score)
        return index

    filled_spans().save(path=str(tmp / "spans.vnc"))
    def frequency_vocabulary():
        v = native.structures.FrequencyVocabulary()
        v.insert_with_count(term="apple", count=3)
        v.insert(term="kiwi")
        return v

    def indexed_vocabulary():
        v = native.structures.IndexedVocabulary()
        v.insert(term="apple")
        v.insert(term="kiwi")
        return v

    def bloom_vocabulary():
        v = native.structures.BloomVocabulary(expected_items=100, false_positive_rate=0.05)
        v.insert(term="apple")
        v.insert(term="kiwi")
        return v

    def small_lexicon():
        lexicon = lx.Lexicon()
        lexicon.add_entries(entries=[
            {"word": "bank", "senses": [{"part_of_speech": "noun", "sense_index": 1, "synonyms": ["depository"]}],
             "all_synonyms": ["shore", "depository"], "all_inflections": ["banks"]},
            {"word": "shore", "all_synonyms": ["coast"]}])
        return lexicon

    small_lexicon().save(path=str(tmp / "lexicon.vnc"))

    def filled_terms():
        terms = st.SparseTermMatrix()
        terms.add_document(term_freqs=[(0, 2), (3, 1)])
        terms.add_document(term_freqs=[(3, 4), (1, 1), (0, 1)])
        return terms

    features = [[(0, 1.0), (2, 3.0)], [(1, 2.0)], [(0, 2.0), (2, 1.0)]]

    def filled_similarity():
        return st.SimilarityMatrix.from_sparse_vectors(features=features, metric="manhattan")

    filled_terms().save(path=str(tmp / "terms.vnc"))
    filled_similarity().save(path=str(tmp / "similarity.vnc"))
    other_similarity = st.SimilarityMatrix.from_sparse_vectors(features=features[:2], metric="cosine").__getstate__()

    samples = {
        # aggregation
        "aggregation.vote": c(u32(0, 1, 1, 2), u32(0, 1, 2, 4), 3),
        "aggregation.majority": c(u32(0, 1, 1, 2), u32(0, 1, 2, 4), 3, 0.4),
        "aggregation.union": c(u32(0, 1, 1, 2), u32(0, 1, 2, 4), 4),
        "aggregation.intersection": c(u32(1, 1, 2), u32(0, 1, 3), 3),
        "aggregation.weighted_single": c(u32(0, 1, 1, 2), u32(0, 1, 2, 4), f64(1.0, 2.0, 0.5), 3, 0.3),
        "aggregation.weighted_multi": c(u32(0, 1, 1, 2), u32(0, 1, 2, 4), f64(1.0, 2.0, 0.5), 3, 0.3),
        "aggregation.max_score_single": c(u32(0, 1, 2), f64(0.5, 0.7, 0.2), 3, 0.8),
        "aggregation.max_score_multi": c(u32(0, 1, 2), f64(0.5, 0.7, 0.2), 3, 0.6),
        # algorithms
        **{f"algorithms.{name}": c("kitten", "sitting") for name in (
            "levenshtein", "damerau_levenshtein", "osa", "jaro", "sorensen_dice", "soundex_distance",
            "metaphone_distance", "lcs_distance", "lcs_length", "longest_common_substring",
            "longest_common_substring_length")},
        "algorithms.hamming": c("karolin", "kathrin"),
        "algorithms.jaro_winkler": c("martha", "marhta", 0.2),
        "algorithms.soundex_encode": c("Robert"),
        "algorithms.metaphone_encode": c("Thompson"),
        **{f"algorithms.ngram_{name}": c("abcdefg", "abcxefg", 3) for name in ("jaccard", "cosine", "overlap")},
        "algorithms.token_jaccard": c("The cat sat", "the CAT sat down", True),
        **{f"algorithms.token_ngram_{name}": c("The cat sat on it", "the CAT sat on the mat", 3, True)
           for name in ("jaccard", "cosine", "overlap")},
        **{f"algorithms.{name}": c("apple", ["apply", "ample", "maple", "APPLE", "pineapple"], "levenshtein", 2,
                                   n=3, lowercase=True, prefix_weight=0.2, threshold=0.6)
           for name in ("most_similar", "least_similar")},
        "algorithms.compare_batch": c([("The cat sat on it", "the CAT sat on the mat"), ("martha", "marhta")],
                                      "token-ngram-cosine", 3, True, 0.2),
        # characters
        **{f"characters.{name}": c("A") for name in (
            "is_letter", "is_number", "is_punctuation", "is_symbol", "is_whitespace", "is_uppercase",
            "is_lowercase", "is_terminal_punctuation", "is_internal_punctuation", "is_newline", "is_dash")},
        # ctfidf
        "ctfidf.class_tfidf": c(["The cats sat on the mat mat", "the dogs ran to the big cats", "Dogs ran and ran",
                                 "The big cats sat"], [0, 1, 1, 2], 3, 1, 2, 4, 2, True, True, False, 3, ["big"]),
        # chunking
        "chunking.pack_units": c(u32(0, 10, 20, 30), u32(10, 20, 30, 40), u32(3, 3, 3, 3), 7, 1),
        "chunking.semantic_pack": c(u32(0, 10, 20, 30), u32(10, 20, 30, 40), u32(3, 3, 3, 3), f32(0.9, 0.1, 0.8),
                                    7, 0.5),
        # content_type
        "content_type.py_detect": c(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"),
        # diff
        "diff.py_diff_documents": c("One thing.\nTwo things.\nThree.", "One thing.\nTwo thing.\nFour.",
                                    granularity="line", algorithm="levenshtein", lowercase=False,
                                    match_threshold=0.9, modify_threshold=0.3),
        # hashing
        "hashing.MinHasher": c(16, 7),
        "hashing.MinHasher.hash_set": c(["a", "b", "c"]),
        "hashing.MinHasher.hash_char_shingles": c("hello world", 3),
        "hashing.MinHasher.hash_token_shingles": c(words, 2),
        "hashing.MinHashSignature.jaccard": c(sig_b),
        "hashing.MinHashSignature.__setstate__": c(sig_b.__getstate__()),
        "hashing.MinHashIndex": c(4, 4),
        "hashing.MinHashIndex.with_threshold": c(16, 0.6),
        "hashing.MinHashIndex.insert": c(7, sig_b),
        "hashing.MinHashIndex.query_candidates": c(sig_b),
        "hashing.MinHashIndex.query_above_threshold": c(sig_b, 0.3),
        "hashing.MinHashIndex.get_signature": c(2),
        "hashing.MinHashIndex.__setstate__": c(filled_index().__getstate__()),
        "hashing.MinHashIndex.save": c(str(tmp / "saved-index.bin")),
        "hashing.MinHashIndex.load": c(str(tmp / "index.bin")),
        "hashing.find_duplicates": c(h.MinHasher(num_perm=32, seed=5),
                                     [(1, words), (2, words[:-1] + ["cat"]), (3, words[::-1])], 1, 0.9),
        "hashing.CTPHDigest.similarity": c(digest_b),
        "hashing.CTPHDigest.piece_similarity": c(digest_b),
        "hashing.CTPHDigest.from_string": c(ctph_a),
        "hashing.CTPHDigest.__setstate__": c(digest_b.__getstate__()),
        "hashing.CTPH": c(16, 6, 2),
        "hashing.CTPH.compute": c(b"the quick brown fox jumps over the lazy dog " * 12),
        "hashing.CTPH.hash_str": c("the quick brown fox jumps over the lazy dog " * 12),
        "hashing.TokenCTPH": c(3, 6),
        "hashing.TokenCTPH.compute": c(token_ids),
        "hashing.ctph_hash_bytes": c(b"the quick brown fox jumps over the lazy dog " * 12, 16, 6, 2),
        "hashing.ctph_hash_str": c("the quick brown fox jumps over the lazy dog " * 12, 16, 6, 2),
        "hashing.ctph_similarity": c(ctph_a, ctph_b),
        "hashing.ctph_piece_similarity": c(ctph_a, ctph_b),
        "hashing.token_ctph_hash": c(token_ids, 3, 6),
        # lexicon
        **{f"lexicon.Lexicon.{name}": c("bank") for name in (
            "contains", "synonyms", "antonyms", "hypernyms", "hyponyms", "inflections", "collocations", "get_senses")},
        "lexicon.Lexicon.related": c("bank", "synonym", "noun", 1),
        "lexicon.Lexicon.add_entry": c({"word": "coast", "all_synonyms": ["seaside"]}),
        "lexicon.Lexicon.add_entries": c([{"word": "coast"}, {"word": "bank"}]),
        "lexicon.Lexicon.expand_query": c(["bank"], ["synonym"], 2),
        "lexicon.Lexicon.expand_query_sense_aware": c([("bank", "noun", 1)], ["synonym"]),
        "lexicon.Lexicon.to_fst_set": c(False),
        "lexicon.Lexicon.save": c(str(tmp / "saved-lexicon.vnc")),
        "lexicon.Lexicon.load": c(str(tmp / "lexicon.vnc")),
        "lexicon.Lexicon.__setstate__": c(b"\x01\x01x\x01y" + b"\x00" * 9),
        # matching
        "matching.substring_find_all": c("abcabcab", "bc"),
        "matching.substring_find_all_batch": c(["abcabc", "xbcx"], "bc"),
        "matching.substring_find_first": c("abcabc", "ca"),
        "matching.substring_count": c("abcabcab", "ab"),
        "matching.substring_count_batch": c(["abcabc", "xbcx"], "bc"),
        "matching.substring_find_all_case_insensitive": c("ABCabc", "bC"),
        "matching.MultiPatternMatcher": c(["he", "hers", "HE"], True, True, True),
        "matching.MultiPatternMatcher.count": c(haystack),
        "matching.MultiPatternMatcher.find_all": c(haystack),
        "matching.MultiPatternMatcher.is_match": c(haystack),
        "matching.MultiPatternMatcher.replace_all": c(haystack, ["<1>", "<2>", "<3>"]),
        "matching.MultiPatternMatcher.find_all_batch": c([haystack, "nothing"]),
        "matching.RegexMatcher": c(r"\d+"),
        "matching.RegexMatcher.is_match": c("ab 12 cd 345"),
        "matching.RegexMatcher.count": c("ab 12 cd 345"),
        "matching.RegexMatcher.find_all": c("ab 12 cd 345"),
        "matching.RegexMatcher.find_first": c("ab 12 cd 345"),
        "matching.RegexMatcher.split": c("ab 12 cd 345 ef"),
        "matching.RegexMatcher.replace_all": c("ab 12 cd 345", "#"),
        "matching.RegexMatcher.find_all_batch": c(["ab 12", "cd 345"]),
        "matching.RegexSetMatcher": c([r"\d+", "[a-z]+"]),
        "matching.RegexSetMatcher.is_match": c("abc"),
        "matching.RegexSetMatcher.matching_patterns": c("abc 12"),
        "matching.FstSet": c(["apple", "apply", "banana"]),
        "matching.FstSet.contains": c("apply"),
        "matching.FstSet.fuzzy_search": c("appla", 1),
        "matching.FstSet.prefix_search": c("ban"),
        "matching.FstSet.save": c(str(tmp / "saved.fst")),
        "matching.FstSet.load": c(str(tmp / "set.fst")),
        "matching.FstSet.__setstate__": c(m.FstSet(keys=["kiwi", "lime"]).__getstate__()),
        "matching.FstMap": c([("apple", 1), ("banana", 2)]),
        "matching.FstMap.get": c("banana"),
        "matching.FstMap.contains_key": c("banana"),
        # quality
        "quality.count_chars": c("a$b\n\nc"),
        "quality.analyze_words": c(["a", "b", "a"]),
        "quality.analyze_text": c("Paris is big", m.FstSet(keys=["paris"])),
        "quality.entropy": c([1, 2, 3]),
        # readability: each flag off makes one fog word of the text count
        "readability.analyze": c("I met Canada. Decided self-esteem", m.FstSet(keys=["i"]),
                                 rd.SyllableMap(entries=[("met", 4)]), False, False, False),
        "readability.syllable_count": c("Met", rd.SyllableMap(entries=[("met", 4)])),
        "readability.SyllableMap": c([("met", 4), ("apple", 2)]),
        "readability.SyllableMap.get": c("met"),
        "readability.SyllableMap.save": c(str(tmp / "saved_syllables.fst")),
        "readability.SyllableMap.load": c(str(tmp / "syllables.fst")),
        # segmentation
        "segmentation.PunktParameters.__setstate__": c(small.__getstate__()),
        "segmentation.PunktParameters.load": c(str(tmp / "small.npkt.gz")),
        "segmentation.PunktParameters.save": c(str(tmp / "saved.npkt.gz")),
        "segmentation.PunktParameters.from_json": c(small.to_json()),
        "segmentation.PunktTokenizer": c(small),
        **{f"segmentation.PunktTokenizer.{name}": c(prose, 0.0) for name in (
            "tokenize", "tokenize_spans", "tokenize_paragraphs", "tokenize_paragraphs_flat")},
        "segmentation.PunktTokenizer.count_sentences": c(prose),
        "segmentation.PunktTokenizer.tokenize_batch": c([prose, "One. Two."], 0.0),
        "segmentation.PunktTokenizer.set_precision_recall": c(0.0),
        "segmentation.PunktTokenizer.__setstate__": c(seg.PunktTokenizer(params=small).__getstate__()),
        "segmentation.PunktTrainer.train": c(prose, True),
        "segmentation.PunktTrainer.load_abbreviations_from_json": c(str(tmp / "abbr.json")),
        "segmentation.PunktTrainer.add_abbreviations": c(["approx", "cf"]),
        "segmentation.PunktTrainer.train_incremental": c(prose),
        "segmentation.PunktTrainer.finalize_training": c(True),
        "segmentation.LineRecord.__setstate__": c(record.__getstate__()),
        "segmentation.NormalizedText.original_char": c(3),
        "segmentation.BoilerplateRun.__setstate__": c(run.__getstate__()),
        "segmentation.Enumerator.__setstate__": c(enum.__getstate__()),
        "segmentation.py_segment_lines": c("one\ntwo\r\nthree"),
        "segmentation.py_segment_sentences": c(prose, seg.PunktTokenizer(params=small)),
        "segmentation.py_segment_paragraphs": c(prose, seg.PunktTokenizer(params=small)),
        "segmentation.py_segment_paragraphs_simple": c(prose),
        "segmentation.py_extract_line_records": c(outline),
        "segmentation.py_normalize": c("  1. Hello \u2014  World!  ", collapse_whitespace=True, fold_case=True,
                                       normalize_unicode_punct=True, strip_punctuation=True),
        "segmentation.py_detect_boilerplate": c(pages, lines_per_page=3, min_occurrences=2, min_rate=0.4),
        "segmentation.py_parse_enumerator": c("iv. Scope", lexicon="german_legal"),
        # similarity
        "similarity.cosine": c(f32(1, 2, 3), f32(3, 2, 0)),
        "similarity.cosine_normalized": c(f32(0.6, 0.8, 0), f32(0, 0.6, 0.8)),
        "similarity.cosine_one_to_many": c(f32(1, 2, 0), vectors),
        "similarity.cosine_one_to_many_normalized": c(f32(0.6, 0.8, 0), vectors),
        "similarity.cosine_adjacent": c(vectors),
        "similarity.cosine_adjacent_normalized": c(vectors),
        "similarity.top_k_cosine": c(f32(1, 0.5, 0), vectors, 2),
        "similarity.mmr_select": c(vectors, f32(0.9, 0.8, 0.3, 0.1), 2, 0.2),
        "similarity.l2_normalize_in_place": lambda: c(f32(3, 4)),
        "similarity.knn_graph": c(vectors, 1, True, True),
        "similarity.near_duplicates": c(vectors, 0.5, True, 1),
        # spans
        "spans.PyTokenSpan": c("bc", 1, 3),
        "spans.PyMatchSpan": c("bc", 1, 3),
        "spans.PyPatternMatchSpan": c("bc", 1, 3, 2),
        "spans.PyRegexMatchSpan": c("bc", 1, 3, ["b", None]),
        "spans.PyFstSearchResult": c("apple", 2),
        "spans.PyScoredDoc": c(7, 0.5),
        "spans.PyPostingEntry": c(7, 3),
        "spans.PySegmentHit": c("bc", 1, 3, 0.5),
        # structure
        "structure.py_score_heading_features": c(outline, enum_lexicon="markdown_atx", short_line_chars=5),
        "structure.py_decode_line_labels": c(outline, decoder={"force_blank_label": False}),
        "structure.py_label_lines": c(outline, decoder={"force_blank_label": False}),
        "structure.py_citation_density": c("As shown in [1] and (Smith, 2020), see also [2, 3]."),
        # structures
        "structures.LabeledSpan": c(4, 1, 9, 0.5),
        "structures.LabeledSpan.__setstate__": c(LabeledSpan(label=7, start=2, end=5).__getstate__()),
        "structures.SpanIndex.from_tuples": c([(1, 0, 5, None), (2, 3, 9, 0.5)]),
        "structures.SpanIndex.add": c(2, 3, 8, 0.25),
        "structures.SpanIndex.get": c(1),
        "structures.SpanIndex.tombstone": c(1),
        "structures.SpanIndex.containing": c(3),
        "structures.SpanIndex.overlapping": c(3, 7),
        "structures.SpanIndex.merge_adjacent": c(1, 2),
        "structures.SpanIndex.subtract": c(1, 2),
        "structures.SpanIndex.resolve_overlaps_by_score": c([1, 2]),
        "structures.SpanIndex.__setstate__": c(filled_spans().__getstate__()),
        "structures.SpanIndex.save": c(str(tmp / "saved-spans.vnc")),
        "structures.SpanIndex.load": c(str(tmp / "spans.vnc")),
        "structures.SetVocabulary": c(["apple", "kiwi", "apple"]),
        "structures.SetVocabulary.insert": c("pear"),
        "structures.SetVocabulary.remove": c("kiwi"),
        "structures.SetVocabulary.contains": c("kiwi"),
        "structures.SetVocabulary.__setstate__": c(bytes.fromhex("02 04 6c696d65 04 70656172")),
        "structures.FrequencyVocabulary.insert": c("kiwi"),
        "structures.FrequencyVocabulary.insert_with_count": c("lime", 5),
        "structures.FrequencyVocabulary.contains": c("kiwi"),
        "structures.FrequencyVocabulary.get_count": c("apple"),
        "structures.FrequencyVocabulary.get_id": c("kiwi"),
        "structures.FrequencyVocabulary.top_n": c(1),
        "structures.FrequencyVocabulary.__setstate__": c(bytes.fromhex("01 04 6c696d65 03 07 05")),
        "structures.IndexedVocabulary.insert": c("pear"),
        "structures.IndexedVocabulary.get_id": c("kiwi"),
        "structures.IndexedVocabulary.get_term": c(1),
        "structures.IndexedVocabulary.contains": c("kiwi"),
        "structures.IndexedVocabulary.__setstate__": c(bytes.fromhex("01 04 6c696d65 00 01 04 6c696d65")),
        "structures.BloomVocabulary": c(100, 0.05),
        "structures.BloomVocabulary.insert": c("pear"),
        "structures.BloomVocabulary.contains": c("kiwi"),
        "structures.BloomVocabulary.__setstate__": c(bytes.fromhex("05 9a9999999999b93f 01 04 6c696d65")),
        # searcher
        **{f"searcher.{name}": c(prose, "JONES jones team sentences", seg.PunktTokenizer(params=small), 1, False)
           for name in ("py_search_sentences", "py_search_paragraphs")},
        # structures
        "structures.InvertedIndex.add": c("fox", 2),
        "structures.InvertedIndex.add_document": c(5, ["fox", "dog", "fox"]),
        "structures.InvertedIndex.doc_freq": c("the"),
        "structures.InvertedIndex.idf": c("fox"),
        "structures.InvertedIndex.tf_idf": c("fox", 3),
        "structures.InvertedIndex.tf_idf_weighted": c("fox", 3, "log", "smooth"),
        "structures.InvertedIndex.score_tf_idf": c(["fox", "the"], 3, "bool", "bm25"),
        "structures.InvertedIndex.score_bm25": c(["fox", "the"], 3, 1.2, 0.5),
        "structures.InvertedIndex.query_bm25": c(["fox", "dog"], 1, 1.2, 0.5),
        "structures.InvertedIndex.query_tf_idf": c(["fox", "dog"], 1, "raw", "standard"),
        "structures.InvertedIndex.query_and": c(["the", "fox"]),
        "structures.InvertedIndex.query_or": c(["dog", "fox"]),
        "structures.InvertedIndex.doc_length": c(3),
        "structures.InvertedIndex.get_postings": c("fox"),
        "structures.InvertedIndex.__setstate__": c(filled_inverted_index().__getstate__()),
        "structures.InvertedIndex.save": c(str(tmp / "saved-inverted.vnc")),
        "structures.InvertedIndex.load": c(str(tmp / "inverted.vnc")),
        "structures.InvertedIndex.build_batch": c([(1, ["a", "b"]), (3, ["b"]), (1, ["c"])]),
        "structures.InvertedIndex.build_from_texts": c([1, 3], ["The fox.", "the dog"], tok.Tokenizer(lowercase=True)),
        "structures.InvertedIndex.query_bm25_batch": c([["fox", "dog"], ["the"], []], 1, 1.2, 0.5),
        "structures.InvertedIndex.query_tf_idf_batch": c([["fox", "dog"], ["cat"]], 1, "raw", "standard"),
        "structures.SparseTermMatrix.add_document": c([(5, 2), (1, 3)]),
        "structures.SparseTermMatrix.get_term_freq": c(1, 3),
        "structures.SparseTermMatrix.get_document_terms": c(1),
        "structures.SparseTermMatrix.document_term_count": c(1),
        "structures.SparseTermMatrix.document_length": c(1),
        "structures.SparseTermMatrix.cosine_similarity": c(1, 0),
        "structures.SparseTermMatrix.cosine_similarity_tfidf": c(1, 0, [2, 1, 0, 2]),
        "structures.SparseTermMatrix.__setstate__": c(st.SparseTermMatrix().__getstate__()),
        "structures.SparseTermMatrix.save": c(str(tmp / "saved-terms.vnc")),
        "structures.SparseTermMatrix.load": c(str(tmp / "terms.vnc")),
        "structures.SimilarityMatrix.from_sparse_vectors": c(features, "euclidean"),
        "structures.SimilarityMatrix.get_distance": c(2, 0),
        "structures.SimilarityMatrix.get_similarity": c(0, 1),
        "structures.SimilarityMatrix.k_nearest_neighbors": c(1, 1),
        "structures.SimilarityMatrix.__setstate__": c(other_similarity),
        "structures.SimilarityMatrix.save": c(str(tmp / "saved-similarity.vnc")),
        "structures.SimilarityMatrix.load": c(str(tmp / "similarity.vnc")),
        "structures._similarity_matrix_unpickle": c(other_similarity),
        # token_properties
        "token_properties.classify_token": c("U.S."),
        "token_properties.classify_tokens": c(["Hello", "42", "U.S.", "\U0001f600"]),
        **{f"token_properties.{name}": c("Hello") for name in (
            "is_letter_word", "is_uppercase_word", "is_lowercase_word", "is_title_case_word", "is_numeric_word",
            "is_alphanumeric_word", "is_abbreviation", "has_emoji")},
        # tokenizer
        "tokenizer.Tokenizer": c(True, True, 3, ["the"], ["qui", "bro"]),
        "tokenizer.Tokenizer.tokenize": c("The quick, brown fox."),
        "tokenizer.Tokenizer.tokenize_words": c("The quick, brown fox."),
        "tokenizer.Tokenizer.tokenize_batch": c(["The quick fox.", "A brown dog!"]),
        "tokenizer.Tokenizer.tokenize_words_batch": c(["The quick fox.", "A brown dog!"]),
        "tokenizer.Tokenizer.tokenize_regex": c("The quick, brown fox.", "[a-z]+"),
        "tokenizer.Tokenizer.tokenize_regex_words": c("The quick, brown fox.", "[a-z]+"),
        "tokenizer.Tokenizer.tokenize_regex_batch": c(["The quick fox.", "A brown dog!"], "[a-z]+"),
        "tokenizer.Tokenizer.tokenize_regex_words_batch": c(["The quick fox.", "A brown dog!"], "[a-z]+"),
        **{f"tokenizer.{name}": c("The Quick, brown fox.", True, 3) for name in ("tokenize", "tokenize_words")},
        **{f"tokenizer.{name}": c(["The Quick fox.", "A brown Dog!"], True, 3)
           for name in ("tokenize_batch", "tokenize_words_batch")},
    }

    # The instance a method is called on, made anew for every call, and what
    # shows its state afterwards when `plain` of it cannot.
    instances = {
        "hashing.MinHasher": lambda: h.MinHasher(num_perm=16, seed=3),
        "hashing.MinHashSignature": lambda: hasher.hash_set(items=["a", "b", "c"]),
        "hashing.MinHashIndex": filled_index,
        "hashing.CTPHDigest": lambda: h.CTPHDigest.from_string(s=ctph_a),
        "hashing.CTPH": lambda: h.CTPH(window_size=16, digest_size=6, precision=3),
        "hashing.TokenCTPH": lambda: h.TokenCTPH(window_size=3, digest_size=6),
        "lexicon.Lexicon": small_lexicon,
        "matching.MultiPatternMatcher": lambda: m.MultiPatternMatcher(patterns=["he", "she", "hers"]),
        "matching.RegexMatcher": lambda: m.RegexMatcher(pattern=r"\d+"),
        "matching.RegexSetMatcher": lambda: m.RegexSetMatcher(patterns=[r"\d+", "[a-z]+", "z"]),
        "matching.FstSet": lambda: m.FstSet(keys=["apple", "apply", "banana", "band"]),
        "matching.FstMap": lambda: m.FstMap(entries=[("apple", 1), ("banana", 2)]),
        "readability.SyllableMap": lambda: rd.SyllableMap(entries=[("met", 4), ("apple", 2)]),
        "segmentation.PunktParameters": lambda: seg.PunktParameters.from_json(json=small.to_json()),
        "segmentation.PunktTokenizer": lambda: seg.PunktTokenizer(params=small),
        "segmentation.PunktTrainer": (seg.PunktTrainer, lambda t: plain(t.finalize_training())),
        "segmentation.LineRecord": seg.LineRecord,
        "segmentation.NormalizedText": lambda: seg.py_normalize(text="a  b  c  d", collapse_whitespace=True),
        "segmentation.BoilerplateRun": seg.BoilerplateRun,
        "segmentation.Enumerator": seg.Enumerator,
        "structures.LabeledSpan": lambda: LabeledSpan(label=1, start=2, end=3),
        "structures.SpanIndex": filled_spans,
        "structures.InvertedIndex": filled_inverted_index,
        "structures.SparseTermMatrix": filled_terms,
        "structures.SimilarityMatrix": filled_similarity,
        "tokenizer.Tokenizer": lambda: tok.Tokenizer(lowercase=True, prefix=2),
        "structures.SetVocabulary": lambda: native.structures.SetVocabulary(terms=["apple", "kiwi"]),
        "structures.FrequencyVocabulary": frequency_vocabulary,
        "structures.IndexedVocabulary": indexed_vocabulary,
        "structures.BloomVocabulary": bloom_vocabulary,
    }
    return samples, instances


@pytest.fixture(scope="module")
def table(tmp_path_factory):
    return build(tmp_path_factory.mktemp("slots"))


def sample_of(table, name):
    """The sample of a callable, made anew when its entry is a function."""
    entry = table[0].get(name)
    if entry is None:
        pytest.fail(f"no sample arguments for {name}", pytrace=False)
    return entry() if callable(entry) else entry


def call(table, target, capfd, kwargs, args=()):
    """What one call shows: its result or exception, the state of the instance
    afterwards (methods get a new one each time) and what it wrote to stderr."""
    instance = observe = None
    if target.kind == "constructor":
        fn = target.owner
    elif target.kind in ("function", "static"):
        fn = getattr(target.owner, target.attribute)
    else:
        recipe = table[1].get(target.class_name)
        if recipe is None:
            pytest.fail(f"no instance recipe for {target.class_name} (to call {target.name})", pytrace=False)
        make, observe = recipe if isinstance(recipe, tuple) else (recipe, plain)
        instance = make()
        fn = getattr(instance, target.attribute)
    capfd.readouterr()
    result = outcome_as(lambda r: Returned(plain(r)), fn, *args, **kwargs)
    return result, observe(instance) if instance is not None else None, capfd.readouterr().err


def given(names, sample, by_position, keywords):
    """The sample's values, the first `by_position` of them by position and the
    rest by keyword, plus its keyword-only arguments when `keywords`."""
    kwargs = dict(zip(names[by_position:], sample.args[by_position:]))
    if keywords:
        kwargs.update(sample.keywords)
    return sample.args[:by_position], kwargs


def is_default(value, default):
    """Defaults in signature lines are literals; a value equal to one fills its slot the same way."""
    return type(value) in (type(None), bool, int, float, str) and value == default


def short(value, limit=400):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


def check_sample(target, sample):
    """The sample gives every positional parameter, each defaulted one a value
    other than its default, and keyword-only arguments that exist."""
    params = target.positional()
    assert len(sample.args) == len(params), (
        f"{target.name}: the sample gives {len(sample.args)} positional values for {[p.name for p in params]}")
    for p, value in zip(params, sample.args):
        assert not is_default(value, p.default), (
            f"{target.name}: the sample value of '{p.name}' is its default {p.default!r}, "
            "so a dropped argument would go unnoticed")
    signature = target.signature().parameters
    open_keywords = any(p.kind is p.VAR_KEYWORD for p in signature.values())
    for key, value in sample.keywords.items():
        p = signature.get(key)
        assert (p is not None and p.kind is p.KEYWORD_ONLY) or (p is None and open_keywords), (
            f"{target.name}: '{key}' is not a keyword-only parameter")
        assert p is None or not is_default(value, p.default), (
            f"{target.name}: the sample value of '{key}' is its default {p.default!r}")


@pytest.mark.parametrize("name", sorted(TARGETS))
def test_positional_and_keyword_roads_agree(name, table, capfd):
    """Every split of the arguments between position and keyword gives what all
    by keyword gives. Without keywords a full positional call takes the block
    copy; with keyword-only arguments it takes the general parser."""
    target = TARGETS[name]
    names = [p.name for p in target.positional()]
    sample = sample_of(table, name)
    check_sample(target, sample)

    def shown(by_position, keywords):
        args, kwargs = given(names, sample_of(table, name), by_position, keywords)
        # The arguments afterwards as well: a call may change an array in place.
        return call(table, target, capfd, kwargs, args), plain({**dict(zip(names, args)), **kwargs})

    for keywords in sorted({False, bool(sample.keywords)}):
        want = shown(0, keywords)
        assert isinstance(want[0][0], Returned), f"{name}: the sample raises {want[0][0]!r}"
        for by_position in range(1, len(names) + 1):
            got = shown(by_position, keywords)
            assert got == want, (f"{name}{' with keyword-only arguments' if keywords else ''}: "
                                 f"{by_position} of {len(names)} arguments by position gave {short(got)}, "
                                 f"all by keyword {short(want)}")


# Defaulted parameters that no sample value can show, and why.
UNSHOWABLE = {
    ("algorithms.compare_batch", "prefix_weight"): "it weighs only jaro-winkler, the default algorithm",
}


@pytest.mark.parametrize("name", DEFAULTED)
def test_sample_values_of_defaulted_parameters_change_the_result(name, table, capfd):
    """A slot left empty takes its default: only a sample value that changes the
    outcome shows an argument dropped on the way."""
    target = TARGETS[name]
    names = [p.name for p in target.positional()]

    def shown(leave_out=None):
        _, kwargs = given(names, sample_of(table, name), 0, True)
        kwargs.pop(leave_out, None)
        return call(table, target, capfd, kwargs)

    full = shown()
    for p in target.positional():
        if p.default is not p.empty and (name, p.name) not in UNSHOWABLE:
            assert shown(p.name) != full, f"{name}: leaving out '{p.name}' changes nothing in its sample"


def test_every_entry_names_a_registered_callable(table):
    samples, instances = table
    assert sorted(set(samples) - set(TARGETS)) == []
    assert sorted(set(instances) - {t.class_name for t in TARGETS.values() if t.kind == "method"}) == []
    assert sorted(name for name, _ in UNSHOWABLE if name not in DEFAULTED) == []
