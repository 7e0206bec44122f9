// The options dicts of submodule `structure`.
#include <cstddef>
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

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

layout::ScoringConfig scoring_config(PyObject* dict) {
    layout::ScoringConfig c;
    if (!dict) return c;
    const Dict d{dict};
    const auto heading = dict_value_or_absent<std::string>(d, "heading_lexicon");
    auto custom_heading = dict_value_or_absent<std::vector<std::string>>(d, "custom_heading_lexicon");
    c.choose_heading_lexicon(view(heading), std::move(custom_heading));
    const auto hierarchy = dict_value_or_absent<std::string>(d, "hierarchy_lexicon");
    auto custom_hierarchy =
        dict_value_or_absent<std::vector<std::pair<std::string, uint8_t>>>(d, "custom_hierarchy_lexicon");
    c.choose_hierarchy_lexicon(view(hierarchy), std::move(custom_hierarchy));
    if (auto v = dict_value<float>(d, "threshold")) c.threshold = *v;
    if (auto v = dict_value<uint32_t>(d, "short_line_chars")) c.short_line_chars = *v;
    if (auto v = dict_value<uint32_t>(d, "long_prose_chars")) c.long_prose_chars = *v;
    if (auto v = dict_value<uint16_t>(d, "max_heading_indent")) c.max_heading_indent = *v;
    if (auto v = dict_value<size_t>(d, "inline_colon_max_left_chars")) c.inline_colon_max_left_chars = *v;
    if (auto v = dict_value<size_t>(d, "definition_head_chars")) c.definition_head_chars = *v;
    if (auto v = dict_value<std::vector<std::string>>(d, "definition_verbs")) c.definition_verbs = std::move(*v);
    if (auto v = dict_value<std::vector<std::pair<std::string, std::string>>>(d, "form_field_brackets")) {
        c.form_field_brackets.clear();
        for (const auto& [open, close] : *v) c.form_field_brackets.push_back(layout::bracket_pair_of(open, close));
    }
    if (Ref weights = dict_of(d, "weights")) read_fields(Dict{weights.get()}, c.weights);
    return c;
}

layout::DecoderConfig decoder_config(PyObject* dict) {
    layout::DecoderConfig c;
    if (!dict) return c;
    const Dict d{dict};
    if (auto v = dict_value<bool>(d, "force_blank_label")) c.force_blank_label = *v;
    if (auto v = dict_value<bool>(d, "force_boilerplate_label")) c.force_boilerplate_label = *v;
    if (Ref emissions = dict_of(d, "emissions")) read_fields(Dict{emissions.get()}, c.emissions);
    if (auto rows = dict_value<std::vector<std::vector<float>>>(d, "transitions")) c.set_transitions(*rows);
    if (Ref rules = dict_of(d, "post_decode")) read_fields(Dict{rules.get()}, c.post_decode);
    return c;
}

}  // namespace vesk::bind
