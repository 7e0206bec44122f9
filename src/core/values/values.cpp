#include "core/values/values.hpp"

#include <cstring>
#include <string_view>

#include "core/base/base.hpp"

namespace vesk::core {

namespace {

// Builds "Name(field=value, ...)" one field at a time.
class ReprBuilder {
  public:
    explicit ReprBuilder(std::string_view name) {
        out_.reserve(64);
        out_.append(name);
        out_ += '(';
    }
    ReprBuilder& text(std::string_view field, std::string_view v) {
        sep(field);
        append_quoted(out_, v);
        return *this;
    }
    ReprBuilder& num(std::string_view field, uint64_t v) {
        sep(field);
        out_ += std::to_string(v);
        return *this;
    }
    ReprBuilder& score(std::string_view field, double v) {
        sep(field);
        append_float_positional(out_, v);
        return *this;
    }
    ReprBuilder& groups(std::string_view field, const RegexGroups& gs) {
        sep(field);
        out_ += '[';
        for (size_t i = 0; i < gs.size(); ++i) {
            if (i) out_ += ", ";
            if (gs[i])
                append_quoted(out_, *gs[i]);
            else
                out_ += "None";
        }
        out_ += ']';
        return *this;
    }
    std::string done() {
        out_ += ')';
        return std::move(out_);
    }

  private:
    void sep(std::string_view field) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_.append(field);
        out_ += '=';
    }
    std::string out_;
    bool first_ = true;
};

// The hash message, field by field.
class HashMessage {
  public:
    HashMessage& text(std::string_view s) {
        buf_.append(s);
        buf_ += '\xFF';
        return *this;
    }
    HashMessage& u64(uint64_t v) { return le(v, 8); }
    HashMessage& u32(uint32_t v) { return le(v, 4); }
    HashMessage& score(double v) {
        if (v == 0) v = 0.0;  // -0.0 == 0.0, so both hash as +0.0
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return le(bits, 8);
    }
    uint64_t digest() const noexcept { return siphash13(buf_); }

  private:
    HashMessage& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) buf_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string buf_;
};

template <class Span>
std::string text_span_repr(std::string_view name, const Span& s) {
    return ReprBuilder(name).text("text", s.text).num("start", s.start).num("end", s.end).done();
}

}  // namespace

std::string repr(const MatchSpan& s) { return text_span_repr("MatchSpan", s); }
std::string repr(const TokenSpan& s) { return text_span_repr("TokenSpan", s); }

std::string repr(const ScoredDoc& s) {
    return ReprBuilder("ScoredDoc").num("doc_id", s.doc_id).score("score", s.score).done();
}

std::string repr(const SegmentHit& s) {
    return ReprBuilder("SegmentHit")
        .text("text", s.text)
        .num("start", s.start)
        .num("end", s.end)
        .score("score", s.score)
        .done();
}

std::string repr(const PostingEntry& s) {
    return ReprBuilder("PostingEntry").num("doc_id", s.doc_id).num("term_freq", s.term_freq).done();
}

std::string repr(const RegexMatchSpan& s) {
    return ReprBuilder("RegexMatchSpan")
        .text("text", s.text)
        .num("start", s.start)
        .num("end", s.end)
        .groups("groups", s.groups)
        .done();
}

std::string repr(const FstSearchResult& s) {
    return ReprBuilder("FstSearchResult").text("key", s.key).num("distance", s.distance).done();
}

std::string repr(const PatternMatchSpan& s) {
    return ReprBuilder("PatternMatchSpan")
        .text("text", s.text)
        .num("start", s.start)
        .num("end", s.end)
        .num("pattern_index", s.pattern_index)
        .done();
}

uint64_t stable_hash(const MatchSpan& s) { return HashMessage().text(s.text).u64(s.start).u64(s.end).digest(); }
uint64_t stable_hash(const TokenSpan& s) { return HashMessage().text(s.text).u64(s.start).u64(s.end).digest(); }
uint64_t stable_hash(const ScoredDoc& s) { return HashMessage().u32(s.doc_id).score(s.score).digest(); }
uint64_t stable_hash(const PostingEntry& s) {
    return HashMessage().u32(s.doc_id).u32(s.term_freq).digest();
}
uint64_t stable_hash(const FstSearchResult& s) { return HashMessage().text(s.key).u32(s.distance).digest(); }
uint64_t stable_hash(const PatternMatchSpan& s) {
    return HashMessage().text(s.text).u64(s.start).u64(s.end).u64(s.pattern_index).digest();
}

}  // namespace vesk::core
