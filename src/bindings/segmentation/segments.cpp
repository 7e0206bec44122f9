// The segment functions of submodule `segmentation` and the conversion of
// segments to dicts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bindings/segmentation/punkt.hpp"
#include "bindings/segmentation/segments.hpp"
#include "bindings/util/dict.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/text/offsets.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace punkt = vesk::core::punkt;

namespace {

// The segments of a rule that splits with a tokenizer: the given one, or one
// over a new empty model made for the call; the rule runs without the GIL.
template <auto Rule>
Ref segments_with(const Haystack& text, const std::optional<Arg<punkt::SentenceTokenizer>>& given) {
    // own holds the fallback tokenizer only when none is given. It lives until the function
    // returns, so the reference below stays valid while Rule runs.
    std::optional<punkt::SentenceTokenizer> own;
    const punkt::SentenceTokenizer& tokenizer =
        given ? given->get()
              : own.emplace(
                    punkt::SentenceTokenizer(std::make_shared<const punkt::Parameters>(punkt::empty_parameters())));
    // Segmentation runs without the GIL, and the conversion to dicts happens after it is taken
    // back.
    return segments_to_pylist(text, nogil([&] { return Rule(text.text.s, tokenizer); }));
}

}  // namespace

Ref segments_to_pylist(const Haystack& text, const std::vector<punkt::Segment>& segments) {
    // The four keys are built once, on first use, and shared by every call.
    static const DictKeys<4> keys({"start", "end", "text", "confidence"});
    return build_list<double>(
        text,
        [&, at = size_t{0}](core::SpanPiece<double>& piece) mutable {
            // at never goes past segments.size(), so the subtraction cannot wrap.
            const size_t n = std::min(kPieceItems, segments.size() - at);
            for (size_t i = at; i < at + n; ++i) {
                piece.push(segments[i].start, segments[i].end);
                piece.tags.push_back(segments[i].confidence);
            }
            at += n;
            return n > 0;
        },
        [&](PyObject* source, const core::SpanPiece<double>& piece, size_t i) {
            // The offsets here are characters of the source str; the dict's text is that str's
            // substring between them.
            const uint64_t* o = piece.item(i);
            const Ref start = to_py(o[0]), end = to_py(o[1]);
            const Ref slice = substring(source, o[0], o[1]);
            const Ref confidence = to_py(piece.tags[i]);
            return keys.make({start.get(), end.get(), slice.get(), confidence.get()});
        },
        Gil::Hold);
}

VESK_FN(py_segment_sentences_fn, "py_segment_sentences(text, tokenizer=None)",
        "Segment text into sentences using the Punkt algorithm.\n"
        "Args:\n"
        "text: Text to segment.\n"
        "tokenizer: Optional PunktTokenizer. If None, uses an empty model.\n"
        "Returns list of dicts with start, end, text, confidence.",
        [](Haystack text, std::optional<Arg<punkt::SentenceTokenizer>> tokenizer) {
            // With no tokenizer, a tokenizer over a new empty model is made for this call alone.
            return segments_with<punkt::segment_sentences>(text, tokenizer);
        });

VESK_FN(py_segment_paragraphs_fn, "py_segment_paragraphs(text, tokenizer=None)",
        "Segment text into paragraphs using sentence-aware boundaries.\n"
        "Paragraph breaks only occur at sentence boundaries followed by blank lines.\n"
        "Args:\n"
        "text: Text to segment.\n"
        "tokenizer: Optional PunktTokenizer. If None, uses an empty model.\n"
        "Returns list of dicts with start, end, text, confidence.",
        [](Haystack text, std::optional<Arg<punkt::SentenceTokenizer>> tokenizer) {
            return segments_with<punkt::segment_paragraphs>(text, tokenizer);
        });

// The simple split uses no tokenizer and runs with the GIL held.
VESK_FN(py_segment_paragraphs_simple_fn, "py_segment_paragraphs_simple(text)",
        "Split text into paragraphs by blank lines only (no sentence awareness).\n"
        "Use `segment_paragraphs()` for sentence-aware splitting.",
        [](Haystack text) { return segments_to_pylist(text, punkt::segment_paragraphs_simple(text.text.s)); });

void register_segment_functions(py::Submodule& m) {
    m.fn<py_segment_sentences_fn>().fn<py_segment_paragraphs_fn>().fn<py_segment_paragraphs_simple_fn>();
}

}  // namespace vesk::bind
