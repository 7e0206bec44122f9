// Signature lines as the single source of truth of a callable's parameters.
//
// A binding declares its docstring's signature line, for example
//     "most_similar(query, choices, algorithm=\"jaro-winkler\", k=1, *, n=2)"
// and that line is parsed at compile time into parameter names, the required
// count, the keyword-only start and the **kwargs flag; the binder checks it
// against the C++ parameter list with static_asserts, and omitted parameters
// take their defaults from the same text.
//
// This header is free of Python so that the parser and the message texts can be
// unit-tested on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::py {

inline constexpr int kMaxParams = 24;

struct Param {
    std::string_view name;
    std::string_view default_text;  // as written, e.g. "None", "0.1", "\"jaro-winkler\""
    bool has_default = false;
    bool keyword_only = false;
    constexpr bool default_is_none() const { return has_default && default_text == "None"; }
};

struct Signature {
    std::string_view function;   // the name before "("
    Param params[kMaxParams]{};  // positional parameters first, then keyword-only ones
    int count = 0;               // all parameters except $self and **kwargs
    int positional = 0;          // parameters before "*"
    int required = 0;            // leading positional parameters without a default
    bool has_self = false;       // "$self" first
    bool varkw = false;          // "**name" last
    std::string_view varkw_name;
    bool valid = false;
    const char* error = nullptr;
};

namespace detail {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

constexpr bool is_ident(std::string_view s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// string_view::find, spelled out: GCC 12 under -fsanitize=undefined cannot
// evaluate the library's find on a text built at compile time (signature
// lines derived from record field lists are).
constexpr size_t find_char(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == c) return i;
    return std::string_view::npos;
}

}  // namespace detail

// Parses "name(p1, p2=default, *, k=default, **kw)"; `$self` may come first.
constexpr Signature parse_signature(std::string_view text) {
    Signature sig;
    auto fail = [&](const char* why) {
        sig.valid = false;
        sig.error = why;
        return sig;
    };
    size_t open = detail::find_char(text, '(');
    if (open == std::string_view::npos || text.empty() || text.back() != ')') return fail("no parameter list");
    sig.function = text.substr(0, open);
    if (!detail::is_ident(sig.function)) return fail("bad function name");
    std::string_view body = text.substr(open + 1, text.size() - open - 2);

    bool keyword_only = false;
    bool seen_default = false;
    size_t i = 0;
    int index = 0;
    while (i <= body.size()) {
        // Split at the next top-level comma (commas inside quoted defaults do not count).
        size_t j = i;
        char quote = 0;
        while (j < body.size()) {
            char c = body[j];
            if (quote) {
                if (c == '\\') ++j;
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ',') {
                break;
            }
            ++j;
        }
        std::string_view item = detail::trim(body.substr(i, j - i));
        i = j + 1;
        if (item.empty()) {
            if (index == 0 && j >= body.size()) break;  // "()"
            return fail("empty parameter");
        }
        ++index;
        if (sig.varkw) return fail("parameter after **kwargs");
        if (item == "$self") {
            if (index != 1) return fail("$self must come first");
            sig.has_self = true;
            continue;
        }
        if (item == "*") {
            if (keyword_only) return fail("two '*' markers");
            keyword_only = true;
            continue;
        }
        if (item.size() > 2 && item[0] == '*' && item[1] == '*') {
            sig.varkw = true;
            sig.varkw_name = item.substr(2);
            if (!detail::is_ident(sig.varkw_name)) return fail("bad **kwargs name");
            continue;
        }
        if (sig.count == kMaxParams) return fail("too many parameters");
        Param p;
        size_t eq = detail::find_char(item, '=');
        if (eq == std::string_view::npos) {
            p.name = item;
        } else {
            p.name = detail::trim(item.substr(0, eq));
            p.default_text = detail::trim(item.substr(eq + 1));
            p.has_default = true;
            if (p.default_text.empty()) return fail("empty default");
        }
        if (!detail::is_ident(p.name)) return fail("bad parameter name");
        p.keyword_only = keyword_only;
        if (!keyword_only) {
            if (p.has_default) seen_default = true;
            else if (seen_default) return fail("required parameter after a default");
            ++sig.positional;
            if (!p.has_default) ++sig.required;
        } else if (!p.has_default) {
            return fail("required keyword-only parameters are not supported");
        }
        sig.params[sig.count++] = p;
    }
    for (int a = 0; a < sig.count; ++a)
        for (int b = a + 1; b < sig.count; ++b)
            if (sig.params[a].name == sig.params[b].name) return fail("duplicate parameter name");
    sig.valid = true;
    return sig;
}

