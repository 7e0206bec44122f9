// The regular-expression classes of submodule `matching`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bindings/util/bind.hpp"
#include "core/regex/regex.hpp"

namespace vesk::bind {

// The pattern text exactly as given, and the expression compiled from it.
struct RegexMatcherState {
    std::string pattern;
    std::shared_ptr<const core::regex::Regex> re;
};

struct RegexSetMatcherState {
    std::vector<std::string> patterns;
    std::shared_ptr<const core::regex::RegexSet> set;
};

}  // namespace vesk::bind

VESK_CLASS_INFO(vesk::bind::RegexMatcherState, "RegexMatcher", "matching", /*frozen=*/false);
VESK_CLASS_INFO(vesk::bind::RegexSetMatcherState, "RegexSetMatcher", "matching", /*frozen=*/false);
