/*
 * Formats doubles and floats positionally from their shortest round-trip digits, and parses float
 * text. Formatting takes to_chars's scientific form, drops its point, reads its exponent and
 * places the digits around a new decimal point. Parsing runs from_chars over the whole text and
 * turns an out-of-range result into a signed infinity or zero, chosen by whether the literal's
 * magnitude is at least one.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"

namespace vesk::core {

namespace {

// Shortest round-trip digits of the type of `v`, laid out without an exponent.
template <class F>
void append_positional(std::string& out, F v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    // Tested before fabs, so -0.0 prints as "-0".
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (std::isinf(v)) {
        out += "inf";
        return;
    }
    if (v == 0) {
        out += '0';
        return;
    }

    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    VESK_CHECK(res.ec == std::errc(), "float formatting failed");
    const char* end = res.ptr;
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', end - buf));
    VESK_CHECK(e != nullptr, "float formatting gave no exponent");

    char digits[32];
    size_t nd = 0;
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') digits[nd++] = *p;
    int exp10 = 0;
    // Skips the '+' after 'e', which integer from_chars does not accept.
    auto er = std::from_chars(e + 1 + (e[1] == '+'), end, exp10);
    VESK_CHECK(er.ec == std::errc(), "float formatting gave a bad exponent");

    // value = 0.d1d2...dn * 10^point
    const long point = static_cast<long>(exp10) + 1;
    // With digits 15 and exp10 -3, point is -2, giving "0.0015".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(digits, nd);
    } else if (static_cast<size_t>(point) >= nd) {
        // With digits 1 and exp10 5, point is 6, giving "100000".
        out.append(digits, nd);
        out.append(static_cast<size_t>(point) - nd, '0');
    } else {
        // With digits 125 and exp10 1, point is 2, giving "12.5".
        out.append(digits, static_cast<size_t>(point));
        out += '.';
        out.append(digits + point, nd - static_cast<size_t>(point));
    }
}

}  // namespace

void append_float_positional(std::string& out, double v) { append_positional(out, v); }

std::string format_float_positional(double v) {
    std::string s;
    append_float_positional(s, v);
    return s;
}

void append_float32_positional(std::string& out, float v) { append_positional(out, v); }

std::string format_float32_positional(float v) {
    std::string s;
    append_float32_positional(s, v);
    return s;
}

namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// With its first non-zero digit d, the value is 0.d... times 10 to the power
// of the digits from d to the point plus the exponent.
bool decimal_at_least_one(std::string_view s) noexcept {
    // For "0.05e2", the fraction's leading zero makes scale -1, the exponent adds 2, and 1 >= 1
    // holds (the value is 5).
    size_t i = 0;
    long long scale = 0;
    bool seen = false;  // a non-zero digit
    for (; i < s.size() && is_digit(s[i]); ++i) {
        seen |= s[i] != '0';
        scale += seen;
    }
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i) {
            if (seen) continue;
            if (s[i] != '0') seen = true;
            else --scale;
        }
    }
    long long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        // Capped at 2^40, so a long run of exponent digits cannot overflow.
        for (; i < s.size() && is_digit(s[i]); ++i) exp = std::min<long long>(exp * 10 + (s[i] - '0'), 1LL << 40);
        if (negative) exp = -exp;
    }
    return scale + exp >= 1;
}

double parse_float(std::string_view text) {
    if (text.empty()) throw_value("cannot parse float from empty string");
    std::string_view body = text;
    // from_chars takes no leading '+', so it is stripped here; "+-" is rejected as a second sign.
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-') throw_value("invalid float literal");
    }
    const bool negative = body.front() == '-';
    // from_chars reads NaN payloads, which a float literal has no room for.
    if (body.find('(') != std::string_view::npos) throw_value("invalid float literal");
    double v = 0;
    const char* const end = body.data() + body.size();
    const auto res = std::from_chars(body.data(), end, v, std::chars_format::general);
    // A ptr short of end means trailing text, as in "1.5x".
    if (res.ptr != end || res.ec == std::errc::invalid_argument) throw_value("invalid float literal");
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range covers both overflow and underflow: "1e400" becomes infinity and "1e-400"
        // zero. substr(negative) skips the '-'.
        const double magnitude = decimal_at_least_one(body.substr(negative)) ? HUGE_VAL : 0.0;
        v = negative ? -magnitude : magnitude;
    }
    return v;
}

}  // namespace vesk::core