// ------------------------------------------------------- default values
// Defaults are parsed from the signature text at compile time.

constexpr bool parse_bool_default(std::string_view t, bool& out) {
    if (t == "True") return out = true, true;
    if (t == "False") return out = false, true;
    return false;
}

template <class I>
constexpr bool parse_integer_default(std::string_view t, I& out) {
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || (neg && I(-1) > I(0))) return false;
    unsigned long long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    out = neg ? static_cast<I>(-static_cast<long long>(v)) : static_cast<I>(v);
    return true;
}

// A decimal literal such as 0.1, 0.85, 1e-3 or 10000. The value is formed as an
// exact integer mantissa divided (or multiplied) by an exact power of ten, one
// correctly rounded operation, which matches the compiler's literal for every
// default this system uses (at most 15 significant digits).
constexpr bool parse_double_default(std::string_view t, double& out) {
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t == "inf") return out = neg ? -__builtin_huge_val() : __builtin_huge_val(), true;
    unsigned long long mant = 0;
    int digits = 0, exp10 = 0;
    size_t i = 0;
    bool any = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) {
        if (mant || t[i] != '0') ++digits;
        mant = mant * 10 + static_cast<unsigned>(t[i] - '0');
    }
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) {
            if (mant || t[i] != '0') ++digits;
            mant = mant * 10 + static_cast<unsigned>(t[i] - '0');
            --exp10;
        }
    }
    if (!any || digits > 15) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        int e = 0;
        if (!parse_integer_default(t.substr(i + 1), e)) return false;
        exp10 += e;
        i = t.size();
    }
    if (i != t.size() || exp10 > 22 || exp10 < -22) return false;
    double p = 1;
    for (int k = 0; k < (exp10 < 0 ? -exp10 : exp10); ++k) p *= 10;
    double v = exp10 < 0 ? static_cast<double>(mant) / p : static_cast<double>(mant) * p;
    out = neg ? -v : v;
    return true;
}

// A quoted string default: "..." or '...' (no escapes are used by this system).
constexpr bool parse_string_default(std::string_view t, std::string_view& out) {
    if (t.size() < 2 || (t.front() != '"' && t.front() != '\'') || t.back() != t.front()) return false;
    out = t.substr(1, t.size() - 2);
    return out.find('\\') == std::string_view::npos;
}

// ------------------------------------------------------- message texts
// The TypeError texts of argument parsing.

inline std::string display_name(std::string_view cls, std::string_view function) {
    std::string s;
    if (!cls.empty()) {
        s.append(cls);
        s.push_back('.');
    }
    s.append(function);
    s.append("()");
    return s;
}

inline std::string too_many_positional_text(const std::string& callable, int required, int positional, size_t given) {
    std::string s = callable + " takes ";
    if (required == positional) {
        s += std::to_string(positional);
    } else {
        s += "from " + std::to_string(required) + " to " + std::to_string(positional);
    }
    s += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return s;
}

inline std::string multiple_values_text(const std::string& callable, std::string_view name) {
    return callable + " got multiple values for argument '" + std::string(name) + "'";
}

inline std::string unexpected_keyword_text(const std::string& callable, std::string_view name) {
    return callable + " got an unexpected keyword argument '" + std::string(name) + "'";
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
template <class Names>
std::string missing_text(const std::string& callable, const Names& names) {
    size_t k = names.size();
    std::string s = callable + " missing " + std::to_string(k) + " required positional " +
                    (k == 1 ? "argument" : "arguments") + ": ";
    for (size_t i = 0; i < k; ++i) {
        if (i > 0) {
            if (k == 2) s += " and ";
            else if (i + 1 == k) s += ", and ";
            else s += ", ";
        }
        s += "'";
        s += names[i];
        s += "'";
    }
    return s;
}

}  // namespace vesk::py
