// Submodule `diff`: the unit-level diff of two documents.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bindings/util/algorithm_names.hpp"
#include "bindings/util/bind.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/registry.hpp"
#include "bindings/util/sentence_tokenizer_class.hpp"
#include "core/diff/diff.hpp"
#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/text/offsets.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace diff = core::diff;
namespace punkt = core::punkt;

namespace {

// The character offsets of every unit of a text, item i for unit i. Units
// are in text order, so one walk converts them all.
core::SpanPiece<> unit_offsets(const Haystack& text, const std::vector<punkt::Segment>& units) {
    core::SpanPiece<> piece;
    piece.offsets.reserve(2 * units.size());
    piece.append_spans(units);
    core::CharOffsetWalker chars(text.text.s, text.text.ascii());
    piece.to_chars(chars);
    return piece;
}

// The "text" of the units of one side: one str per distinct text, which its
// units share (a str is immutable, so no result can tell); documents repeat
// many sentences, and each str costs a copy and a scan of its characters.
class UnitTexts {
  public:
    UnitTexts(const Haystack& text, size_t units, const std::vector<uint64_t>& first, const core::SpanPiece<>& offsets)
        : text_(text), first_(first), offsets_(offsets), made_(units) {}

    Ref get(uint64_t unit) {
        Ref& made = made_[first_.empty() ? unit : first_[unit]];
        if (!made) {
            const uint64_t* at = offsets_.item(unit);
            made = substring(text_.source, at[0], at[1]);
        }
        return Ref::borrow(made.get());
    }

  private:
    const Haystack& text_;
    const std::vector<uint64_t>& first_;
    const core::SpanPiece<>& offsets_;
    std::vector<Ref> made_;  // by the first unit of each text
};

// One side of an op: {"index", "start", "end", "text"}, or None.
Ref side_dict(const std::optional<diff::DiffSide>& s, const core::SpanPiece<>& offsets, UnitTexts& texts) {
    static const DictKeys<4> keys({"index", "start", "end", "text"});
    if (!s) return Ref::borrow(Py_None);
    const uint64_t* unit = offsets.item(s->index);
    Ref index = to_py(s->index), from = to_py(unit[0]), to = to_py(unit[1]);
    Ref piece = texts.get(s->index);
    return keys.make({index.get(), from.get(), to.get(), piece.get()});
}

}  // namespace

VESK_FN(py_diff_documents_fn,
        "py_diff_documents(a, b, *, granularity=\"sentence\", algorithm=\"token-jaccard\", n=2, lowercase=True, "
        "prefix_weight=0.1, match_threshold=0.85, modify_threshold=0.4, detect_moves=False, "
        "move_distance_ratio=0.1, tokenizer=None)",
        "Compute a segment-level diff between two documents.\n\n"
        "Both texts are cut into units by `granularity` (\"sentence\", \"paragraph\", \"line\" or\n"
        "\"paragraph_simple\"; sentences and paragraphs use `tokenizer`, a PunktTokenizer, or the\n"
        "embedded default model). Every unit of `a` is scored against every unit of `b` with the\n"
        "measure named by `algorithm` (with its options n, lowercase and prefix_weight), the\n"
        "similarity rounded to single precision; a pair the measure refuses scores 0. Pairs scoring\n"
        "at least modify_threshold are matched one to one, best score first (ties: smaller index of\n"
        "`a`, then of `b`). A match scoring at least match_threshold is \"unchanged\", else\n"
        "\"modified\"; with detect_moves an unchanged match whose index shift\n"
        "|i - j| / max(len a units, len b units) exceeds move_distance_ratio is \"moved\". Unmatched\n"
        "units of `a` are \"removed\", of `b` \"added\".\n\n" VESK_ALGORITHM_ARGUMENT
        "\n\n"
        "Returns a list of dicts with keys kind, score (0.0 for added and removed), left and right\n"
        "(None, or a dict with keys index, start, end and text, the offsets in characters of its own\n"
        "text): every unit of `a` in order, then the added units of `b` in order.",
        [](Haystack a, Haystack b, Def<Text> granularity, Options<diff::DiffConfig> options,
           std::optional<Arg<punkt::SentenceTokenizer>> tokenizer) {
            diff::DiffConfig config = *options;
            config.granularity = diff::granularity_from_name(granularity->s);
            const punkt::SentenceTokenizer* given = tokenizer ? &tokenizer->get() : nullptr;

            core::SpanPiece<> left_offsets, right_offsets;
            const diff::Diff d = nogil([&] {
                diff::Diff result = diff::diff_documents(a.text.s, b.text.s, config, given);
                left_offsets = unit_offsets(a, result.left_units);
                right_offsets = unit_offsets(b, result.right_units);
                return result;
            });

            static const DictKeys<4> keys({"kind", "score", "left", "right"});
            UnitTexts left_texts(a, d.left_units.size(), d.left_first, left_offsets);
            UnitTexts right_texts(b, d.right_units.size(), d.right_first, right_offsets);
            // Neighbouring ops mostly score alike (1 for equal units, 0 for
            // added and removed ones): they share one float.
            Ref score;
            uint32_t score_bits = 0;
            return list_of(d.ops, [&](const diff::DiffOp& op) {
                if (!score || std::bit_cast<uint32_t>(op.score) != score_bits) {
                    score = to_py(op.score);
                    if (!score) throw ErrSet{};
                    score_bits = std::bit_cast<uint32_t>(op.score);
                }
                Ref kind = name_str<diff::kDiffKindNames>(op.kind);
                Ref left = side_dict(op.left, left_offsets, left_texts);
                Ref right = side_dict(op.right, right_offsets, right_texts);
                return keys.make({kind.get(), score.get(), left.get(), right.get()});
            });
        });

// The granularity is taken by name: its default in the signature line is
// held here to the core's default.
static_assert(
    [] {
        for (const Param& p : py_diff_documents_fn::sig.params)
            if (p.name == "granularity")
                return parse_default<std::string_view>(p.default_text).value ==
                       punkt::kGranularityNames[static_cast<size_t>(diff::DiffConfig{}.granularity)];
        return false;
    }(),
    "the granularity default of the signature line differs from the core's");

void register_diff(py::Submodule& m) { m.fn<py_diff_documents_fn>(); }

}  // namespace vesk::bind
