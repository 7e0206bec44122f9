// The model's JSON reader: a pull reader driven by the model's shape, which
// fills the maps and sets as it goes (no intermediate tree). Every record may
// be an object or the array of its field values; keys outside a record are
// skipped; nesting is limited, so any input ends in bounded time and memory
// with a model or one error.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/punkt/detail/json.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::punkt {

namespace {

// Arrays and objects nested inside one another, the outermost included, at
// which reading stops.
constexpr int kDepthLimit = 128;

// 1: ends a plain run inside a string ('"', '\\', control characters).
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops() {
        for (int b = 0; b < 0x20; ++b) stop[b] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStringStops{};

struct Number {
    enum Kind { Unsigned, Negative, Float } kind = Unsigned;
    uint64_t u = 0;  // Unsigned
    int64_t i = 0;   // Negative
    double f = 0;    // Float
    std::string_view text;
};

// Record shapes: the wanted texts of their errors and their field names.
struct Shape {
    std::string_view type_text;    // "struct TokenStats"
    std::string_view length_text;  // "struct TokenStats with 4 elements"
    const std::string_view* fields;
    size_t count;
    size_t required;  // fields that must be present (the first ones)
};

constexpr std::string_view kTopFields[] = {"abbrev_types", "collocations",        "sent_starters", "ortho_context",
                                           "token_stats",  "total_period_tokens", "total_tokens",  "decision_weights"};
constexpr std::string_view kStatsFields[] = {"count_with_period", "count_without_period", "count_as_starter",
                                             "collocation_counts"};
constexpr std::string_view kLearnedFields[] = {"score", "with_period", "without_period", "confidence"};
constexpr std::string_view kProvidedFields[] = {"source", "added_at"};
constexpr std::array<std::string_view, 10> kWeightFields = [] {
    std::array<std::string_view, 10> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = kWeightTables[i].name;
    return names;
}();

constexpr Shape kTopShape{"struct PunktParameters", "struct PunktParameters with 8 elements", kTopFields, 8, 7};
constexpr Shape kStatsShape{"struct TokenStats", "struct TokenStats with 4 elements", kStatsFields, 4, 4};
constexpr Shape kWeightsShape{"struct DecisionWeights", "struct DecisionWeights with 10 elements", kWeightFields.data(),
                              10, 10};
constexpr Shape kLearnedShape{"struct variant AbbreviationType::Learned",
                              "struct variant AbbreviationType::Learned with 4 elements", kLearnedFields, 4, 4};
constexpr Shape kProvidedShape{"struct variant AbbreviationType::Provided",
                               "struct variant AbbreviationType::Provided with 2 elements", kProvidedFields, 2, 2};

class Reader {
  public:
    explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    Parameters read_document() {
        Parameters params;  // default weight tables unless the text has its own
        read_record(kTopShape, [&](size_t field) { read_top_field(params, field); });
        skip_ws();
        if (p_ != end_) fail_at(p_, "trailing characters");
        params.rebuild_lookups();
        return params;
    }

    std::vector<std::string> read_string_list() {
        std::vector<std::string> out;
        read_sequence([&] { read_string_value(out.emplace_back()); });
        skip_ws();
        if (p_ != end_) fail_at(p_, "trailing characters");
        return out;
    }

  private:
    // ------------------------------------------------------------ errors

    // The fault was found at `at` (end_ for the end of the text). Lines count
    // from 1; the column counts the characters of the line up to and
    // including the one at `at`.
    [[noreturn]] void fail_at(const char* at, std::string_view description) const {
        const char* upto = at < end_ ? at + 1 : end_;
        size_t line = 1;
        const char* line_start = begin_;
        for (const char* s = begin_; s < upto; ++s) {
            if (*s == '\n') {
                ++line;
                line_start = s + 1;
            }
        }
        const size_t column = unicode::count_chars(line_start, static_cast<size_t>(upto - line_start));
        std::string text(description);
        text += " at line ";
        text += std::to_string(line);
        text += " column ";
        text += std::to_string(column);
        throw_value(std::move(text));
    }

    [[noreturn]] void fail_eof(std::string_view description) const { fail_at(end_, description); }

    // The value at the read position is of the wrong kind: names what was
    // found (reading a scalar to show it) and what was wanted.
    [[noreturn]] void fail_invalid_type(std::string_view wanted) {
        std::string found;
        const char* at = p_;
        switch (peek()) {
            case -1: fail_eof("EOF while parsing a value");
            case '{': found = "map"; break;
            case '[': found = "sequence"; break;
            case '"':
                read_string(scratch_);
                found = "string \"" + scratch_ + "\"";
                at = last_;
                break;
            case 't':
            case 'f': found = read_literal() ? "boolean `true`" : "boolean `false`", at = last_; break;
            case 'n': read_literal(), found = "null", at = last_; break;
            default: {
                if (*p_ != '-' && !is_ascii_digit(*p_)) fail_at(p_, "expected value");
                const Number n = read_number();
                found = describe(n);
                at = last_;
            }
        }
        fail_at(at, "invalid type: " + found + ", expected " + std::string(wanted));
    }

    static std::string describe(const Number& n) {
        switch (n.kind) {
            case Number::Unsigned: return "integer `" + std::to_string(n.u) + "`";
            case Number::Negative: return "integer `" + std::to_string(n.i) + "`";
            case Number::Float: break;
        }
        std::string s = "floating point `";
        json::append_number(s, n.f);
        return s + "`";
    }

    // ------------------------------------------------------------ syntax

    void skip_ws() noexcept {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    }

    // The next significant byte, or -1 at the end of the text.
    int peek() noexcept {
        skip_ws();
        return p_ < end_ ? static_cast<unsigned char>(*p_) : -1;
    }

    void enter() {
        if (++depth_ >= kDepthLimit) fail_at(p_, "recursion limit exceeded");
        ++p_;
    }

    // Before each entry of an object or array: consumes the closing bracket
    // and returns false, or the ',' that separates two entries and returns true.
    bool next_entry(bool& first, char close, std::string_view eof_text, std::string_view separator_text) {
        const int c = peek();
        if (c == close) {
            last_ = p_++;
            --depth_;
            return false;
        }
        if (!first) {
            if (c == -1) fail_eof(eof_text);
            if (c != ',') fail_at(p_, separator_text);
            ++p_;
            if (peek() == close) fail_at(p_, "trailing comma");
        }
        first = false;
        return true;
    }

    // Object protocol: after enter() on '{', each call reads the next key and
    // its ':' and returns true, or consumes the closing '}' and returns false.
    bool next_key(bool& first, std::string& key) {
        if (!next_entry(first, '}', "EOF while parsing an object", "expected `,` or `}`")) return false;
        int c = peek();
        if (c == -1) fail_eof("EOF while parsing an object");
        if (c != '"') fail_at(p_, "key must be a string");
        read_string(key);
        key_end_ = last_;
        c = peek();
        if (c == -1) fail_eof("EOF while parsing an object");
        if (c != ':') fail_at(p_, "expected `:`");
        ++p_;
        return true;
    }

    // Array protocol: after enter() on '[', true before each element, false
    // once the closing ']' is consumed.
    bool next_element(bool& first) {
        const bool opening = first;
        if (!next_entry(first, ']', "EOF while parsing a list", "expected `,` or `]`")) return false;
        if (peek() == -1) fail_eof(opening ? "EOF while parsing a list" : "EOF while parsing a value");
        return true;
    }

    // After the last wanted element of a fixed-length array: the array must end.
    void close_fixed_array() {
        const int c = peek();
        if (c == -1) fail_eof("EOF while parsing a list");
        if (c != ']') fail_at(p_, "trailing characters");
        last_ = p_++;
        --depth_;
    }

    // Reads a string at '"' into `out` (unescaped); last_ is its closing quote.
    void read_string(std::string& out) {
        out.clear();
        ++p_;
        for (;;) {
            const char* s = p_;
            while (s < end_ && !kStringStops.stop[static_cast<unsigned char>(*s)]) ++s;
            out.append(p_, s);
            p_ = s;
            if (s == end_) fail_eof("EOF while parsing a string");
            if (*s == '"') {
                last_ = s;
                ++p_;
                return;
            }
            if (*s != '\\') fail_at(s, "control character in string");
            read_escape(out);
        }
    }

    void read_escape(std::string& out) {
        ++p_;  // the backslash
        if (p_ == end_) fail_eof("EOF while parsing a string");
        const char e = *p_++;
        switch (e) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: fail_at(p_ - 1, "invalid escape");
        }
        char32_t cp = read_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(p_ - 1, "unpaired surrogate in string escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            for (char want : {'\\', 'u'}) {
                if (p_ == end_) fail_eof("EOF while parsing a string");
                if (*p_ != want) fail_at(p_, "unpaired surrogate in string escape");
                ++p_;
            }
            const char32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_at(p_ - 1, "unpaired surrogate in string escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        unicode::append_utf8(cp, out);
    }

    char32_t read_hex4() {
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (p_ == end_) fail_eof("EOF while parsing a string");
            const char h = *p_;
            int d;
            if (is_ascii_digit(h)) d = h - '0';
            else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
            else fail_at(p_, "invalid escape");
            v = v * 16 + static_cast<char32_t>(d);
            ++p_;
        }
        return v;
    }

    // true, false or null at the read position; returns whether it was true.
    bool read_literal() {
        const char c = *p_;
        const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        for (char w : word) {
            if (p_ == end_) fail_eof("EOF while parsing a value");
            if (*p_ != w) fail_at(p_, "expected value");
            ++p_;
        }
        last_ = p_ - 1;
        return c == 't';
    }

    // A JSON number at the read position (a '-' or a digit). Integers without
    // fraction or exponent that fit are kept exact; everything else is a
    // double.
    Number read_number() {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        auto need_digit = [&] {
            if (p_ == end_) fail_eof("EOF while parsing a value");
            if (!is_ascii_digit(*p_)) fail_at(p_, "invalid number");
        };
        need_digit();
        uint64_t mag = 0;
        bool overflow = false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_ascii_digit(*p_)) {
                const uint64_t d = static_cast<uint64_t>(*p_ - '0');
                if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
                else mag = mag * 10 + d;
                ++p_;
            }
        }
        bool is_float = overflow;
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            need_digit();
            while (p_ < end_ && is_ascii_digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            need_digit();
            while (p_ < end_ && is_ascii_digit(*p_)) ++p_;
        }
        last_ = p_ - 1;
        Number n;
        n.text = std::string_view(start, static_cast<size_t>(p_ - start));
        if (!is_float && (!negative || mag == 0)) {  // "-0" is the integer zero
            n.kind = Number::Unsigned;
            n.u = mag;
            return n;
        }
        if (!is_float && mag <= uint64_t{1} << 63) {
            n.kind = Number::Negative;
            n.i = mag == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
            return n;
        }
        n.kind = Number::Float;
        n.f = parse_double(n.text);
        return n;
    }

    // The nearest double of a valid JSON number; beyond the largest finite
    // double it is an error, below the smallest subnormal it is a signed zero.
    double parse_double(std::string_view text) const {
        double v = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec == std::errc() && std::isfinite(v)) return v;
        if (res.ec == std::errc::result_out_of_range && !decimal_at_least_one(text.substr(text.front() == '-')))
            return text.front() == '-' ? -0.0 : 0.0;
        fail_at(last_, "number out of range");
    }

    // Skips any value (keys outside a record), within the depth limit.
    void skip_value() {
        switch (peek()) {
            case -1: fail_eof("EOF while parsing a value");
            case '{': {
                enter();
                bool first = true;
                while (next_key(first, scratch_)) skip_value();
                return;
            }
            case '[': {
                enter();
                bool first = true;
                while (next_element(first)) skip_value();
                return;
            }
            case '"': read_string(scratch_); return;
            case 't':
            case 'f':
            case 'n': read_literal(); return;
            default:
                if (*p_ == '-' || is_ascii_digit(*p_)) {
                    read_number();
                    return;
                }
                fail_at(p_, "expected value");
        }
    }

    // ------------------------------------------------------------ typed values

    // Fails unless the next value starts with `open`; `wanted` names the value.
    void expect_open(char open, std::string_view wanted) {
        if (peek() != open) fail_invalid_type(wanted);
        enter();
    }

    bool at_number() {
        const int c = peek();
        return c == '-' || (c >= '0' && c <= '9');
    }

    template <class U>
    U read_unsigned(std::string_view wanted) {
        if (!at_number()) fail_invalid_type(wanted);
        const Number n = read_number();
        if (n.kind == Number::Float)
            fail_at(last_, "invalid type: " + describe(n) + ", expected " + std::string(wanted));
        if (n.kind == Number::Negative || n.u > std::numeric_limits<U>::max())
            fail_at(last_, "invalid value: " + describe(n) + ", expected " + std::string(wanted));
        return static_cast<U>(n.u);
    }
    uint32_t read_u32() { return read_unsigned<uint32_t>("u32"); }
    uint64_t read_u64() { return read_unsigned<uint64_t>("u64"); }

    double read_f64() {
        if (!at_number()) fail_invalid_type("f64");
        const Number n = read_number();
        switch (n.kind) {
            case Number::Unsigned: return static_cast<double>(n.u);
            case Number::Negative: return static_cast<double>(n.i);
            case Number::Float: break;
        }
        return n.f;
    }

    void read_string_value(std::string& out) {
        if (peek() != '"') fail_invalid_type("a string");
        read_string(out);
    }

    // A record as an object (keys in any order, unknown ones skipped) or as
    // the array of its values; read_field(i) reads field i.
    template <class F>
    void read_record(const Shape& shape, F&& read_field) {
        const int c = peek();
        if (c == '[') {
            enter();
            bool first = true;
            size_t count = 0;
            while (count < shape.count && next_element(first)) read_field(count++);
            if (count < shape.count) {
                if (count < shape.required)
                    fail_at(last_,
                            "invalid length " + std::to_string(count) + ", expected " + std::string(shape.length_text));
            } else {
                close_fixed_array();
            }
            return;
        }
        if (c != '{') fail_invalid_type(shape.type_text);
        enter();
        bool first = true;
        uint32_t seen = 0;
        while (next_key(first, key_)) {
            size_t field = 0;
            while (field < shape.count && shape.fields[field] != key_) ++field;
            if (field == shape.count) {
                skip_value();
                continue;
            }
            if (seen & (1u << field)) fail_at(key_end_, "duplicate field `" + key_ + "`");
            seen |= 1u << field;
            read_field(field);
        }
        for (size_t field = 0; field < shape.required; ++field)
            if (!(seen & (1u << field))) fail_at(last_, "missing field `" + std::string(shape.fields[field]) + "`");
    }

    // A map of string keys: on_entry(key) reads the value (the key may be
    // moved from).
    template <class F>
    void read_map(F&& on_entry) {
        expect_open('{', "a map");
        bool first = true;
        std::string key;
        while (next_key(first, key)) on_entry(key);
    }

    // A map whose values read_value() reads; a repeated key keeps the value
    // read last.
    template <class Map, class F>
    void read_map_into(Map& map, F&& read_value) {
        read_map([&](std::string& key) {
            auto value = read_value();
            map.insert_or_assign(std::move(key), std::move(value));
        });
    }

    template <class F>
    void read_sequence(F&& on_element) {
        expect_open('[', "a sequence");
        bool first = true;
        while (next_element(first)) on_element();
    }

    void read_weights(DecisionWeights& w) {
        read_record(kWeightsShape, [&](size_t field) {
            std::vector<double>& table = w.*kWeightTables[field].table;
            table.clear();
            read_sequence([&] { table.push_back(read_f64()); });
        });
    }

    TokenStats read_token_stats() {
        TokenStats s;
        read_record(kStatsShape, [&](size_t field) {
            switch (field) {
                case 0: s.count_with_period = read_u32(); break;
                case 1: s.count_without_period = read_u32(); break;
                case 2: s.count_as_starter = read_u32(); break;
                default: read_map_into(s.collocation_counts, [&] { return read_u32(); });
            }
        });
        return s;
    }

    AbbreviationType read_abbreviation() {
        const int c = peek();
        if (c == '"') {
            read_string(scratch_);
            if (scratch_ == "Provided" || scratch_ == "Learned")
                fail_at(last_, "invalid type: unit variant, expected struct variant");
            fail_at(last_, unknown_variant(scratch_));
        }
        if (c != '{') fail_invalid_type("variant identifier");
        enter();
        int k = peek();
        if (k == -1) fail_eof("EOF while parsing a value");
        if (k != '"') fail_at(p_, k == '}' ? "expected value" : "key must be a string");
        read_string(scratch_);
        const bool provided = scratch_ == "Provided";
        if (!provided && scratch_ != "Learned") fail_at(last_, unknown_variant(scratch_));
        k = peek();
        if (k == -1) fail_eof("EOF while parsing an object");
        if (k != ':') fail_at(p_, "expected `:`");
        ++p_;
        AbbreviationType entry;
        if (provided) {
            ProvidedAbbrev a;
            read_record(kProvidedShape, [&](size_t field) {
                if (field == 0) read_string_value(a.source);
                else a.added_at = read_u64();
            });
            entry = std::move(a);
        } else {
            LearnedAbbrev a;
            read_record(kLearnedShape, [&](size_t field) {
                switch (field) {
                    case 0: a.score = read_f64(); break;
                    case 1: a.with_period = read_u64(); break;
                    case 2: a.without_period = read_u64(); break;
                    default: a.confidence = read_f64();
                }
            });
            entry = a;
        }
        k = peek();
        if (k == -1) fail_eof("EOF while parsing an object");
        if (k != '}') fail_at(p_, "expected value");
        last_ = p_++;
        --depth_;
        return entry;
    }

    static std::string unknown_variant(const std::string& name) {
        return "unknown variant `" + name + "`, expected `Provided` or `Learned`";
    }

    void read_collocation(StringPairSet& out) {
        expect_open('[', "a tuple of size 2");
        StringPair pair;
        bool first = true;
        size_t count = 0;
        while (next_element(first)) {
            if (count == 0) read_string_value(pair.first);
            else if (count == 1) read_string_value(pair.second);
            else skip_value();
            ++count;
        }
        if (count != 2) fail_at(last_, "invalid length " + std::to_string(count) + ", expected a tuple of size 2");
        out.insert(std::move(pair));
    }

    // Field `field` of the model; each is read at most once (a repeated key
    // is an error), so the maps and sets start empty.
    void read_top_field(Parameters& p, size_t field) {
        switch (field) {
            case 0: read_map_into(p.abbrev_types, [&] { return read_abbreviation(); }); break;
            case 1: read_sequence([&] { read_collocation(p.collocations); }); break;
            case 2:
                read_sequence([&] {
                    read_string_value(scratch_);
                    p.sent_starters.insert(scratch_);
                });
                break;
            case 3: read_map_into(p.ortho_context, [&] { return read_u32(); }); break;
            case 4: read_map_into(p.token_stats, [&] { return read_token_stats(); }); break;
            case 5: p.total_period_tokens = read_u32(); break;
            case 6: p.total_tokens = read_u32(); break;
            default: read_weights(p.decision_weights);
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    const char* last_ = nullptr;     // the last character of the last token read
    const char* key_end_ = nullptr;  // the closing quote of the last key read
    int depth_ = 0;
    std::string key_;      // record keys
    std::string scratch_;  // skipped strings, set members, variant names
};

}  // namespace

Parameters from_json(std::string_view text) { return Reader(text).read_document(); }

std::vector<std::string> string_list_from_json(std::string_view text) { return Reader(text).read_string_list(); }

}  // namespace vesk::core::punkt
