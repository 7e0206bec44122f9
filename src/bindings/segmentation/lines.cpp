// The LineRecord class, py_segment_lines and py_extract_line_records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/segmentation/lines.hpp"
#include "bindings/segmentation/segments.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "core/layout/line_records.hpp"
#include "core/punkt/segments.hpp"
#include "core/text/offsets.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

std::string line_record_repr(const LineRecordObject& o) {
    std::string out = "LineRecord(start=" + std::to_string(o.start) + ", end=" + std::to_string(o.end) +
                      ", indent=" + std::to_string(o.record.indent_chars) +
                      ", blank=" + (o.record.blank ? "true" : "false") + ", case=";
    out += layout::case_profile_repr_name(o.record.case_profile);
    out += ')';
    return out;
}

// A piece item's offsets, in the order they lie in the text (so the offset
// walk only moves forward): start, stripped start and end, end, and the end
// of the terminator.
constexpr size_t kLineOffsets = 5;

}  // namespace

VESK_CTOR(line_record_new, "LineRecord()",
          "One physical-line record with offset-preserving layout features.\n\n"
          "start, end, stripped_start, stripped_end and term_len are character offsets and\n"
          "lengths into the text the record came from; byte_len is in bytes. terminator is\n"
          "one of \"none\", \"lf\", \"cr\", \"crlf\" and \"other_unicode\".",
          [] { return LineRecordObject{}; });

// The plain line splitter of sentence segmentation: LF, CR LF and CR only.
// Lines are short work; the call keeps the GIL.
VESK_FN(segment_lines_fn, "py_segment_lines(text)", "Split text into lines. Returns list of dicts with start, end, text.",
        [](Haystack text) { return segments_to_pylist(text, core::punkt::segment_lines(text.text.s)); });

VESK_FN(extract_line_records_fn, "py_extract_line_records(text)",
        "Extract `LineRecord`s for `text`, with all offsets converted to chars.", [](Haystack text) {
            layout::LineRecordReader reader(text.text.s);
            PyTypeObject* type = type_object_after_import<LineRecordObject>();
            return build_list<layout::LineRecord>(
                text,
                [&](core::SpanPiece<layout::LineRecord>& piece) {
                    piece.width = kLineOffsets;
                    if (!reader.next(piece.tags, kPieceItems)) return false;
                    for (const layout::LineRecord& r : piece.tags)
                        for (uint64_t o : {r.start, r.stripped_start, r.stripped_end, r.end, r.end + r.term_len})
                            piece.offsets.push_back(o);
                    return true;
                },
                [&](PyObject*, const core::SpanPiece<layout::LineRecord>& piece, size_t i) {
                    const uint64_t* o = piece.item(i);
                    auto c = [](uint64_t v) { return static_cast<uint32_t>(v); };
                    return emplace_instance(
                        type, LineRecordObject{piece.tags[i], c(o[0]), c(o[3]), c(o[1]), c(o[2]), c(o[4] - o[3])});
                });
        });

void register_segment_lines(py::Submodule& m) { m.fn<segment_lines_fn>(); }

void register_extract_line_records(py::Submodule& m) { m.fn<extract_line_records_fn>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::LineRecordObject, b) {
    using namespace vesk::bind;
    using vesk::bind::LineRecordObject;
    namespace layout = vesk::core::layout;
    b.ctor<line_record_new>()
        .get<&LineRecordObject::start>("start")
        .get<&LineRecordObject::end>("end")
        .get<&LineRecordObject::stripped_start>("stripped_start")
        .get<&LineRecordObject::stripped_end>("stripped_end")
        .get<&LineRecordObject::term_len>("term_len")
        .get<[](const LineRecordObject& o) { return layout::terminator_name(o.record.terminator); }>("terminator")
        .get<[](const LineRecordObject& o) { return o.record.indent_chars; }>("indent_chars")
        .get<[](const LineRecordObject& o) { return o.record.byte_len; }>("byte_len")
        .get<[](const LineRecordObject& o) { return o.record.char_len; }>("char_len")
        .get<[](const LineRecordObject& o) { return o.record.token_count; }>("token_count")
        .get<[](const LineRecordObject& o) { return layout::case_profile_name(o.record.case_profile); }>("case_profile")
        .get<[](const LineRecordObject& o) { return o.record.punct_profile; }>("punct_profile")
        .get<[](const LineRecordObject& o) { return o.record.blank; }>("blank")
        .get<[](const LineRecordObject& o) { return o.record.blank_before; }>("blank_before")
        .get<[](const LineRecordObject& o) { return o.record.blank_after; }>("blank_after")
        .repr<&line_record_repr>()
        .method<vesk::py::GetState<LineRecordObject>>()
        .method<vesk::py::SetState<LineRecordObject>>();
}
