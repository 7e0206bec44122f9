// Submodule `matching`.
#include "bindings/matching_fst.hpp"
#include "bindings/matching_multi.hpp"
#include "bindings/matching_regex.hpp"
#include "bindings/matching_substring.hpp"
#include "bindings/registry.hpp"

namespace vesk::bind {

// Registers each class of the submodule: substring classes through register_substring, then the
// multi-pattern matcher, both regex state types and both FST containers.
void register_matching(py::Submodule& m) {
    register_substring(m);
    m.cls<core::matching::MultiPatternMatcher>();
    // Each cls result accepts another cls, so one statement can register two types.
    m.cls<RegexMatcherState>().cls<RegexSetMatcherState>();
    m.cls<core::fst::FstSet>().cls<core::fst::FstMap>();
}

}  // namespace vesk::bind
