// The pickled states of parameter sets and tokenizers.
#include "core/punkt/states.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "core/base/errors.hpp"
#include "core/base/float_text.hpp"
#include "core/punkt/model_files.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::punkt {

namespace {

// The first invalid UTF-8 sequence raises a value error with the decoder's text, before any
// parsing starts.
void check_utf8(std::string_view state) {
    if (auto e = unicode::find_utf8_error(state.data(), state.size())) throw_value(unicode::utf8_error_text(*e));
}

}  // namespace

Parameters parameters_from_state(std::string_view state) {
    check_utf8(state);
    return from_json(state);
}

std::string tokenizer_state(const SentenceTokenizer& tokenizer) {
    // The balance goes first and the reader splits at the first "|", so any "|" inside the JSON
    // text stays with the model.
    std::string state = format_float_positional(tokenizer.balance);
    state += '|';
    state += to_json(*tokenizer.params);
    return state;
}

SentenceTokenizer tokenizer_from_state(std::string_view state) {
    check_utf8(state);
    const size_t bar = state.find('|');
    if (bar == std::string_view::npos) throw_value("Invalid state format");
    const double balance = parse_float(state.substr(0, bar));
    SentenceTokenizer t(std::make_shared<const Parameters>(from_json(state.substr(bar + 1))));
    // A balance outside 0 to 1 is pulled to the nearer bound, and NaN is kept.
    t.balance = clamp_balance(balance);
    return t;
}

}  // namespace vesk::core::punkt
