"""A short tour of vesk_nlp_core's main paths, on built-in data only.

Run with `make demo` (which sets everything up first).
"""

from __future__ import annotations

import os
import pickle
import tempfile

import numpy as np

import vesk_nlp_core as vnc
from vesk_nlp_core import (aggregation, algorithms, characters, chunking, content_type, ctfidf, diff, hashing, lexicon,
                           matching, quality, readability, searcher, segmentation, similarity, spans, structure,
                           structures, token_properties, tokenizer)

TEXT = (
    "Dr. Åsa Lindqvist met the U.S.A. delegation on 3 March. The state-of-the-art "
    "pipeline (v2.1) processed naïve café reviews 🎉 — approx. 12,000 of them!"
)


def section(title: str) -> None:
    print(f"\n== {title} ==")


def main() -> None:
    print(f"vesk_nlp_core {vnc.__version__}: {len(vnc._native.__all__) - 1} submodules")

    section("characters")
    for ch in ["A", "ß", "٣", "€", "—", "\u00a0", "\u2028"]:
        flags = [name for name in ("is_letter", "is_number", "is_punctuation", "is_symbol", "is_whitespace",
                                   "is_uppercase", "is_lowercase", "is_dash", "is_newline")
                 if getattr(characters, name)(ch)]
        print(f"  U+{ord(ch):04X} {ch!r:>10}: {', '.join(flags) or '-'}")

    section("token properties")
    tokens = TEXT.split()
    for token, props in zip(tokens, token_properties.classify_tokens(tokens)):
        on = [k for k, v in props.items() if v]
        if on:
            print(f"  {token!r:>22}: {', '.join(on)}")

    section("word tokenizer")
    t = tokenizer.Tokenizer(lowercase=True, prefix=6, stopwords=["the", "of", "on"])
    print(f"  {t.tokenize_words(TEXT)}")
    first = t.tokenize(TEXT)[1]
    print(f"  {first!r}: the raw chunk is {TEXT[first.start:first.end]!r}")
    print(f"  regex chunks: {tokenizer.Tokenizer().tokenize_regex_words('state-of-the-art v2.1', r'\w+')}")

    section("substring search")
    print(f"  'the' occurs {matching.substring_count(TEXT, 'the')} times (non-overlapping)")
    print(f"  case-insensitive 'THE': {matching.substring_find_all_case_insensitive(TEXT, 'THE')}")

    section("multi-pattern matching (Aho-Corasick)")
    m = matching.MultiPatternMatcher(["state", "state-of-the-art", "café", "CAFÉ REVIEWS"],
                                     case_insensitive=True, longest_match=True, word_boundary=True)
    for hit in m.find_all(TEXT):
        print(f"  {hit!r}  ->  TEXT[{hit.start}:{hit.end}] = {TEXT[hit.start:hit.end]!r}")
    print(f"  replaced: {m.replace_all('a café review', ['S', 'SOTA', 'coffee house', 'reviews'])!r}")

    section("regular expressions")
    r = matching.RegexMatcher(r"(?P<word>\w+)-of-(?P<rest>[\w-]+)")
    print(f"  {r.find_first(TEXT)!r}")
    print(f"  numbers: {[s.text for s in matching.RegexMatcher(r'\d+(?:[.,]\d+)*').find_all(TEXT)]}")
    print(f"  words ending in -ing or -ed: {matching.RegexMatcher(r'\b\w+(?:ing|ed)\b').count(TEXT)}")
    rs = matching.RegexSetMatcher([r"\p{Greek}", r"[\x{1F300}-\x{1FAFF}]", r"\bDr\.", r"\p{Sc}"])
    print(f"  set: patterns matching -> {rs.matching_patterns(TEXT)}")

    section("FST set: exact, prefix and fuzzy lookups")
    words = sorted({w.strip(".,!()").lower() for w in tokens if w.strip(".,!()")})
    fst = matching.FstSet(words)
    print(f"  {len(fst)} keys; 'pipeline' in set: {'pipeline' in fst}; prefix 'st': {fst.prefix_search('st')}")
    print(f"  fuzzy 'pipelne' within 1: {fst.fuzzy_search('pipelne', 1)}")
    restored = pickle.loads(pickle.dumps(fst))
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "words.fst")
        fst.save(path)
        loaded = matching.FstSet.load(path)
    print(f"  pickled and saved copies agree: {restored.prefix_search('') == loaded.prefix_search('') == words}")
    fmap = matching.FstMap([(w, len(w)) for w in words])
    print(f"  FstMap: len('delegation') = {fmap.get('delegation')}, missing key -> {fmap.get('zzz')}")

    section("span values")
    span = spans.PyMatchSpan("café", 10, 14)
    print(f"  {span!r}: equal to its pickled copy: {pickle.loads(pickle.dumps(span)) == span}; "
          f"hash (the same in every process): {hash(span)}")


    section("sentences, paragraphs and lines")
    doc = TEXT + " It rained.\n\nA second paragraph starts here. It ends here."
    punkt = segmentation.PunktTokenizer(segmentation.PunktParameters.default_embedded())
    for sentence in punkt.tokenize(doc):
        print(f"  sentence: {sentence!r}")
    for para in segmentation.py_segment_paragraphs(doc):
        print(f"  paragraph [{para['start']}:{para['end']}]: {para['text'][:40]!r}...")
    print(f"  {segmentation.py_extract_line_records('  1. Scope\n\nBody text')[0]!r}")
    print(f"  enumerator of 'IV. Results': {segmentation.py_parse_enumerator('IV. Results')!r}")

    section("boilerplate across pages")
    pages = [f"ACME Corp Annual Report\n\n{body}\n\nPage {n}\n" for n, body in enumerate(
        ["Revenue grew in every region.", "Costs fell for the third year.", "The outlook is steady."], 1)]
    for run in segmentation.py_detect_boilerplate("\f".join(pages), min_occurrences=3):
        print(f"  {run!r}")

    section("line labels and headings")
    outline = ("Chapter 1. Introduction\n\nThis guide explains the installation.\n\n1.1 Requirements\n\n"
               "A computer with 2 GB of memory.\n\nChapter 2. Installing\n\nBoot from the medium.\n")
    labelled = structure.py_label_lines(outline)
    for line, label in zip(outline.split("\n"), labelled["labels"]):
        if label != "blank":
            print(f"  {label:>9}: {line}")
    for candidate in labelled["candidates"]:
        print(f"  {candidate!r}")

    section("document diff")
    before = "The pump starts at dawn. Valves open slowly. The tank fills by noon. Staff check the gauges."
    after = "The pump starts at dawn. The tank fills by noon. Valves open very slowly. Staff record the gauges."
    for op in diff.py_diff_documents(before, after, detect_moves=True):
        left, right = op["left"], op["right"]
        print(f"  {op['kind']:>9} {op['score']:.2f}: {left and left['text']!r} -> {right and right['text']!r}")

    section("string similarity")
    print(f"  levenshtein('kitten', 'sitting') = {algorithms.levenshtein('kitten', 'sitting')}")
    print(f"  jaro_winkler('martha', 'marhta') similarity = "
          f"{algorithms.jaro_winkler('martha', 'marhta')['similarity']:.4f}")
    print(f"  closest to 'appel': {algorithms.most_similar('appel', ['apple', 'apply', 'ample', 'maple'], k=2)}")
    print(f"  metaphone codes: {[algorithms.metaphone_encode(w) for w in ('Smith', 'Smyth', 'Schmidt')]}")

    section("near-duplicate documents (MinHash LSH) and piecewise hashes")
    docs = ["the quick brown fox jumps over the lazy dog", "the quick brown fox jumped over the lazy dog",
            "an entirely different sentence about cats and mice"]
    groups = hashing.find_duplicates(hashing.MinHasher(num_perm=64), [(i, d.split()) for i, d in enumerate(docs)],
                                     shingle_size=2, threshold=0.3)
    print(f"  {groups}")
    h1 = hashing.ctph_hash_str("Lorem ipsum dolor sit amet. " * 40)
    h2 = hashing.ctph_hash_str("Lorem ipsum dolor sit amet. " * 38 + "Consectetur adipiscing. " * 4)
    print(f"  CTPH similarity of two edited texts: {hashing.ctph_similarity(h1, h2):.3f}")

    section("vectors (NumPy)")
    rng = np.random.default_rng(7)
    matrix = rng.standard_normal((1000, 64)).astype(np.float32)
    ids, scores = similarity.top_k_cosine(matrix[3] + 0.1, matrix, 3)
    print(f"  top 3 cosine neighbours of a point near row 3: {ids.tolist()} {[round(float(x), 3) for x in scores]}")
    print(f"  label vote over two chunks: {aggregation.vote(np.array([0, 1, 1, 2], np.uint32), np.array([0, 2, 4], np.uint32), 3)}")
    packed = chunking.pack_units(np.array([0, 40, 90, 130], np.uint32), np.array([40, 90, 130, 200], np.uint32),
                                 np.array([8, 9, 7, 12], np.uint32), 20)
    print(f"  units packed under 20 tokens: starts {packed[0].tolist()}, ends {packed[1].tolist()}")

    section("content type")
    for name, data in [("PDF", b"%PDF-1.7\n"), ("PNG", bytes.fromhex("89504e470d0a1a0a0000000d49484452")),
                       ("gzip", bytes.fromhex("1f8b0800000000000003")), ("text", "plain words".encode())]:
        print(f"  {name:>5}: {content_type.py_detect(data)}")

    section("search, indexes and class terms")
    passage = "Pumps move water. The tank holds water for the town. Valves control the flow of water to houses."
    for hit in searcher.py_search_sentences(passage, "water tank", None, 2):
        print(f"  {hit['score']:.3f} [{hit['start']}:{hit['end']}] {hit['text']!r}")
    index = structures.InvertedIndex()
    for doc_id, doc in enumerate(["the cat sat on the mat", "the dog chased the cat", "a dog slept"]):
        index.add_document(doc_id, doc.split())
    print(f"  BM25 top 2 for 'dog cat': {index.query_bm25(['dog', 'cat'], 2)}")
    spans_index = structures.SpanIndex.from_tuples([(1, 0, 5, None), (2, 3, 9, 0.5), (1, 12, 20, None)])
    print(f"  spans overlapping [4, 13): ids {sorted(spans_index.overlapping(4, 13))}")
    texts = ["red apples and green apples", "ripe red cherries", "fast cars and red cars", "slow trucks"]
    print(f"  top terms per class: {ctfidf.class_tfidf(texts, [0, 0, 1, 1], 2, 1, 1, 2)}")

    section("lexicon, readability and quality counts")
    words = lexicon.Lexicon.default_embedded()
    print(f"  default lexicon: {len(words):,} headwords; hypernyms of 'dog': {words.hypernyms('dog')[:3]}")
    print(f"  'car' expanded by synonyms: {words.expand_query(['car'], ['synonym'], 1)[:5]}")
    counts = readability.analyze("The cat sat on the mat. It was a remarkably comfortable mat.", words)
    print(f"  words {counts.words}, syllables {counts.syllables}, polysyllabic {counts.polysyllable_words}, "
          f"unfamiliar {counts.unfamiliar_words}")
    stats = quality.analyze_text("Hello, world! Hello again, world.").words
    print(f"  {stats.num_words} words, {stats.unique_words} distinct, token entropy {stats.token_entropy:.3f} bits")


if __name__ == "__main__":
    main()
