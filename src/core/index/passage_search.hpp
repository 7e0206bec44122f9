// BM25 search over the sentences or paragraphs of one text: each unit is a
// document of a temporary inverted index, the query is tokenized like the
// units, and the best units come back with character offsets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/punkt/tokenizer.hpp"

namespace vesk::core::index {

enum class PassageUnit : uint8_t { Sentences, Paragraphs };

struct PassageHit {
    uint64_t start = 0, end = 0;  // character offsets into the text
    double score = 0;
};

// Units are the model's sentence spans at its own balance, or its paragraphs;
// units and query are cut into words by the default word tokenizer, lower-cased
// when `lowercase`; ranking is BM25 with k1 1.5 and b 0.75. Best first (equal
// scores by text order), at most top_k; nothing for an empty text, an empty
// query or a query without words. `ascii` says that the text is all ASCII.
std::vector<PassageHit> search_passages(std::string_view text, bool ascii, std::string_view query,
                                        const punkt::SentenceTokenizer& model, PassageUnit unit, uint64_t top_k,
                                        bool lowercase);

}  // namespace vesk::core::index
