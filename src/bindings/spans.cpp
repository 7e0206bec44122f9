// Submodule `spans`: eight frozen value classes.
#include "bindings/util/values.hpp"

#include <tuple>

#include "bindings/util/registry.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace c = vesk::core;

VESK_CTOR(match_span_new, "PyMatchSpan(text, start, end)", "A substring or pattern match with character offsets.",
          [](std::string text, uint64_t start, uint64_t end) { return c::MatchSpan{std::move(text), start, end}; });
VESK_CTOR(token_span_new, "PyTokenSpan(text, start, end)",
          "A token with its character offset span in the source text.",
          [](std::string text, uint64_t start, uint64_t end) { return c::TokenSpan{std::move(text), start, end}; });
VESK_CTOR(scored_doc_new, "PyScoredDoc(doc_id, score)", "A scored document from `InvertedIndex` retrieval.",
          [](uint32_t doc_id, double score) { return c::ScoredDoc{doc_id, score}; });
VESK_CTOR(segment_hit_new, "PySegmentHit(text, start, end, score)",
          "A sentence/paragraph/line search hit with character offsets and a score.",
          [](std::string text, uint64_t start, uint64_t end, double score) {
              return c::SegmentHit{std::move(text), start, end, score};
          });
VESK_CTOR(posting_entry_new, "PyPostingEntry(doc_id, term_freq)", "A term posting in an `InvertedIndex`.",
          [](uint32_t doc_id, uint32_t term_freq) { return c::PostingEntry{doc_id, term_freq}; });
VESK_CTOR(regex_match_span_new, "PyRegexMatchSpan(text, start, end, groups)", "A regex match with capture groups.",
          [](std::string text, uint64_t start, uint64_t end, c::RegexGroups groups) {
              return c::RegexMatchSpan{std::move(text), start, end, std::move(groups)};
          });
VESK_CTOR(fst_search_result_new, "PyFstSearchResult(key, distance)", "A fuzzy FST search result.",
          [](std::string key, uint32_t distance) { return c::FstSearchResult{std::move(key), distance}; });
VESK_CTOR(pattern_match_span_new, "PyPatternMatchSpan(text, start, end, pattern_index)",
          "A multi-pattern (Aho-Corasick) match with pattern index.",
          [](std::string text, uint64_t start, uint64_t end, uint64_t pattern_index) {
              return c::PatternMatchSpan{std::move(text), start, end, pattern_index};
          });

#define VESK_SPAN_GETNEWARGS(ID, T, ...)                                                              \
    VESK_METHOD(ID, "__getnewargs__($self)", "The constructor arguments that rebuild this value.", \
                [](const T& s) { return std::make_tuple(__VA_ARGS__); })
VESK_SPAN_GETNEWARGS(match_span_args, c::MatchSpan, s.text, s.start, s.end);
VESK_SPAN_GETNEWARGS(token_span_args, c::TokenSpan, s.text, s.start, s.end);
VESK_SPAN_GETNEWARGS(scored_doc_args, c::ScoredDoc, s.doc_id, s.score);
VESK_SPAN_GETNEWARGS(segment_hit_args, c::SegmentHit, s.text, s.start, s.end, s.score);
VESK_SPAN_GETNEWARGS(posting_entry_args, c::PostingEntry, s.doc_id, s.term_freq);
VESK_SPAN_GETNEWARGS(regex_match_span_args, c::RegexMatchSpan, s.text, s.start, s.end, s.groups);
VESK_SPAN_GETNEWARGS(fst_search_result_args, c::FstSearchResult, s.key, s.distance);
VESK_SPAN_GETNEWARGS(pattern_match_span_args, c::PatternMatchSpan, s.text, s.start, s.end, s.pattern_index);
#undef VESK_SPAN_GETNEWARGS

namespace {

template <class T>
std::string span_repr(const T& s) {
    return c::repr(s);
}
template <class T>
bool span_eq(const T& a, const T& b) {
    return a == b;
}
template <class T>
uint64_t span_hash(const T& s) {
    return c::stable_hash(s);
}

// PyScoredDoc and PySegmentHit: == compares the fields (the score as an IEEE
// float) with an instance of the same class; != asks the interpreter for
// `self == other`, reflected operation included, and negates its truth, so a
// foreign operand gives a bool rather than NotImplemented.
template <class T>
PyObject* negating_compare(PyObject* self, PyObject* other, int op) noexcept {
    return boundary([&]() -> Ref {
        if (op == Py_EQ) {
            if (!PyObject_TypeCheck(other, type_object_after_import<T>())) return Ref::borrow(Py_NotImplemented);
            return to_py(instance_of<T>(self)->value == instance_of<T>(other)->value);
        }
        if (op != Py_NE) return Ref::borrow(Py_NotImplemented);
        Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
        int truth = PyObject_IsTrue(eq.get());
        if (truth < 0) throw ErrSet{};
        return to_py(truth == 0);
    });
}

}  // namespace

