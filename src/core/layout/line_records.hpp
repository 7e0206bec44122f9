// One record per physical line. Lines end at every Unicode line terminator:
// LF, VT, FF, CR, CR LF (one terminator), NEL, LS and PS. That is wider than
// the line splitter of sentence segmentation (LF, CR LF, CR), on purpose: a
// form feed or a line separator starts a new line of the page layout.
//
// Offsets here and in the rest of the layout folder are UTF-8 byte offsets
// into the text the caller passed; the bindings turn them into character
// offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/fields.hpp"
#include "core/persist/compact.hpp"
#include "core/text/offsets.hpp"

namespace vesk::core::layout {

enum class LineTerminator : uint8_t {
    None = 0,          // the last line of a text that does not end in a terminator
    Lf = 1,            // U+000A
    Cr = 2,            // U+000D not followed by U+000A
    CrLf = 3,          // U+000D U+000A
    OtherUnicode = 4,  // U+000B, U+000C, U+0085, U+2028, U+2029
};
VESK_ENUM_VARIANTS(LineTerminator, 5)

// The names Python sees, by terminator number.
inline constexpr std::array<std::string_view, 5> kLineTerminatorNames = {"none", "lf", "cr", "crlf", "other_unicode"};

enum class CaseProfile : uint8_t {
    NoAlpha = 0,
    AllCaps = 1,
    TitleCase = 2,   // every word starts with an upper letter followed by no other upper letter
    InitialCap = 3,  // one upper letter among lower ones
    AllLower = 4,    // caseless letters count as lower
    MixedCase = 5,
};
VESK_ENUM_VARIANTS(CaseProfile, 6)

// The names Python sees, by profile number, and those of a record's repr.
inline constexpr std::array<std::string_view, 6> kCaseProfileNames = {"no_alpha",    "all_caps",  "title_case",
                                                                      "initial_cap", "all_lower", "mixed_case"};
inline constexpr std::array<std::string_view, 6> kCaseProfileReprNames = {"NoAlpha",    "AllCaps",  "TitleCase",
                                                                          "InitialCap", "AllLower", "MixedCase"};

// The bits of LineRecord::punct_profile.
namespace punct {
inline constexpr uint16_t kEndsPeriod = 0x0001;     // the last non-white-space character is '.'
inline constexpr uint16_t kEndsColon = 0x0002;      // ... ':'
inline constexpr uint16_t kEndsSemicolon = 0x0004;  // ... ';'
inline constexpr uint16_t kEndsBang = 0x0008;       // ... '!' or '?'
inline constexpr uint16_t kEndsComma = 0x0010;      // ... ','
inline constexpr uint16_t kHasBar = 0x0020;         // the line holds '|'
inline constexpr uint16_t kHasTab = 0x0040;         // ... a TAB
inline constexpr uint16_t kHasDigit = 0x0080;       // ... an ASCII digit
inline constexpr uint16_t kHasParen = 0x0100;       // ... '(' or ')'
inline constexpr uint16_t kHasBracket = 0x0200;     // ... '[' or ']'
inline constexpr uint16_t kHasSection = 0x0400;     // ... U+00A7
inline constexpr uint16_t kWideGaps = 0x0800;       // two or more words follow a white-space run of 2+ characters
}  // namespace punct

// White space means the Unicode White_Space property; a letter is Alphabetic,
// an upper letter Alphabetic and Uppercase, and every other letter is lower.
struct LineRecord {
    uint32_t start = 0;     // first byte of the line
    uint32_t end = 0;       // byte after the content; the terminator begins here
    uint32_t term_len = 0;  // terminator bytes (0 for None)
    LineTerminator terminator = LineTerminator::None;
    uint32_t stripped_start = 0;  // first byte of the first non-white-space character (`end` when blank)
    uint32_t stripped_end = 0;    // byte after the last non-white-space character (`end` when blank)
    uint16_t indent_chars = 0;    // leading white-space characters (all of a blank line's), saturating
    uint32_t byte_len = 0;        // end - start
    uint32_t char_len = 0;        // characters in [start, end)
    uint16_t token_count = 0;     // maximal runs of non-white-space characters, saturating
    CaseProfile case_profile = CaseProfile::NoAlpha;
    uint16_t punct_profile = 0;  // punct:: bits
    bool blank = true;           // empty or white space only
    bool blank_before = false;   // the previous line is blank; true for the first line
    bool blank_after = false;    // the next line is blank; true for the last line
};
VESK_FIELDS(LineRecord, start, end, term_len, terminator, stripped_start, stripped_end, indent_chars, byte_len,
            char_len, token_count, case_profile, punct_profile, blank, blank_before, blank_after)

// The records of every line of `text` in text order; a text that ends in a
// terminator has no empty last record, and the empty text has none.
std::vector<LineRecord> extract_line_records(std::string_view text);

// The same records a batch at a time, so that a caller turning them into
// other objects never holds every record of a long text at once. The text
// must outlive the reader.
class LineRecordReader {
  public:
    // Throws Error(Value) for a text of 4 GiB or more.
    explicit LineRecordReader(std::string_view text);

    // Appends the next records, at most `max` (>= 1) of them; false when none
    // were left.
    bool next(std::vector<LineRecord>& out, size_t max);

    // The same into a piece of results on their way to characters: the
    // records as its tags and, for each, kPieceOffsets byte offsets in text
    // order: start, stripped_start, stripped_end, end, and end + term_len.
    static constexpr size_t kPieceOffsets = 5;
    bool next(SpanPiece<LineRecord>& piece, size_t max);

  private:
    std::string_view text_;
    uint32_t line_start_ = 0;            // first byte of the next line
    uint32_t scan_ = 0;                  // where the terminator scan resumes
    std::optional<LineRecord> pending_;  // built, waiting for the next line's blank flag
    bool previous_blank_ = true;         // the first line's blank_before
    bool done_ = false;
};

}  // namespace vesk::core::layout
