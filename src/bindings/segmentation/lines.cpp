// The LineRecord class, py_segment_lines and py_extract_line_records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/segmentation/lines.hpp"
#include "bindings/segmentation/segments.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "core/base/names.hpp"
#include "core/layout/line_records.hpp"
#include "core/punkt/segments.hpp"
#include "core/text/offsets.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

// The repr shows only start and end from the character slots, indent in characters, the blank flag
// written as lowercase true or false, and the case profile.
std::string line_record_repr(const LineRecordObject& o) {
    std::string out = "LineRecord(start=" + std::to_string(o.chars[0]) + ", end=" + std::to_string(o.chars[1]) +
                      ", indent=" + std::to_string(o.record.indent_chars) +
                      ", blank=" + (o.record.blank ? "true" : "false") + ", case=";
    // The case profile goes through kCaseProfileReprNames here, a different table from
    // kCaseProfileNames, which the case_profile getter uses.
    out += core::value_name(layout::kCaseProfileReprNames, o.record.case_profile);
    out += ')';
    return out;
}

}  // namespace

// A LineRecord made from Python is a default LineRecordObject{}, built from no text, so its values
// are whatever that default gives.
VESK_CTOR(line_record_new, "LineRecord()",
          "One physical-line record with offset-preserving layout features.\n\n"
          "start, end, stripped_start, stripped_end and term_len are character offsets and\n"
          "lengths into the text the record came from; byte_len is in bytes. terminator is\n"
          "one of \"none\", \"lf\", \"cr\", \"crlf\" and \"other_unicode\".",
          [] { return LineRecordObject{}; });

// The plain line splitter of sentence segmentation: LF, CR LF and CR only.
// Lines are short work; the call keeps the GIL.
VESK_FN(segment_lines_fn, "py_segment_lines(text)",
        "Split text into lines. Returns list of dicts with start, end, text.",
        [](Haystack text) { return segments_to_pylist(text, core::punkt::segment_lines(text.text.s)); });

// Records come from a reader over the text's bytes in pieces of up to kPieceItems. build_list
// turns each piece into list items, and the offsets it hands to the second lambda are already in
// characters.
VESK_FN(extract_line_records_fn, "py_extract_line_records(text)",
        "Extract `LineRecord`s for `text`, with all offsets converted to chars.", [](Haystack text) {
            // The reader keeps its position between next calls, so each call of the piece lambda
            // carries on where the previous one stopped.
            layout::LineRecordReader reader(text.text.s);
            // The type object is looked up once and reused for every instance in the list.
            PyTypeObject* type = type_object_after_import<LineRecordObject>();
            return build_list<layout::LineRecord>(
                text, [&](core::SpanPiece<layout::LineRecord>& piece) { return reader.next(piece, kPieceItems); },
                [&](PyObject*, const core::SpanPiece<layout::LineRecord>& piece, size_t i) {
                    // Characters of start, stripped start, stripped end, end, end of the terminator.
                    const uint64_t* o = piece.item(i);
                    // Each 64-bit character offset is narrowed to the 32-bit slots of the object
                    // by a plain cast.
                    auto c = [](uint64_t v) { return static_cast<uint32_t>(v); };
                    // Item slots are in source order: start, stripped start, stripped end, end,
                    // terminator end. The object's slots are start, end, stripped_start,
                    // stripped_end, term_len, so o[3] goes second and term_len is o[4] − o[3].
                    // Example: a line at 10..15 ending in CR LF has o[3]=15 and o[4]=17, which
                    // gives term_len 2.
                    return emplace_instance(
                        type, LineRecordObject{piece.tags[i], {c(o[0]), c(o[3]), c(o[1]), c(o[2]), c(o[4] - o[3])}});
                });
        });

void register_segment_lines(py::Submodule& m) { m.fn<segment_lines_fn>(); }

void register_extract_line_records(py::Submodule& m) { m.fn<extract_line_records_fn>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::LineRecordObject, b) {
    using namespace vesk::bind;
    using vesk::bind::LineRecordObject;
    using vesk::py::char_at;
    using vesk::py::name_str;
    namespace layout = vesk::core::layout;
    // char_at<..., N> reads character slot N, so these names must follow the slot order filled in
    // extract_line_records. GetState and SetState give the object pickle support.
    b.ctor<line_record_new>()
        .get<char_at<LineRecordObject, 0>>("start")
        .get<char_at<LineRecordObject, 1>>("end")
        .get<char_at<LineRecordObject, 2>>("stripped_start")
        .get<char_at<LineRecordObject, 3>>("stripped_end")
        .get<char_at<LineRecordObject, 4>>("term_len")
        .get<[](const LineRecordObject& o) { return name_str<layout::kLineTerminatorNames>(o.record.terminator); }>(
            "terminator")
        .get<[](const LineRecordObject& o) { return o.record.indent_chars; }>("indent_chars")
        .get<[](const LineRecordObject& o) { return o.record.byte_len; }>("byte_len")
        .get<[](const LineRecordObject& o) { return o.record.char_len; }>("char_len")
        .get<[](const LineRecordObject& o) { return o.record.token_count; }>("token_count")
        .get<[](const LineRecordObject& o) { return name_str<layout::kCaseProfileNames>(o.record.case_profile); }>(
            "case_profile")
        .get<[](const LineRecordObject& o) { return o.record.punct_profile; }>("punct_profile")
        .get<[](const LineRecordObject& o) { return o.record.blank; }>("blank")
        .get<[](const LineRecordObject& o) { return o.record.blank_before; }>("blank_before")
        .get<[](const LineRecordObject& o) { return o.record.blank_after; }>("blank_after")
        .repr<&line_record_repr>()
        .method<vesk::py::GetState<LineRecordObject>>()
        .method<vesk::py::SetState<LineRecordObject>>();
}