void register_spans(py::Submodule& m) {
    m.cls<c::TokenSpan>()
        .cls<c::MatchSpan>()
        .cls<c::PatternMatchSpan>()
        .cls<c::RegexMatchSpan>()
        .cls<c::FstSearchResult>()
        .cls<c::ScoredDoc>()
        .cls<c::PostingEntry>()
        .cls<c::SegmentHit>();
}

}  // namespace vesk::bind

using namespace vesk::bind;
namespace vc = vesk::core;

VESK_CLASS_BUILD(vc::MatchSpan, b) {
    b.ctor<match_span_new>()
        .get<&vc::MatchSpan::text>("text")
        .get<&vc::MatchSpan::start>("start")
        .get<&vc::MatchSpan::end>("end")
        .repr<span_repr<vc::MatchSpan>>()
        .eq<span_eq<vc::MatchSpan>>()
        .hash<span_hash<vc::MatchSpan>>()
        .method<match_span_args>();
}

VESK_CLASS_BUILD(vc::TokenSpan, b) {
    b.ctor<token_span_new>()
        .get<&vc::TokenSpan::text>("text")
        .get<&vc::TokenSpan::start>("start")
        .get<&vc::TokenSpan::end>("end")
        .repr<span_repr<vc::TokenSpan>>()
        .eq<span_eq<vc::TokenSpan>>()
        .hash<span_hash<vc::TokenSpan>>()
        .method<token_span_args>();
}

VESK_CLASS_BUILD(vc::ScoredDoc, b) {
    b.ctor<scored_doc_new>()
        .get<&vc::ScoredDoc::doc_id>("doc_id")
        .get<&vc::ScoredDoc::score>("score")
        .repr<span_repr<vc::ScoredDoc>>()
        .add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&negating_compare<vc::ScoredDoc>))
        .hash<span_hash<vc::ScoredDoc>>()
        .method<scored_doc_args>();
}

VESK_CLASS_BUILD(vc::SegmentHit, b) {
    b.ctor<segment_hit_new>()
        .get<&vc::SegmentHit::text>("text")
        .get<&vc::SegmentHit::start>("start")
        .get<&vc::SegmentHit::end>("end")
        .get<&vc::SegmentHit::score>("score")
        .repr<span_repr<vc::SegmentHit>>()
        .add_slot(Py_tp_richcompare, reinterpret_cast<void*>(&negating_compare<vc::SegmentHit>))
        .method<segment_hit_args>();
}

VESK_CLASS_BUILD(vc::PostingEntry, b) {
    b.ctor<posting_entry_new>()
        .get<&vc::PostingEntry::doc_id>("doc_id")
        .get<&vc::PostingEntry::term_freq>("term_freq")
        .repr<span_repr<vc::PostingEntry>>()
        .eq<span_eq<vc::PostingEntry>>()
        .hash<span_hash<vc::PostingEntry>>()
        .method<posting_entry_args>();
}

VESK_CLASS_BUILD(vc::RegexMatchSpan, b) {
    b.ctor<regex_match_span_new>()
        .get<&vc::RegexMatchSpan::text>("text")
        .get<&vc::RegexMatchSpan::start>("start")
        .get<&vc::RegexMatchSpan::end>("end")
        .get<&vc::RegexMatchSpan::groups>("groups")
        .repr<span_repr<vc::RegexMatchSpan>>()
        .eq<span_eq<vc::RegexMatchSpan>>()
        .method<regex_match_span_args>();
}

VESK_CLASS_BUILD(vc::FstSearchResult, b) {
    b.ctor<fst_search_result_new>()
        .get<&vc::FstSearchResult::key>("key")
        .get<&vc::FstSearchResult::distance>("distance")
        .repr<span_repr<vc::FstSearchResult>>()
        .eq<span_eq<vc::FstSearchResult>>()
        .hash<span_hash<vc::FstSearchResult>>()
        .method<fst_search_result_args>();
}

VESK_CLASS_BUILD(vc::PatternMatchSpan, b) {
    b.ctor<pattern_match_span_new>()
        .get<&vc::PatternMatchSpan::text>("text")
        .get<&vc::PatternMatchSpan::start>("start")
        .get<&vc::PatternMatchSpan::end>("end")
        .get<&vc::PatternMatchSpan::pattern_index>("pattern_index")
        .repr<span_repr<vc::PatternMatchSpan>>()
        .eq<span_eq<vc::PatternMatchSpan>>()
        .hash<span_hash<vc::PatternMatchSpan>>()
        .method<pattern_match_span_args>();
}
