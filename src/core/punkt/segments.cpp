// Segments: lines, sentences, sentence-aware paragraphs and paragraphs
// between blank lines, each a byte range with a confidence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/punkt/segments.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/text/byte_scan.hpp"
#include "core/text/white_space.hpp"

namespace vesk::core::punkt {

// Each LF or CR found from `p` ends the line that began at line_start. For example, "a\r\nb\n"
// gives {0,1} and {3,4}. After the LF at byte 4, line_start is 5, the text's size, so no empty
// last line is added.
std::vector<Segment> segment_lines(std::string_view text) {
    std::vector<Segment> out;
    const auto* base = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = base + text.size();
    static constexpr uint8_t kTerminators[] = {'\n', '\r'};
    size_t line_start = 0;
    // LF and CR never occur inside a multi-byte character, so every offset
    // found is a character boundary.
    for (const uint8_t* p = base; p < end;) {
        p = scan::find_any(p, end, kTerminators, 2);
        if (p == end) break;
        const auto at = static_cast<size_t>(p - base);
        out.push_back({line_start, at, kLineConfidence});
        // CR LF is stepped over as one terminator, so no empty line appears between the CR and the
        // LF. The `p + 1 < end` test keeps a lone CR in the last byte from reading past the text.
        p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        line_start = static_cast<size_t>(p - base);
    }
    // A last line without a terminator still counts.
    if (line_start < text.size()) out.push_back({line_start, text.size(), kLineConfidence});
    return out;
}

std::vector<Segment> segment_sentences(std::string_view text, const SentenceTokenizer& tokenizer) {
    const std::vector<ByteSpan> spans = sentence_spans(tokenizer, text, tokenizer.balance);
    std::vector<Segment> out;
    out.reserve(spans.size());
    // Each span is copied unchanged, so leading and trailing whitespace stay where sentence_spans
    // puts them.
    for (const ByteSpan& s : spans) out.push_back({s.start, s.end, kSentenceConfidence});
    return out;
}

std::vector<Segment> segment_paragraphs(std::string_view text, const SentenceTokenizer& tokenizer) {
    std::vector<Segment> out;
    // An empty text returns before the tokenizer is run at all.
    if (text.empty()) return out;
    const std::vector<ByteSpan> spans = sentence_spans(tokenizer, text, tokenizer.balance);
    if (spans.empty()) {
        // Only a text of whitespace has no sentence, so this gives nothing in
        // practice; the rule stands for any tokenizer that finds none.
        const size_t trimmed = trimmed_end(text);
        if (trimmed > 0) out.push_back({0, trimmed, kSentenceConfidence});
        return out;
    }
    // A paragraph starts where its first sentence starts and grows until a gap holds two line
    // feeds.
    size_t start = spans.front().start;
    for (size_t j = 0; j < spans.size(); ++j) {
        const bool last = j + 1 == spans.size();
        if (!last) {
            // For spans {0,2}, {3,5} and {7,9} of "A. B.\n\nC.", the gaps are " " and "\n\n",
            // which gives paragraphs {0,5} and {7,9}.
            const std::string_view gap = text.substr(spans[j].end, spans[j + 1].start - spans[j].end);
            if (std::count(gap.begin(), gap.end(), '\n') < 2) continue;
        }
        // This test keeps any empty range out of the list.
        if (start < spans[j].end) out.push_back({start, spans[j].end, kSentenceConfidence});
        // The gap's whitespace between two paragraphs is left outside both.
        if (!last) start = spans[j + 1].start;
    }
    return out;
}

std::vector<Segment> segment_paragraphs_simple(std::string_view text) {
    std::vector<Segment> out;
    if (text.empty()) return out;
    bool open = false;
    size_t start = 0;
    size_t blank_lines = 0;
    // The open paragraph ends before `upto`, without its trailing whitespace.
    const auto close = [&](size_t upto) {
        // Trimming drops the blank lines and terminators between this paragraph and the next
        // non-blank line.
        const size_t len = trimmed_end(text.substr(start, upto - start));
        if (len != 0) out.push_back({start, start + len, kSentenceConfidence});
    };
    for (const Segment& line : segment_lines(text)) {
        if (is_blank(text.substr(line.start, line.end - line.start))) {
            ++blank_lines;
        } else if (open && blank_lines > 0) {
            close(line.start);
            start = line.start;
            blank_lines = 0;
        } else {
            blank_lines = 0;
            // Blank lines before the first non-blank line never open a paragraph, so they are
            // skipped.
            if (!open) {
                open = true;
                start = line.start;
            }
        }
    }
    if (open) close(text.size());
    return out;
}

std::vector<Segment> segment_by_granularity(std::string_view text, Granularity granularity,
                                            const SentenceTokenizer* tokenizer) {
    if (granularity == Granularity::Line) return segment_lines(text);
    if (granularity == Granularity::ParagraphSimple) return segment_paragraphs_simple(text);
    // `own` keeps the default tokenizer alive until the call returns, and `tokenizer` points into
    // it.
    std::optional<SentenceTokenizer> own;
    if (!tokenizer) tokenizer = &own.emplace(SentenceTokenizer::default_embedded());
    // Every granularity not handled above, which is Paragraph, takes the sentence-aware rule.
    return granularity == Granularity::Sentence ? segment_sentences(text, *tokenizer)
                                                : segment_paragraphs(text, *tokenizer);
}

}  // namespace vesk::core::punkt
