#include <charconv>
#include <cmath>
#include <cstring>

#include "core/base/base.hpp"

namespace vesk::core {

namespace {

// Shortest round-trip digits of the type of `v`, laid out without an exponent.
template <class F>
void append_positional(std::string& out, F v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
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
    auto er = std::from_chars(e + 1 + (e[1] == '+'), end, exp10);
    VESK_CHECK(er.ec == std::errc(), "float formatting gave a bad exponent");

    // value = 0.d1d2...dn * 10^point
    const long point = static_cast<long>(exp10) + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(digits, nd);
    } else if (static_cast<size_t>(point) >= nd) {
        out.append(digits, nd);
        out.append(static_cast<size_t>(point) - nd, '0');
    } else {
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

}  // namespace vesk::core
