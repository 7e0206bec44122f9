// Sentence models from outside: JSON texts, pickle states of parameters and
// tokenizers, gzip model files and abbreviation lists. What decodes must
// tokenize, and print back to a model that tokenizes alike.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/punkt/model_files.hpp"
#include "core/punkt/states.hpp"
#include "core/punkt/tokenizer.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace vesk::core::punkt;

// A fixed sample with abbreviations, initials, decimals, quotes, an ellipsis and a blank line,
// used to compare how two tokenizers split it.
constexpr std::string_view kText =
    "Mr. Smith went to Washington D.C. on Jan. 5. He met the U.S. team! \"Was it 3.5 p.m.?\" "
    "i.e. the end... Next one starts here.\n\nA new paragraph, etc. And more.";

void exercise(Parameters&& params) {
    // The JSON is taken before params is moved into the shared tokenizer, because the moved-from
    // params cannot be printed afterwards.
    const std::string json = to_json(params);
    const SentenceTokenizer tokenizer(std::make_shared<const Parameters>(std::move(params)));
    const SentenceTokenizer reread(std::make_shared<const Parameters>(from_json(json)));
    // The model read back from that JSON must split the sample exactly as the original does.
    if (tokenize(tokenizer, kText) != tokenize(reread, kText)) std::abort();
    (void)sentence_spans(tokenizer, kText, 0.0);
    (void)paragraphs(tokenizer, kText, 1.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto choice = fuzz::choice_of(data, size);
    if (!choice) return 0;
    const std::string_view rest = choice->rest;
    fuzz::refused_or_done([&] {
        // The selector modulo 5 picks the reader: 0 is JSON text, 1 a parameter state, 2 a
        // tokenizer state, 3 a model file, and anything else an abbreviation list.
        switch (choice->selector % 5) {
            case 0: exercise(from_json(rest)); break;
            case 1: exercise(parameters_from_state(rest)); break;
            case 2: {
                const SentenceTokenizer t = tokenizer_from_state(rest);
                // A tokenizer state must survive a print-and-reread cycle with identical
                // splitting.
                const SentenceTokenizer reread = tokenizer_from_state(tokenizer_state(t));
                if (tokenize(t, kText) != tokenize(reread, kText)) std::abort();
                break;
            }
            // Model files are read from disk through the scratch file, under two size limits.
            case 3: exercise(load_model(fuzz::scratch_file(rest), 1u << 20, 4u << 20)); break;
            default: (void)read_abbreviation_list(fuzz::scratch_file(rest), 1u << 20); break;
        }
    });
    return 0;
}
