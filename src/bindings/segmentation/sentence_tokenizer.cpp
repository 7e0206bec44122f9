// The PunktTokenizer class of submodule `segmentation`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/segmentation/punkt.hpp"
#include "bindings/util/match_list.hpp"
#include "bindings/util/persist.hpp"
#include "core/base/errors.hpp"
#include "core/base/pool.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/states.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/text/offsets.hpp"

// The state of a tokenizer: its balance and its model's JSON text.
template <>
struct vesk::py::StateCodec<vesk::core::punkt::SentenceTokenizer> {
    using Input = Bytes;
    // The error kind is not used; the state is whatever tokenizer_state gives, which holds the
    // balance and the model JSON.
    static std::string encode(const core::punkt::SentenceTokenizer& t, core::ErrorKind) {
        return core::punkt::tokenizer_state(t);
    }
    // Decoding builds a whole new tokenizer, with its own model taken from the state.
    static core::punkt::SentenceTokenizer decode(std::string_view state) {
        return core::punkt::tokenizer_from_state(state);
    }
};

namespace vesk::bind {
using namespace vesk::py;
namespace punkt = vesk::core::punkt;

namespace {

// The balance of one call: the override clamped, or the stored one.
double balance_of(const punkt::SentenceTokenizer& self, const std::optional<double>& precision_recall) {
    // An override is clamped for this call only, and the stored balance is left as it is. The
    // stored value is clamped when set through set_precision_recall.
    return precision_recall ? punkt::clamp_balance(*precision_recall) : self.balance;
}

Ref str_list(const punkt::StringList& strings) {
    // The new list holds one str per string, in order.
    return list_of_indices(0, strings.size(), [&](size_t i) { return str(strings[i]); });
}

Ref paragraph_list(const punkt::ParagraphList& paragraphs) {
    // Sentences are stored flat. Paragraph j's list takes the sentence indices from
    // first_sentence(j) up to ends[j], using the same half-open range as list_of_indices(0, size).
    return list_of_indices(0, paragraphs.size(), [&](size_t j) {
        return list_of_indices(paragraphs.first_sentence(j), paragraphs.ends[j],
                               [&](size_t i) { return str(paragraphs.sentences[i]); });
    });
}

std::shared_ptr<const punkt::Parameters> empty_model() {
    // Each call makes a new empty set, so tokenizers made without params share no model.
    return std::make_shared<const punkt::Parameters>(punkt::empty_parameters());
}

}  // namespace

VESK_CTOR(punkt_tokenizer_new, "PunktTokenizer(params=None)",
          "Punkt sentence tokenizer.\n\n"
          "Splits text into sentences using the Punkt algorithm.\n"
          "Supports tunable precision/recall balance and custom model parameters.\n\n"
          "Args:\n"
          "    params: Optional PunktParameters (default: empty model).\n\n"
          "Example:\n"
          "    tokenizer = PunktTokenizer()\n"
          "    sentences = tokenizer.tokenize(\"Hello world. How are you?\")",
          [](std::optional<Arg<PunktParametersHandle>> params) {
              // The tokenizer shares the handle's current pointer. A later __setstate__ on that
              // handle replaces the handle's pointer and leaves this tokenizer's model as it was.
              return punkt::SentenceTokenizer(params ? (*params)->params : empty_model());
          });

VESK_METHOD(punkt_tokenizer_tokenize, "tokenize($self, text, precision_recall=None)",
            "Tokenize text into sentences.\n\n"
            "Args:\n"
            "    text: Text to tokenize.\n"
            "    precision_recall: Optional PR balance override (0.0\u20131.0).",
            [](const punkt::SentenceTokenizer& self, Text text, std::optional<double> precision_recall) {
                // The balance is worked out while the GIL is still held, before tokenizing starts
                // without it.
                const double balance = balance_of(self, precision_recall);
                return str_list(nogil([&] { return punkt::tokenize_with_balance(self, text.s, balance); }));
            });

VESK_METHOD(punkt_tokenizer_tokenize_spans, "tokenize_spans($self, text, precision_recall=None)",
            "Get sentence boundaries as (start, end) character spans.\n\n"
            "Spans are character offsets suitable for Python string slicing.\n"
            "Use text[start:end] to extract each sentence.",
            [](const punkt::SentenceTokenizer& self, Haystack text, std::optional<double> precision_recall) {
                // Unlike the other methods, this one computes the spans inside the piece lambda
                // and not under nogil.
                const double balance = balance_of(self, precision_recall);
                return build_list<core::NoTag>(
                    text,
                    [&, done = false](core::SpanPiece<>& piece) mutable {
                        // The piece lambda hands out all spans in one piece on its first call and
                        // returns false on the next, which ends the list.
                        if (done) return false;
                        done = true;
                        piece.append_spans(punkt::sentence_spans(self, text.text.s, balance));
                        return true;
                    },
                    [](PyObject*, const core::SpanPiece<>& piece, size_t i) {
                        const uint64_t* o = piece.item(i);
                        // Each span becomes a (start, end) tuple of character offsets, ready to
                        // slice text[start:end].
                        return to_py(std::make_tuple(o[0], o[1]));
                    });
            });

VESK_METHOD(punkt_tokenizer_count_sentences, "count_sentences($self, text)",
            "Count sentences without returning the strings.", [](const punkt::SentenceTokenizer& self, Text text) {
                // Only a count comes back, so no Python strings are made and the whole call runs
                // without the GIL.
                return nogil([&] { return punkt::count_sentences(self, text.s); });
            });

VESK_METHOD(punkt_tokenizer_tokenize_paragraphs, "tokenize_paragraphs($self, text, precision_recall=None)",
            "Tokenize into paragraphs (list of lists of sentences).",
            [](const punkt::SentenceTokenizer& self, Text text, std::optional<double> precision_recall) {
                const double balance = balance_of(self, precision_recall);
                // Paragraphs are computed without the GIL, and the nested lists are built once it
                // is held again.
                return paragraph_list(nogil([&] { return punkt::paragraphs(self, text.s, balance); }));
            });

VESK_METHOD(punkt_tokenizer_tokenize_paragraphs_flat, "tokenize_paragraphs_flat($self, text, precision_recall=None)",
            "Tokenize into paragraphs as flat strings.",
            [](const punkt::SentenceTokenizer& self, Text text, std::optional<double> precision_recall) {
                const double balance = balance_of(self, precision_recall);
                return str_list(nogil([&] { return punkt::paragraphs_flat(self, text.s, balance); }));
            });

VESK_METHOD(punkt_tokenizer_tokenize_batch, "tokenize_batch($self, texts, precision_recall=None)",
            "Tokenize multiple texts in a single call.\n\n"
            "Batches of 4 or more texts are tokenized in parallel.",
            [](const punkt::SentenceTokenizer& self, std::vector<Text> texts, std::optional<double> precision_recall) {
                const double balance = balance_of(self, precision_recall);
                const auto one = [&](size_t i) { return punkt::tokenize_with_balance(self, texts[i].s, balance); };
                // Every slot is filled by put before return. PyList_SetItem steals the reference,
                // which is why put releases the new list's Ref.
                Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
                const auto put = [&](size_t i, const punkt::StringList& sentences) {
                    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), str_list(sentences).release());
                };
                // Below kParallelTexts texts, each text is tokenized with the GIL released and its
                // strings are made right after, one text at a time.
                if (texts.size() < core::pool::kParallelTexts) {
                    for (size_t i = 0; i < texts.size(); ++i) put(i, nogil([&] { return one(i); }));
                } else {
                    // The pool tokenizes later texts while this thread makes the
                    // strings of earlier ones.
                    core::pool::map_ordered(texts.size(), one, put, [](auto&& work) { nogil(work); });
                }
                return list;
            });

