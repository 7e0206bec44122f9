// Renders the intermediate form as RE2 syntax: only explicit code-point
// classes (so RE2's ASCII-only Perl classes never decide anything), (?:...)
// groups, \A and \z anchors; captures keep their order.
#pragma once

#include <optional>
#include <string>

#include "core/regex/detail/ir.hpp"

namespace vesk::core::regex {

enum class PrintMode {
    Exact,      // \b and \B in Unicode mode print as RE2's ASCII \b (exact on ASCII haystacks)
    Prefilter,  // assertions RE2 cannot express print as nothing: a pattern matching a superset
};

// Nothing when the form cannot be printed for RE2 (repetition counts above its
// limit, or, in Exact mode, an assertion it lacks).
std::optional<std::string> print_re2(const Ir& ir, PrintMode mode);

}  // namespace vesk::core::regex
