"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<target>/)
from small objects made by the extension itself: states, container files,
model files, images and digests of the kinds the targets decode. Each seed is
named by the SHA-1 of its bytes, so running this again adds nothing twice
(but for states that list hash-ordered content, which differ between runs).
The first byte of a seed chooses the target's reader where the target has
several (see each target).

    .venv/bin/python tools/fuzz_seeds.py
"""

from __future__ import annotations

import gzip
import hashlib
import os
import pathlib
import sys
import tempfile

from vesk_nlp_core import hashing, lexicon, matching, readability, segmentation, structures

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "fuzz" / "corpus"


def put(target: str, data: bytes) -> None:
    d = ROOT / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


def saved(obj, suffix: str) -> bytes:
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "x" + suffix)
        obj.save(path)
        return pathlib.Path(path).read_bytes()


def minhash_seeds() -> None:
    hasher = hashing.MinHasher(num_perm=8, seed=1)
    for bands, rows, texts in [(2, 4, ["alpha beta", "beta gamma", "alpha beta gamma"]), (1, 8, ["x"]), (4, 2, [])]:
        index = hashing.MinHashIndex(bands=bands, rows=rows)
        for i, t in enumerate(texts):
            index.insert(i * 7, hasher.hash_token_shingles(t.split(), 1))
        put("fuzz_minhash_state", b"\x00" + index.__getstate__())
        put("fuzz_minhash_state", b"\x01" + saved(index, ".bin"))


def ctph_seeds() -> None:
    texts = ["The quick brown fox jumps over the lazy dog. " * 40, "Lorem ipsum dolor sit amet, " * 60]
    digests = [str(hashing.ctph_hash_str(t)) for t in texts]
    put("fuzz_ctph_digest", (digests[0] + "\0" + digests[1]).encode())
    put("fuzz_ctph_digest", (digests[0] + "\0" + digests[0]).encode())
    put("fuzz_ctph_digest", b"3:abc:def\x003:abd:deg")


def punkt_seeds() -> None:
    params = segmentation.PunktTrainer().train("Dr. Who met Mr. Smith. They went to St. Louis on Jan. 3. It rained. " * 30)
    json_text = params.to_json().encode()
    put("fuzz_punkt_model", b"\x00" + json_text)
    put("fuzz_punkt_model", b"\x01" + params.__getstate__())
    put("fuzz_punkt_model", b"\x02" + segmentation.PunktTokenizer(params).__getstate__())
    put("fuzz_punkt_model", b"\x03" + saved(params, ".npkt.gz"))
    put("fuzz_punkt_model", b"\x03" + gzip.compress(json_text, mtime=0))
    put("fuzz_punkt_model", b"\x04" + b'["dr", "mr", "st", "jan"]')
    put("fuzz_punkt_model", b"\x04" + b"dr\nmr\nst\n")


def fst_seeds() -> None:
    for keys in [["a", "ab", "abc", "b"], ["hello", "help", "world", "wörld", "日本"], [""]]:
        put("fuzz_fst_image", matching.FstSet(keys).__getstate__())
    put("fuzz_fst_image", saved(readability.SyllableMap([("met", 4), ("apple", 2), ("über", 3)]), ".fst"))


def regex_seeds() -> None:
    for pattern, text in [
        (r"(\w+)@(\w+)\.com", "mail a@b.com and c@d.com"),
        (r"(?i)\bcolou?r\b", "Colour COLOR colr"),
        (r"^\s*(\d+)\.(\d+)", "  12.5 items\n3.4"),
        (r"(?P<y>\d{4})-(?P<m>\d\d)", "2024-05 and 1999-12"),
        (r"[\p{L}]+|\d+", "héllo 123 wörld"),
        (r"(a|b)*c", "ababababc"),
    ]:
        put("fuzz_regex", pattern.encode() + b"\0" + text.encode())


def detect_seeds() -> None:
    for head in [
        b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n",
        b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR",
        b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + b"[Content_Types].xml",
        b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\x00" * 504,
        b"GIF89a\x01\x00\x01\x00",
        b"<!DOCTYPE html><html><head>",
        b"\x1f\x8b\x08\x00\x00\x00\x00\x00",
        b"{\"key\": [1, 2, 3]}",
    ]:
        put("fuzz_detect", head)


def layout_seeds() -> None:
    for choice, text in [
        (0x38, "ARTICLE IV. Definitions\n  1.2.3 Scope\r\n(a) first item\n\n§ 12 Heading"),
        (0x01, "Article premier — Dispositions générales\nI. Objet"),
        (0x16, "## Heading\n### Sub heading\n- bullet\n* other"),
        (0x7f, "  “Quoted” ‘text’ … with\u00a0spaces\u2028and – dashes — here\tend"),
        (0x04, "Art. 5 – Ambito di applicazione\nCAPO II"),
    ]:
        put("fuzz_layout_text", bytes([choice]) + text.encode())


def index_seeds() -> None:
    spans = structures.SpanIndex.from_tuples([(1, 0, 5, None), (2, 3, 9, 0.5), (1, 6, 8, 0.25), (3, 0, 20, 1.0)])
    put("fuzz_index_states", b"\x00" + spans.__getstate__())
    spans.overlapping(0, 10)  # the sorted view, frozen
    spans.tombstone(1)
    put("fuzz_index_states", b"\x00" + spans.__getstate__())
    put("fuzz_index_states", b"\x01" + structures.SetVocabulary(["alpha", "beta", "gamma"]).__getstate__())
    freq = structures.FrequencyVocabulary()
    for w in "the cat and the hat and the bat".split():
        freq.insert(w)
    put("fuzz_index_states", b"\x02" + freq.__getstate__())
    indexed = structures.IndexedVocabulary()
    for w in ["zero", "one", "two"]:
        indexed.insert(w)
    put("fuzz_index_states", b"\x03" + indexed.__getstate__())
    bloom = structures.BloomVocabulary(expected_items=100, false_positive_rate=0.05)
    for w in ["red", "green", "blue"]:
        bloom.insert(w)
    put("fuzz_index_states", b"\x04" + bloom.__getstate__())
    inverted = structures.InvertedIndex()
    for doc_id, terms in ((1, ["the", "quick", "brown", "fox"]), (2, ["the", "lazy", "dog"]), (9, ["fox", "fox", "the"])):
        inverted.add_document(doc_id, terms)
    put("fuzz_index_states", b"\x05" + inverted.__getstate__())
    terms = structures.SparseTermMatrix()
    terms.add_document([(0, 2), (3, 1)])
    terms.add_document([(3, 4), (1, 1), (0, 1)])
    put("fuzz_index_states", b"\x06" + terms.__getstate__())
    features = [[(0, 1.0), (2, 3.0)], [(1, 2.0)], [(0, 2.0), (2, 1.0)]]
    for metric in ("cosine", "euclidean", "manhattan"):
        put("fuzz_index_states", b"\x07" + structures.SimilarityMatrix.from_sparse_vectors(features, metric).__getstate__())


def lexicon_seeds() -> None:
    lex = lexicon.Lexicon()
    lex.add_entries([
        {"word": "bank", "senses": [{"part_of_speech": "noun", "sense_index": 0, "synonyms": ["depository"],
                                     "hypernyms": ["institution"]}],
         "all_synonyms": ["shore", "depository"], "all_inflections": ["banks"]},
        {"word": "shore", "all_synonyms": ["coast"], "all_antonyms": ["sea"]},
        {"word": "Run", "all_inflections": ["ran", "running"]},
    ])
    data = saved(lex, ".vnc")
    put("fuzz_lexicon_payload", b"\x00" + data)
    put("fuzz_lexicon_payload", b"\x01" + lex.__getstate__())
    put("fuzz_lexicon_payload", b"\x03" + data[6:])  # the payload after the container header


def main() -> int:
    minhash_seeds()
    ctph_seeds()
    punkt_seeds()
    fst_seeds()
    regex_seeds()
    detect_seeds()
    layout_seeds()
    index_seeds()
    lexicon_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