VESK_METHOD(punkt_tokenizer_set_precision_recall, "set_precision_recall($self, balance)",
            "Set precision/recall balance (0.0 = max recall, 1.0 = max precision).",
            [](punkt::SentenceTokenizer& self, double balance) { self.balance = punkt::clamp_balance(balance); });

// Pickling a tokenizer goes through its StateCodec, so a restored tokenizer gets its own copy of
// the model and does not share the original set.
VESK_METHOD(punkt_tokenizer_getstate, "__getstate__($self)", "", &get_state<punkt::SentenceTokenizer>);
VESK_METHOD(punkt_tokenizer_setstate, "__setstate__($self, state)", "", &set_state<punkt::SentenceTokenizer>);

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::punkt::SentenceTokenizer, b) {
    using namespace vesk::bind;
    b.ctor<punkt_tokenizer_new>()
        .method<punkt_tokenizer_tokenize>()
        .method<punkt_tokenizer_tokenize_spans>()
        .method<punkt_tokenizer_count_sentences>()
        .method<punkt_tokenizer_tokenize_paragraphs>()
        .method<punkt_tokenizer_tokenize_paragraphs_flat>()
        .method<punkt_tokenizer_tokenize_batch>()
        .method<punkt_tokenizer_set_precision_recall>()
        .method<punkt_tokenizer_getstate>()
        .method<punkt_tokenizer_setstate>();
}
