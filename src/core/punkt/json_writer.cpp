// The model's JSON text: compact, keys in their fixed order, written straight
// into one growing buffer.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/base/string_map.hpp"
#include "core/punkt/detail/json.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"

namespace vesk::core::punkt {

namespace json {

// Non-finite values become null. Zero, including -0.0, and magnitudes from 1e-5 up to but not
// including 1e16 are written positionally. All other values use scientific notation with a trimmed
// exponent, so 1e20 comes out as 1e20 and 1.5e-7 as 1.5e-7.
void append_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    const double a = std::fabs(v);
    if (a == 0.0 || (a >= 1e-5 && a < 1e16)) {
        const size_t at = out.size();
        append_float_positional(out, v);
        // The search starts at `at` so that points already in earlier output are not counted. If
        // the positional digits have no point, ".0" is added so the value still reads as a float.
        if (out.find('.', at) == std::string::npos) out += ".0";
        return;
    }
    // Shortest digits as d[.ddd]e[+-]XX; the exponent is rewritten without a
    // plus sign or leading zeros.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    VESK_CHECK(res.ec == std::errc(), "float formatting failed");
    // to_chars writes no terminating NUL, so the search is limited to the bytes it produced, which
    // end at res.ptr.
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(res.ptr - buf)));
    VESK_CHECK(e != nullptr, "float formatting gave no exponent");
    out.append(buf, static_cast<size_t>(e - buf));
    out += 'e';
    const char* x = e + 1;
    // Only a minus sign is kept. A plus sign is skipped, so "e+20" becomes "e20".
    if (*x == '-') out += '-';
    if (*x == '-' || *x == '+') ++x;
    while (x + 1 < res.ptr && *x == '0') ++x;
    out.append(x, static_cast<size_t>(res.ptr - x));
}

}  // namespace json

namespace {

// Bytes that a string cannot hold as they are: '"', '\\' and U+0000..U+001F.
constexpr bool needs_escape(unsigned char b) noexcept { return b < 0x20 || b == '"' || b == '\\'; }

// Bytes that need no escape are copied in bulk. `run` marks the start of the pending stretch, so
// the text a"b is written as the run "a", then \", then the final run "b". Bytes of 0x80 and above
// pass through unchanged.
void put_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!needs_escape(b)) continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (b) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
                out.append(esc, 6);
            }
        }
    }
    // This flushes the bytes after the last escape. For an empty `s` it adds nothing, which yields
    // "".
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void put_key(std::string& out, std::string_view key) {
    put_string(out, key);
    out += ':';
}

void put_uint(std::string& out, uint64_t v) {
    // 24 bytes hold the 20 decimal digits of the largest uint64_t.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// "{" entries "}" or "[" entries "]", with commas between the entries.
template <class Range, class F>
void put_each(std::string& out, char open, char close, const Range& items, F&& put_item) {
    // An empty range gives just the two brackets, such as {} or [].
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        put_item(item);
    }
    out += close;
}

void put_abbreviation(std::string& out, const AbbreviationType& entry) {
    // Any entry that does not hold ProvidedAbbrev is read as LearnedAbbrev below. Each entry is
    // wrapped in an object whose single key names the variant.
    if (const auto* p = std::get_if<ProvidedAbbrev>(&entry)) {
        out += "{\"Provided\":{\"source\":";
        put_string(out, p->source);
        out += ",\"added_at\":";
        put_uint(out, p->added_at);
        out += "}}";
        return;
    }
    const auto& l = std::get<LearnedAbbrev>(entry);
    out += "{\"Learned\":{\"score\":";
    json::append_number(out, l.score);
    out += ",\"with_period\":";
    put_uint(out, l.with_period);
    out += ",\"without_period\":";
    put_uint(out, l.without_period);
    out += ",\"confidence\":";
    json::append_number(out, l.confidence);
    out += "}}";
}

// A map of counts: {"type":count,...}.
void put_counts(std::string& out, const StringMap<uint32_t>& counts) {
    put_each(out, '{', '}', counts, [&](const auto& kv) {
        put_key(out, kv.first);
        put_uint(out, kv.second);
    });
}

void put_token_stats(std::string& out, const TokenStats& s) {
    out += "{\"count_with_period\":";
    put_uint(out, s.count_with_period);
    out += ",\"count_without_period\":";
    put_uint(out, s.count_without_period);
    out += ",\"count_as_starter\":";
    put_uint(out, s.count_as_starter);
    out += ",\"collocation_counts\":";
    put_counts(out, s.collocation_counts);
    out += '}';
}

// A first reservation from the sizes of the maps: about one allocation for
// the whole text of a typical model.
size_t estimated_size(const Parameters& p) {
    // The reservation is only a starting size, and the string still grows if the text is longer.
    // For example, 10 abbreviations and empty other maps give 1200 + 10 * 120 = 2400 bytes.
    size_t n = 1200;
    n += p.abbrev_types.size() * 120 + p.collocations.size() * 32 + p.sent_starters.size() * 16;
    n += p.ortho_context.size() * 20;
    for (const auto& [type, stats] : p.token_stats) n += type.size() + 110 + stats.collocation_counts.size() * 20;
    return n;
}

}  // namespace

// Top-level keys are always written in this order. Entries within each map or set follow that
// container's iteration order.
std::string to_json(const Parameters& p) {
    std::string out;
    out.reserve(estimated_size(p));
    out += "{\"abbrev_types\":";
    put_each(out, '{', '}', p.abbrev_types, [&](const auto& kv) {
        put_key(out, kv.first);
        put_abbreviation(out, kv.second);
    });
    out += ",\"collocations\":";
    put_each(out, '[', ']', p.collocations, [&](const StringPair& pair) {
        out += '[';
        put_string(out, pair.first);
        out += ',';
        put_string(out, pair.second);
        out += ']';
    });
    out += ",\"sent_starters\":";
    put_each(out, '[', ']', p.sent_starters, [&](const std::string& s) { put_string(out, s); });
    out += ",\"ortho_context\":";
    put_counts(out, p.ortho_context);
    out += ",\"token_stats\":";
    put_each(out, '{', '}', p.token_stats, [&](const auto& kv) {
        put_key(out, kv.first);
        put_token_stats(out, kv.second);
    });
    out += ",\"total_period_tokens\":";
    put_uint(out, p.total_period_tokens);
    out += ",\"total_tokens\":";
    put_uint(out, p.total_tokens);
    out += ",\"decision_weights\":";
    // kWeightTables supplies one key per table. Each table is reached through the member pointer
    // f.table on p.decision_weights and written as an array of numbers.
    put_each(out, '{', '}', kWeightTables, [&](const WeightTableField& f) {
        put_key(out, f.name);
        put_each(out, '[', ']', p.decision_weights.*f.table, [&](double v) { json::append_number(out, v); });
    });
    out += '}';
    return out;
}

}  // namespace vesk::core::punkt
