// Submodule `matching`.
#include "bindings/matching/fst.hpp"
#include "bindings/matching/multi.hpp"
#include "bindings/matching/regex.hpp"
#include "bindings/matching/substring.hpp"
#include "bindings/util/registry.hpp"
#include "core/fst/fst.hpp"
#include "core/matching/matching.hpp"

namespace vesk::bind {

// Fills the submodule. register_substring adds its classes first, then each cls call registers one
// type. A cls result accepts another cls, so one statement registers two.
void register_matching(py::Submodule& m) {
    register_substring(m);
    m.cls<core::matching::MultiPatternMatcher>();
    m.cls<RegexMatcherState>().cls<RegexSetMatcherState>();
    m.cls<core::fst::FstSet>().cls<core::fst::FstMap>();
}

}  // namespace vesk::bind
