// Submodule `token_properties`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/registry.hpp"
#include "core/base/hash_tables.hpp"
#include "core/text/token_properties.hpp"

namespace vesk::bind {
using namespace vesk::py;

namespace {

// The flags as a new dict, keys in their fixed order.
Ref token_properties_to_dict(const core::TokenProperties& p) {
    // The keys are built once per process from the name table; each flag maps to the borrowed
    // Py_True or Py_False and is stored in the same position as its name.
    static const DictKeys<core::TokenProperties::kCount> keys(core::kTokenPropertyNames);
    std::array<PyObject*, core::TokenProperties::kCount> values;
    const auto flags = p.flags();
    for (size_t i = 0; i < flags.size(); ++i) values[i] = flags[i] ? Py_True : Py_False;
    return keys.make(values);
}

// Packs flag i into bit i. For example, flags {true, false, true} give 0b101 = 5. Tokens with
// equal flags get equal masks, which makes the mask the cache key in DictsByFlags.
uint16_t flag_mask(const core::TokenProperties& p) {
    uint16_t m = 0;
    const auto flags = p.flags();
    for (size_t i = 0; i < flags.size(); ++i) m |= static_cast<uint16_t>(flags[i]) << i;
    return m;
}

// Dicts for many tokens: real tokens share few flag combinations, so each
// combination's dict is built once per call and copied for every token that
// has it (a copy of a small dict costs less than building it key by key).
class DictsByFlags {
  public:
    // operator[] inserts an empty Ref for a mask it has not seen, so the first token with that
    // mask builds the template. Every caller gets a fresh copy, so changing one returned dict
    // never changes the template or another token's dict.
    Ref operator()(const core::TokenProperties& p) {
        Ref& tmpl = templates_[flag_mask(p)];
        if (!tmpl) tmpl = token_properties_to_dict(p);
        return Ref::steal(PyDict_Copy(tmpl.get()));
    }

  private:
    // The cache belongs to one DictsByFlags object. classify_tokens makes a new one per call, so
    // no template outlives that call.
    core::HashMap<uint16_t, Ref, core::IntHash> templates_;
};

}  // namespace

// A single token gets its dict built directly; a template cache only pays off across many tokens.
VESK_FN(classify_token_fn, "classify_token(token)", "",
        [](Text t) { return token_properties_to_dict(core::compute_token_properties(t)); });
// The properties are computed inside nogil, and core::pool::fork_point is reached after each
// token. The dicts are built afterwards, outside that block, by list_of with a fresh DictsByFlags.
VESK_FN(classify_tokens_fn, "classify_tokens(tokens)", "", [](std::vector<Text> tokens) {
    auto props = nogil([&] {
        std::vector<core::TokenProperties> out;
        out.reserve(tokens.size());
        for (const Text& t : tokens) {
            out.push_back(core::compute_token_properties(t));
            core::pool::fork_point();
        }
        return out;
    });
    return list_of(props, DictsByFlags{});
});
VESK_FN(is_letter_word_fn, "is_letter_word(token)", "", [](Text t) { return core::is_letter_word(t); });
VESK_FN(is_uppercase_word_fn, "is_uppercase_word(token)", "", [](Text t) { return core::is_uppercase_word(t); });
VESK_FN(is_lowercase_word_fn, "is_lowercase_word(token)", "", [](Text t) { return core::is_lowercase_word(t); });
VESK_FN(is_title_case_word_fn, "is_title_case_word(token)", "", [](Text t) { return core::is_title_case_word(t); });
VESK_FN(is_numeric_word_fn, "is_numeric_word(token)", "", [](Text t) { return core::is_numeric_word(t); });
VESK_FN(is_alphanumeric_word_fn, "is_alphanumeric_word(token)", "",
        [](Text t) { return core::is_alphanumeric_word(t); });
VESK_FN(is_abbreviation_fn, "is_abbreviation(token)", "", [](Text t) { return core::is_abbreviation(t); });
VESK_FN(has_emoji_fn, "has_emoji(token)", "", [](Text t) { return core::has_emoji(t); });

void register_token_properties(py::Submodule& m) {
    m.fn<classify_token_fn>();
    m.fn<classify_tokens_fn>();
    m.fn<is_letter_word_fn>();
    m.fn<is_uppercase_word_fn>();
    m.fn<is_lowercase_word_fn>();
    m.fn<is_title_case_word_fn>();
    m.fn<is_numeric_word_fn>();
    m.fn<is_alphanumeric_word_fn>();
    m.fn<is_abbreviation_fn>();
    m.fn<has_emoji_fn>();
}

}  // namespace vesk::bind
