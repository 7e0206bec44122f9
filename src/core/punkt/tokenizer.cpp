// The sentence tokenizer: every token decided, then sentences, spans or
// paragraphs assembled from the decisions.
//
// The text is read word by word, deciding each word with the next one in
// hand, so nothing of the size of the text's token list is ever held. Most
// words end without ".", "!", "?" or ";" and are settled by their last byte;
// the full token (its type is a lower-cased copy) is made only for the others
// and the word after them, and decided by decide_break exactly as
// mark_breaks decides the annotated list.
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/punkt/decision.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/punkt/tokens.hpp"
#include "core/text/white_space.hpp"

namespace vesk::core::punkt {

namespace {

// Whether a sentence ends after word `w` followed by `next` (null for the
// last word). A word is never empty.
bool breaks_after(const Parameters& p, const ScannedWord& w, const ScannedWord* next, double balance) {
    const char last = w.text.back();
    // ";" breaks at a line end (and has no sentence-final punctuation
    // otherwise); an ellipsis ending in U+2026 has none either.
    if (last == ';') return w.line_end;
    if (last != '.' && last != '!' && last != '?') return false;
    if (w.text.ends_with("..")) return false;  // an ellipsis is never decided
    if (!next) return true;
    const Token t = annotate_word(w);
    const Token n = annotate_word(*next);
    return decide_break(p, t, &n, balance);
}

// Calls f(word, breaks, next) for every word of the text in order; `next` is
// the word after it, null for the last.
template <class F>
void for_each_decided(const Parameters& p, std::string_view text, double balance, F&& f) {
    WordScanner scan(text);
    ScannedWord cur, next;
    if (!scan.next(cur)) return;
    for (;;) {
        const bool more = scan.next(next);
        const ScannedWord* n = more ? &next : nullptr;
        f(cur, breaks_after(p, cur, n, balance), n);
        if (!more) return;
        cur = next;
    }
}

// Builds the sentences of one text from its words, given in text order: the
// words of a sentence joined by one space. Words one space apart stay
// as they are in the text, so a run of them is copied at once.
class SentenceJoiner {
  public:
    SentenceJoiner(StringList& out, std::string_view text) : out_(out), text_(text) {}
    void add(const ScannedWord& w) {
        const size_t start = w.byte_start;
        if (open_ && start == run_end_ + 1 && text_[run_end_] == ' ') {
            run_end_ = start + w.text.size();
            return;
        }
        flush();
        if (open_) out_.chars += ' ';
        run_start_ = start;
        run_end_ = start + w.text.size();
        open_ = true;
    }
    // Ends the current sentence, if it has a word.
    void close() {
        if (!open_) return;
        flush();
        out_.ends.push_back(out_.chars.size());
        open_ = false;
    }

  private:
    void flush() {
        out_.chars.append(text_.data() + run_start_, run_end_ - run_start_);
        run_start_ = run_end_;
    }

    StringList& out_;
    std::string_view text_;
    bool open_ = false;
    size_t run_start_ = 0, run_end_ = 0;  // words not yet copied
};

}  // namespace

SentenceTokenizer SentenceTokenizer::default_embedded() {
    try {
        return SentenceTokenizer(embedded_model());
    } catch (const Error& e) {
        throw_fault("embedded default Punkt bytes are valid, yet decoding them failed: " + e.text());
    }
}

void mark_breaks(const Parameters& params, std::vector<Token>& tokens, double balance) {
    for (size_t i = 0; i < tokens.size(); ++i) {
        Token& t = tokens[i];
        t.sentbreak = !t.ellipsis && decide_break(params, t, i + 1 < tokens.size() ? &tokens[i + 1] : nullptr, balance);
    }
}

StringList sentences(const std::vector<Token>& tokens) {
    StringList out;
    bool open = false;
    for (const Token& t : tokens) {
        if (open) out.chars += ' ';
        out.chars += t.text;
        open = !t.sentbreak;
        if (t.sentbreak) out.ends.push_back(out.chars.size());
    }
    if (open) out.ends.push_back(out.chars.size());
    return out;
}

StringList tokenize_with_balance(const SentenceTokenizer& tokenizer, std::string_view text, double balance) {
    StringList out;
    out.chars.reserve(text.size());
    SentenceJoiner join(out, text);
    for_each_decided(*tokenizer.params, text, balance, [&](const ScannedWord& w, bool brk, const ScannedWord*) {
        join.add(w);
        if (brk) join.close();
    });
    join.close();
    return out;
}

StringList tokenize(const SentenceTokenizer& tokenizer, std::string_view text) {
    return tokenize_with_balance(tokenizer, text, tokenizer.balance);
}

size_t count_sentences(const SentenceTokenizer& tokenizer, std::string_view text) {
    size_t count = 0;
    bool open = false;
    for_each_decided(*tokenizer.params, text, tokenizer.balance, [&](const ScannedWord&, bool brk, const ScannedWord*) {
        open = !brk;
        count += brk;
    });
    return count + open;
}

std::vector<ByteSpan> sentence_spans(const SentenceTokenizer& tokenizer, std::string_view text, double balance) {
    // Only a word with a final '.', '!', '?' or ';' can break, so only those
    // are visited (with the word after each), as for_each_decided would
    // decide them.
    std::vector<ByteSpan> out;
    size_t start = 0;
    bool closed = false;  // the text's last word broke
    SentenceEndScanner scan(text);
    ScannedWord w, after;
    for (bool has_after = false; scan.next(w, after, has_after);) {
        if (!breaks_after(*tokenizer.params, w, has_after ? &after : nullptr, balance)) continue;
        out.push_back({start, w.byte_start + w.text.size()});
        start = has_after ? after.byte_start : text.size();
        closed = !has_after;
    }
    // Words after the last break make one more sentence.
    if (!closed && start < text.size() && !is_blank(text.substr(start))) out.push_back({start, text.size()});
    return out;
}

ParagraphList paragraphs(const SentenceTokenizer& tokenizer, std::string_view text, double balance) {
    ParagraphList out;
    out.sentences.chars.reserve(text.size());
    SentenceJoiner join(out.sentences, text);
    const auto close_paragraph = [&] {
        const size_t first = out.ends.empty() ? 0 : out.ends.back();
        if (out.sentences.size() > first) out.ends.push_back(out.sentences.size());
    };
    for_each_decided(*tokenizer.params, text, balance, [&](const ScannedWord& w, bool brk, const ScannedWord* next) {
        join.add(w);
        if (!brk) return;
        join.close();
        if ((w.gap >= 2 && w.line_end) || (next && next->paragraph_start)) close_paragraph();
    });
    join.close();
    close_paragraph();
    return out;
}

StringList paragraphs_flat(const SentenceTokenizer& tokenizer, std::string_view text, double balance) {
    const ParagraphList paras = paragraphs(tokenizer, text, balance);
    StringList out;
    out.chars.reserve(paras.sentences.chars.size());
    for (size_t j = 0; j < paras.size(); ++j) {
        for (size_t i = paras.first_sentence(j); i < paras.ends[j]; ++i) {
            if (i > paras.first_sentence(j)) out.chars += ' ';
            out.chars += paras.sentences[i];
        }
        out.ends.push_back(out.chars.size());
    }
    return out;
}

}  // namespace vesk::core::punkt
