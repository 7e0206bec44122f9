// The submodules in build order, which is also the order of the root's
// __all__: the one list of them. The registration functions declared here and
// module.cpp's table are made from it; the Python package takes the names from
// the built module. Each register_<name> adds the submodule's members in their
// registration order (that order is the submodule's __all__).
#pragma once

#include "bindings/util/submodule.hpp"

namespace vesk::bind {
namespace py = ::vesk::py;

#define VESK_SUBMODULES(X) \
    X(aggregation)         \
    X(algorithms)          \
    X(characters)          \
    X(ctfidf)              \
    X(chunking)            \
    X(content_type)        \
    X(diff)                \
    X(hashing)             \
    X(lexicon)             \
    X(matching)            \
    X(quality)             \
    X(readability)         \
    X(searcher)            \
    X(segmentation)        \
    X(similarity)          \
    X(spans)               \
    X(structure)           \
    X(structures)          \
    X(token_properties)    \
    X(tokenizer)

#define VESK_DECLARE_REGISTER(name) void register_##name(py::Submodule& m);
VESK_SUBMODULES(VESK_DECLARE_REGISTER)
#undef VESK_DECLARE_REGISTER

}  // namespace vesk::bind
