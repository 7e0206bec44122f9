// Line records: the splitter over the Unicode line terminators and the
// features of one line.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "core/layout/detail/line_counts.hpp"
#include "core/layout/line_records.hpp"
#include "core/layout/text_size.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::layout {

namespace {

// ------------------------------------------------------------ splitting

// Every terminator begins with one of these bytes: the four ASCII ones, C2
// (U+0085 is C2 85) and E2 (U+2028 and U+2029 are E2 80 A8 and E2 80 A9).
// C2 and E2 also begin other characters, so their hits are confirmed.
constexpr scan::ByteSet kTerminatorLeads{0x0A, 0x0B, 0x0C, 0x0D, 0xC2, 0xE2};

struct Terminator {
    uint32_t len = 0;  // 0: the byte begins no terminator
    LineTerminator kind = LineTerminator::None;
};

Terminator terminator_at(const uint8_t* q, const uint8_t* end) noexcept {
    switch (*q) {
        case 0x0A: return {1, LineTerminator::Lf};
        case 0x0D:
            if (end - q >= 2 && q[1] == 0x0A) return {2, LineTerminator::CrLf};
            return {1, LineTerminator::Cr};
        case 0x0B:
        case 0x0C: return {1, LineTerminator::OtherUnicode};
        case 0xC2:
            if (end - q >= 2 && q[1] == 0x85) return {2, LineTerminator::OtherUnicode};
            return {};
        case 0xE2:
            if (end - q >= 3 && q[1] == 0x80 && (q[2] == 0xA8 || q[2] == 0xA9))
                return {3, LineTerminator::OtherUnicode};
            return {};
        default: return {};
    }
}

// ------------------------------------------------------------ features

// punct:: bits of the last non-white-space character.
constexpr std::array<uint16_t, 128> kEnds = [] {
    std::array<uint16_t, 128> ends{};
    ends['.'] = punct::kEndsPeriod;
    ends[':'] = punct::kEndsColon;
    ends[';'] = punct::kEndsSemicolon;
    ends['!'] = ends['?'] = punct::kEndsBang;
    ends[','] = punct::kEndsComma;
    return ends;
}();

template <class T>
T saturate(uint64_t v) noexcept {
    return static_cast<T>(std::min<uint64_t>(v, std::numeric_limits<T>::max()));
}

// The record of content bytes [start, end), neighbour flags left for later.
LineRecord build_line_record(std::string_view text, uint32_t start, uint32_t end, uint32_t term_len,
                             LineTerminator kind) noexcept {
    LineRecord r;
    r.start = start;
    r.end = end;
    r.term_len = term_len;
    r.terminator = kind;
    r.byte_len = end - start;
    const detail::LineCounts n = detail::count_line(text, start, end);
    r.char_len = static_cast<uint32_t>(n.chars);
    if (n.words == 0) {
        // Empty or white space only: no words, no profile bits.
        r.blank = true;
        r.stripped_start = r.stripped_end = end;
        r.indent_chars = saturate<uint16_t>(n.chars);
        return r;
    }
    const std::string_view line = text.substr(start, end - start);
    const size_t lead = skip_white_space(line, 0);
    r.blank = false;
    r.stripped_start = start + static_cast<uint32_t>(lead);
    r.stripped_end = start + static_cast<uint32_t>(trimmed_end(line));
    r.indent_chars = saturate<uint16_t>(unicode::count_chars(line.data(), lead));
    r.token_count = saturate<uint16_t>(n.words);
    uint16_t bits = n.contains;
    if (n.gaps >= 2) bits |= punct::kWideGaps;
    // The last non-white-space character sets its bit when it is ASCII.
    const auto last = static_cast<unsigned char>(text[r.stripped_end - 1]);
    if (last < 0x80) bits |= kEnds[last];
    r.punct_profile = bits;
    const bool title_shaped = n.upper_first == n.words && n.upper == n.upper_first;
    if (n.upper + n.lower == 0) r.case_profile = CaseProfile::NoAlpha;
    else if (n.lower == 0) r.case_profile = CaseProfile::AllCaps;
    else if (n.upper == 0) r.case_profile = CaseProfile::AllLower;
    else if (title_shaped) r.case_profile = CaseProfile::TitleCase;
    else if (n.upper == 1) r.case_profile = CaseProfile::InitialCap;
    else r.case_profile = CaseProfile::MixedCase;
    return r;
}

}  // namespace

LineRecordReader::LineRecordReader(std::string_view text) : text_(text) { check_offsets_fit(text); }

bool LineRecordReader::next(std::vector<LineRecord>& out, size_t max) {
    const size_t before = out.size();
    // A record goes out once the line after it is known, which sets its
    // blank_after: the last one built by a call waits for the next call.
    if (pending_) {
        out.push_back(*pending_);
        pending_.reset();
    }
    auto add = [&](LineRecord r) {
        r.blank_before = previous_blank_;
        previous_blank_ = r.blank;
        if (out.size() > before) out.back().blank_after = r.blank;
        out.push_back(r);
    };
    const auto* begin = reinterpret_cast<const uint8_t*>(text_.data());
    const uint8_t* end = begin + text_.size();
    while (!done_ && out.size() - before <= max) {
        const uint8_t* q = scan::find_in_set(begin + scan_, end, kTerminatorLeads);
        if (q == end) {
            if (line_start_ < text_.size())
                add(build_line_record(text_, line_start_, static_cast<uint32_t>(text_.size()), 0,
                                      LineTerminator::None));
            done_ = true;
            if (out.size() > before) out.back().blank_after = true;  // the last line
            break;
        }
        const Terminator t = terminator_at(q, end);
        if (t.len == 0) {
            scan_ = static_cast<uint32_t>(q - begin) + 1;
            continue;
        }
        const auto at = static_cast<uint32_t>(q - begin);
        add(build_line_record(text_, line_start_, at, t.len, t.kind));
        line_start_ = scan_ = at + t.len;
    }
    // The loop stops after one record too many (or at the end of the text).
    if (out.size() - before > max) {
        pending_ = out.back();
        out.pop_back();
    }
    return out.size() > before;
}

bool LineRecordReader::next(SpanPiece<LineRecord>& piece, size_t max) {
    piece.width = kPieceOffsets;
    if (!next(piece.tags, max)) return false;
    for (const LineRecord& r : piece.tags)
        for (const uint64_t o : {r.start, r.stripped_start, r.stripped_end, r.end, r.end + r.term_len})
            piece.offsets.push_back(o);
    return true;
}

std::vector<LineRecord> extract_line_records(std::string_view text) {
    LineRecordReader reader(text);
    std::vector<LineRecord> records;
    records.reserve(text.size() / 64 + 4);
    reader.next(records, SIZE_MAX);  // no limit: every record in one call
    return records;
}

}  // namespace vesk::core::layout
