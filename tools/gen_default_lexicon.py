#!/usr/bin/env python3
"""Builds the embedded default lexicon, data/wordnest_default.vnc, from the
WordNet 3.0 database files of Debian's `wordnet-base` package.

    .venv/bin/python tools/gen_default_lexicon.py [--wordnet DIR] [--out FILE]

The entries go through the module's own Lexicon.add_entries and Lexicon.save
(the version 3 writer), at zstd level 19. The output depends only on the
WordNet files, so running this again reproduces it byte for byte. CI never
runs it; the output is committed with its notice (data/wordnest_default.md).

What an entry holds (every string lower-cased, with WordNet's underscores
written as spaces, and markers such as "(a)" removed):
  - the headwords are the lemmas of the four index files;
  - one sense per synset of the lemma, in the index file's sense order, with
    part_of_speech "noun", "verb", "adjective" or "adverb" and sense_index
    counting the lemma's senses of that part of speech from 0; its synonyms
    are the synset's other words, its antonyms the lemma's antonym pointers
    (the target words), its hypernyms and hyponyms all words of the synsets
    that the synset's (instance) hypernym and hyponym pointers name;
  - edges: the lemma's derivation pointers of the sense ("+", and the
    pertainym / derived-from-adjective pointer "\\"), typed by the target's
    part of speech, with the sense's part of speech and index;
  - the aggregated lists: the senses' lists and the edge targets merged in
    order without repeats, the irregular inflections of the exception files,
    and as collocations the multi-word headwords that contain the word as one
    of their space-separated words;
  - no definitions (the version 3 form does not store them).
"""

import argparse
import os
import re
import sys

POS_NAMES = {"n": "noun", "v": "verb", "a": "adjective", "s": "adjective", "r": "adverb"}
FILES = [("noun", "n"), ("verb", "v"), ("adj", "a"), ("adv", "r")]
DERIVATION_KIND = {"n": "derivation_noun", "v": "derivation_verb", "a": "derivation_adjective",
                   "s": "derivation_adjective", "r": "derivation_adverb"}
MARKER = re.compile(r"\((a|p|ip)\)$")


def norm(word):
    return MARKER.sub("", word).replace("_", " ").lower()


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("  "):  # the licence header lines start with two spaces
                yield line


def read_synsets(wn):
    """(file pos, offset) -> (ss_type, [words], [(symbol, (pos, offset), source, target)])."""
    synsets = {}
    for name, pos in FILES:
        for line in data_lines(os.path.join(wn, "data." + name)):
            head = line.split(" | ", 1)[0].split()
            offset, ss_type = head[0], head[2]
            w_cnt = int(head[3], 16)
            words = [norm(head[4 + 2 * i]) for i in range(w_cnt)]
            i = 4 + 2 * w_cnt
            p_cnt = int(head[i])
            i += 1
            pointers = []
            for _ in range(p_cnt):
                symbol, target, tpos, st = head[i:i + 4]
                i += 4
                tpos = "a" if tpos == "s" else tpos
                pointers.append((symbol, (tpos, target), int(st[:2], 16), int(st[2:], 16)))
            synsets[(pos, offset)] = (ss_type, words, pointers)
    return synsets


def read_index(wn):
    """[(lemma, pos, [offsets in sense order])] in file order, noun to adverb."""
    out = []
    for name, pos in FILES:
        for line in data_lines(os.path.join(wn, "index." + name)):
            parts = line.split()
            lemma, synset_cnt, p_cnt = parts[0], int(parts[2]), int(parts[3])
            offsets = parts[4 + p_cnt + 2:]
            assert len(offsets) == synset_cnt, line
            out.append((norm(lemma), pos, offsets))
    return out


def read_exceptions(wn):
    """base -> [inflected forms] from the four exception files."""
    inflections = {}
    for name, _ in FILES:
        with open(os.path.join(wn, name + ".exc"), encoding="utf-8") as f:
            for line in f:
                parts = [norm(p) for p in line.split()]
                for base in parts[1:]:
                    inflections.setdefault(base, []).append(parts[0])
    return inflections


def merged(lists):
    out, seen = [], set()
    for lst in lists:
        for x in lst:
            if x not in seen:
                seen.add(x)
                out.append(x)
    return out


def build_entries(wn):
    synsets = read_synsets(wn)
    index = read_index(wn)
    inflections = read_exceptions(wn)
    headwords = sorted({lemma for lemma, _, _ in index})
    collocations = {}
    for h in headwords:
        parts = h.split(" ")
        if len(parts) > 1:
            for p in dict.fromkeys(parts):
                collocations.setdefault(p, []).append(h)

    def words_of(key):
        return synsets[key][1]

    entries = {}
    for lemma, pos, offsets in index:
        entry = entries.setdefault(lemma, {"word": lemma, "senses": [], "edges": []})
        for sense_index, offset in enumerate(offsets):
            ss_type, words, pointers = synsets[(pos, offset)]
            number = words.index(lemma) + 1  # the lemma's word number in the synset
            pos_name = POS_NAMES[ss_type]
            sense = {"part_of_speech": pos_name, "sense_index": sense_index,
                     "synonyms": merged([[w for w in words if w != lemma]]),
                     "antonyms": [], "hypernyms": [], "hyponyms": []}
            for symbol, target, source, tword in pointers:
                lexical = source != 0
                if lexical and source != number:
                    continue  # a pointer of another word of the synset
                if symbol == "!" and lexical:
                    sense["antonyms"].append(words_of(target)[tword - 1])
                elif symbol in ("@", "@i"):
                    sense["hypernyms"].extend(words_of(target))
                elif symbol in ("~", "~i"):
                    sense["hyponyms"].extend(words_of(target))
                elif symbol in ("+", "\\") and lexical:
                    entry["edges"].append({
                        "relationship_type": DERIVATION_KIND[synsets[target][0]],
                        "target": words_of(target)[tword - 1],
                        "source_pos": pos_name, "sense_index": sense_index})
            for k in ("antonyms", "hypernyms", "hyponyms"):
                sense[k] = merged([sense[k]])
            entry["senses"].append(sense)

    out = []
    for word in headwords:
        e = entries[word]
        senses = e["senses"]
        for k in ("synonyms", "antonyms", "hypernyms", "hyponyms"):
            e["all_" + k] = merged(s[k] for s in senses)
        e["all_derivations"] = merged([[edge["target"] for edge in e["edges"]]])
        e["all_inflections"] = merged([inflections.get(word, [])])
        e["all_collocations"] = collocations.get(word, [])
        out.append(e)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--wordnet", default="/usr/share/wordnet")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "data", "wordnest_default.vnc"))
    args = ap.parse_args()

    from vesk_nlp_core.lexicon import Lexicon

    entries = build_entries(args.wordnet)
    lex = Lexicon()
    lex.add_entries(entries)
    os.environ["VESK_NLP_ZSTD_LEVEL"] = "19"
    lex.save(args.out)

    senses = sum(len(e["senses"]) for e in entries)
    edges = sum(len(e["edges"]) for e in entries)
    print(f"{len(entries)} entries, {senses} senses, {edges} edges, "
          f"{os.path.getsize(args.out)} bytes -> {args.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
