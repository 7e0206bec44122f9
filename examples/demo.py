"""A short tour of vesk_nlp_core's main paths, on built-in data only.

Run with `make demo` (which sets everything up first).
"""

from __future__ import annotations

import os
import pickle
import tempfile

import vesk_nlp_core as vnc
from vesk_nlp_core import characters, matching, spans, token_properties, tokenizer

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


if __name__ == "__main__":
    main()
