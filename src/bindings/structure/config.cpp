// The options dicts of submodule `structure`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/structure/structure.hpp"
#include "bindings/util/options.hpp"
#include "core/layout/decoder.hpp"
#include "core/layout/heading.hpp"

namespace vesk::py {
namespace layout = vesk::core::layout;

// The transition matrix: rows of costs, 7 of 7.
template <>
struct From<layout::TransitionCosts> {
    static layout::TransitionCosts convert(PyObject* o, CallArena& a) {
        // The nested lists are converted in full before transition_costs builds the matrix from
        // them.
        return layout::transition_costs(From<std::vector<std::vector<float>>>::convert(o, a));
    }
};

// Form-field brackets: (open, close) pairs of strings, all converted before
// any is checked.
template <>
struct From<std::vector<layout::BracketPair>> {
    static std::vector<layout::BracketPair> convert(PyObject* o, CallArena& a) {
        // The pairs are converted as plain string tuples first and only then handed to
        // bracket_pairs_of.
        return layout::bracket_pairs_of(From<std::vector<std::pair<std::string, std::string>>>::convert(o, a));
    }
};

}  // namespace vesk::py

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

// The view refers to the string inside s, so it is valid only while s lives. Here the callers'
// optionals outlive the calls that use the view.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

layout::ScoringConfig scoring_config(PyObject* dict) {
    layout::ScoringConfig c;
    // A null dict leaves every scoring field at its default.
    if (!dict) return c;
    const Dict d{dict};
    const auto heading = dict_value_or_absent<std::string>(d, "heading_lexicon");
    auto custom_heading = dict_value_or_absent<std::vector<std::string>>(d, "custom_heading_lexicon");
    // The named lexicon and the custom list are passed together; choose_heading_lexicon decides
    // between them.
    c.choose_heading_lexicon(view(heading), std::move(custom_heading));
    const auto hierarchy = dict_value_or_absent<std::string>(d, "hierarchy_lexicon");
    auto custom_hierarchy =
        dict_value_or_absent<std::vector<std::pair<std::string, uint8_t>>>(d, "custom_hierarchy_lexicon");
    c.choose_hierarchy_lexicon(view(hierarchy), std::move(custom_hierarchy));
    // read_fields fills the remaining keys of c, and it runs after both lexicons have been chosen.
    read_fields(d, c);
    return c;
}

layout::DecoderConfig decoder_config(PyObject* dict) {
    layout::DecoderConfig c;
    // Decoder dicts have no lexicon keys, so read_fields alone fills them.
    if (dict) read_fields(Dict{dict}, c);
    return c;
}

}  // namespace vesk::bind
