/*
 * Prints the regex IR as RE2 pattern text, or yields nothing when RE2 cannot express it. put walks
 * the node tree recursively from the root, wrapping each group, concatenation, alternation and
 * repeated operand in parentheses so precedence never depends on neighbouring output. Exact mode
 * fails on any assertion RE2 lacks, while Prefilter mode prints such assertions, and the Unicode
 * word boundaries, as the empty group.
 */
#include "core/regex/detail/print_re2.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace vesk::core::regex {

namespace {

constexpr uint32_t kRe2MaxRepeat = 1000;

// Only code points is_ascii_alnum accepts go out bare; everything else, metacharacters included,
// is written as \x{HEX}, so no character needs context-dependent escaping: '.' becomes \x{2E} and
// U+00E9 becomes \x{E9}.
void put_cp(std::string& out, char32_t cp) {
    if (is_ascii_alnum(cp)) {
        out.push_back(char(cp));
        return;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", unsigned(cp));
    out += buf;
}

void put_class(std::string& out, const CharSet& s) {
    // Surrogates never occur in UTF-8 text; leaving them out keeps RE2's byte
    // program free of sequences that cannot match anyway.
    std::string body;
    for (const Range& r : s) {
        char32_t lo = r.lo, hi = r.hi;
        auto emit = [&](char32_t a, char32_t b) {
            put_cp(body, a);
            if (b != a) {
                body.push_back('-');
                put_cp(body, b);
            }
        };
        // A range touching the surrogate block is cut around it: 0xD000-0xE100 prints as D000-D7FF
        // and E000-E100, and a range wholly inside 0xD800-0xDFFF prints nothing.
        if (hi < 0xD800 || lo > 0xDFFF) {
            emit(lo, hi);
        } else {
            if (lo < 0xD800) emit(lo, 0xD7FF);
            if (hi > 0xDFFF) emit(0xE000, hi);
        }
    }
    // The body is empty for an empty set and for a set holding only surrogates; an empty bracket
    // cannot be written, so the complement of the whole code point range stands in.
    if (body.empty()) {
        out += "[^\\x00-\\x{10FFFF}]";  // the empty class: matches nothing
        return;
    }
    // RE2 reads a bracket class of exactly an ASCII capital and its small
    // letter as that letter under case folding, and once such a letter is
    // joined with other alternatives into one class, folding brings in the
    // rest of its Unicode case orbit ([Kk]|x would match U+212A KELVIN SIGN).
    // As an alternation of its two letters it stays the class it is.
    if (s.size() == 2 && s[0].lo == s[0].hi && s[1].lo == s[1].hi && s[0].lo >= 'A' && s[0].lo <= 'Z' &&
        s[1].lo == s[0].lo + ('a' - 'A')) {
        out += "(?:";
        put_cp(out, s[0].lo);
        out.push_back('|');
        put_cp(out, s[1].lo);
        out.push_back(')');
        return;
    }
    out.push_back('[');
    out += body;
    out.push_back(']');
}

// Appends the RE2 text of node id and reports whether it could; on false, out holds a partial
// pattern, which print_re2 discards.
bool put(std::string& out, const Ir& ir, uint32_t id, PrintMode mode) {
    const Node& n = ir.nodes[id];
    switch (n.kind) {
        case NodeKind::Empty: out += "(?:)"; return true;
        case NodeKind::Literal: put_cp(out, n.cp); return true;
        case NodeKind::Class: put_class(out, ir.classes[n.index]); return true;
        case NodeKind::Look:
            switch (n.look) {
                case Look::StartText: out += "\\A"; return true;
                case Look::EndText: out += "\\z"; return true;
                // The (?m:) wrapper gives ^ and $ their line meaning, which RE2 otherwise gives
                // only to the start and end of text.
                case Look::StartLine: out += "(?m:^)"; return true;
                case Look::EndLine: out += "(?m:$)"; return true;
                case Look::WordAscii: out += "\\b"; return true;
                case Look::NotWordAscii: out += "\\B"; return true;
                // Exact prints RE2's ASCII \b and \B, which the caller runs only on ASCII
                // haystacks; Prefilter drops them, and removing an assertion can only widen the
                // matches.
                case Look::WordUnicode:
                case Look::NotWordUnicode:
                    if (mode == PrintMode::Prefilter) {
                        out += "(?:)";
                    } else {
                        out += n.look == Look::WordUnicode ? "\\b" : "\\B";
                    }
                    return true;
                default:
                    if (mode == PrintMode::Exact) return false;
                    out += "(?:)";
                    return true;
            }
        // Capture is the only node printing a capturing parenthesis, so RE2 numbers groups in the
        // order this walk meets Capture nodes.
        case NodeKind::Capture:
            out.push_back('(');
            if (!put(out, ir, n.kids[0], mode)) return false;
            out.push_back(')');
            return true;
        case NodeKind::Group:
            out += "(?:";
            if (!put(out, ir, n.kids[0], mode)) return false;
            out.push_back(')');
            return true;
        case NodeKind::Concat:
            out += "(?:";
            for (uint32_t k : n.kids)
                if (!put(out, ir, k, mode)) return false;
            out.push_back(')');
            return true;
        case NodeKind::Alternate:
            out += "(?:";
            for (size_t k = 0; k < n.kids.size(); ++k) {
                if (k) out.push_back('|');
                if (!put(out, ir, n.kids[k], mode)) return false;
            }
            out.push_back(')');
            return true;
        case NodeKind::Repeat: {
            // Bounds are checked before any output: x{0,1001} fails, while x{3,} passes because an
            // unbounded maximum is not compared.
            if (n.min > kRe2MaxRepeat || (n.max != kUnbounded && n.max > kRe2MaxRepeat)) return false;
            out += "(?:";
            if (!put(out, ir, n.kids[0], mode)) return false;
            out.push_back(')');
            // Quantifier choice by example: {0,inf} is *, {1,inf} is +, {0,1} is ?, {2,2} is {2},
            // {2,inf} is {2,} and {2,5} is {2,5}; a lazy repeat then gets a trailing ?.
            if (n.min == 0 && n.max == kUnbounded) {
                out.push_back('*');
            } else if (n.min == 1 && n.max == kUnbounded) {
                out.push_back('+');
            } else if (n.min == 0 && n.max == 1) {
                out.push_back('?');
            } else {
                out += '{' + std::to_string(n.min);
                if (n.max != n.min) {
                    out.push_back(',');
                    if (n.max != kUnbounded) out += std::to_string(n.max);
                }
                out.push_back('}');
            }
            if (!n.greedy) out.push_back('?');
            return true;
        }
    }
    return false;
}

}  // namespace

// Yields nothing when max_count exceeds kRe2MaxRepeat, a repeat bound does, or an assertion cannot
// be printed in this mode.
std::optional<std::string> print_re2(const Ir& ir, PrintMode mode) {
    if (ir.max_count > kRe2MaxRepeat) return std::nullopt;
    std::string out;
    if (!put(out, ir, ir.root, mode)) return std::nullopt;
    return out;
}

}  // namespace vesk::core::regex
