// Submodule `matching`.
#include "bindings/matching_regex.hpp"
#include "bindings/registry.hpp"

namespace vesk::bind {

void register_matching(py::Submodule& m) {
    m.cls<RegexMatcherState>()      // 8
        .cls<RegexSetMatcherState>();  // 9
}

}  // namespace vesk::bind
