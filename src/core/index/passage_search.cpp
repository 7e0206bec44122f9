/*
 * Cuts one text into sentence or paragraph byte spans and indexes each span's words as one
 * document. The span's position in that list is its doc id. The units are ranked by BM25 against
 * the query's words, and only the winning spans' byte bounds are turned into character offsets.
 */
#include "core/index/passage_search.hpp"

#include <string>

#include "core/index/inverted_index.hpp"
#include "core/punkt/segments.hpp"
#include "core/text/offsets.hpp"
#include "core/tokenize/tokenize.hpp"

namespace vesk::core::index {

namespace {

// The words of a text, added to `index` as document `doc_id`.
void add_words(InvertedIndex& index, uint32_t doc_id, std::string_view text, const tokenize::WordTokenizer& words) {
    tokenize::TokenStream stream(text, words);
    tokenize::TokenView token;
    // Tokens are pulled one at a time; a unit with no words returns before any document is
    // counted, so it never ranks.
    index.add_terms(doc_id, [&](std::string_view& term) {
        if (!stream.next(token)) return false;
        term = token.text;
        return true;
    });
}

}  // namespace

std::vector<PassageHit> search_passages(std::string_view text, bool ascii, std::string_view query,
                                        const punkt::SentenceTokenizer& model, PassageUnit unit, uint64_t top_k,
                                        bool lowercase) {
    if (text.empty() || query.empty()) return {};
    std::vector<punkt::ByteSpan> units;
    if (unit == PassageUnit::Sentences) {
        units = punkt::sentence_spans(model, text, model.balance);
    } else {
        for (const punkt::Segment& s : punkt::segment_paragraphs(text, model)) units.push_back({s.start, s.end});
    }
    if (units.empty()) return {};
    tokenize::WordTokenizer words;
    words.lowercase = lowercase;
    InvertedIndex index;
    for (size_t i = 0; i < units.size(); ++i) {
        // Using the unit's position as doc id lets a ranked doc_id index straight back into units,
        // and keeps ids dense from 0.
        add_words(index, static_cast<uint32_t>(i), text.substr(units[i].start, units[i].end - units[i].start), words);
    }
    // The query goes through the same tokenizer and lowercase flag, so its words match the indexed
    // terms byte for byte.
    std::vector<std::string> query_words = tokenize::tokenize_to_words(query, words);
    if (query_words.empty()) return {};
    const std::vector<std::string_view> terms(query_words.begin(), query_words.end());
    const std::vector<ScoredDoc> ranked = index.query_bm25(terms, {1.5, 0.75}, top_k);
    std::optional<OffsetTable> chars;
    if (!ascii && !ranked.empty()) chars = byte_to_char_table(text);
    std::vector<PassageHit> hits;
    hits.reserve(ranked.size());
    for (const ScoredDoc& r : ranked) {
        const punkt::ByteSpan& u = units[r.doc_id];
        hits.push_back({char_offset(chars, u.start), char_offset(chars, u.end), r.score});
    }
    return hits;
}

}  // namespace vesk::core::index
