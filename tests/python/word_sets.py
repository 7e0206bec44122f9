"""The two kinds of object that the readability and quality counts take as a
lexicon, made from the same words: an FstSet of them, or a Lexicon whose
headwords they are."""

from vesk_nlp_core.lexicon import Lexicon
from vesk_nlp_core.matching import FstSet

KINDS = [FstSet, Lexicon]


def word_set(kind, words):
    if kind is FstSet:
        return FstSet(list(words))
    lexicon = Lexicon()
    lexicon.add_entries([{"word": w} for w in words])
    return lexicon
