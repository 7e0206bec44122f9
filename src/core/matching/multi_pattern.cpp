#include "core/matching/matching.hpp"

#include <algorithm>
#include <limits>

#include "core/text/text.hpp"
#include "core/base/base.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::matching {

namespace {

namespace uc = vesk::core::unicode;

std::vector<std::string> fold_patterns(const std::vector<std::string>& patterns, bool case_insensitive) {
    if (!case_insensitive) return patterns;
    std::vector<std::string> out;
    out.reserve(patterns.size());
    for (const std::string& p : patterns) {
        std::string f;
        f.reserve(p.size());
        // ASCII letters fold alone; anything else is the full folding of each
        // character, which also lowers A-Z.
        for (size_t i = 0; i < p.size();) push_folded_char(uc::decode_next(p.data(), p.size(), i), f);
        out.push_back(std::move(f));
    }
    return out;
}

AhoCorasick build_automaton(const std::vector<std::string>& search_patterns, MatchKind kind, bool ci) {
    AcOptions opt;
    opt.kind = kind;
    opt.ascii_case_insensitive = ci;
    opt.utf8 = true;
    try {
        return AhoCorasick(std::span<const std::string>(search_patterns), opt);
    } catch (const AcBuildError& e) {
        throw_value(std::string("failed to build Aho-Corasick automaton: ") + e.what());
    }
}

std::vector<std::string> require_patterns(std::vector<std::string>&& patterns) {
    if (patterns.empty()) throw_value("pattern list must not be empty");
    return std::move(patterns);
}

// The character that ends at byte p (p > 0, on a character boundary).
char32_t char_before(std::string_view s, size_t p) noexcept {
    size_t i = p - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return uc::decode_next(s.data(), s.size(), i);
}

// The character that starts at byte p (p < size, on a character boundary).
char32_t char_at(std::string_view s, size_t p) noexcept { return uc::decode_next(s.data(), s.size(), p); }

// Room for the matches of a haystack of n bytes, reserved up front: the pages of
// a large reservation are only mapped once written, so an ample estimate costs
// nothing, while growing by doubling would fault in and copy every page again.
size_t result_capacity(size_t n) noexcept { return std::min<size_t>(n / 4, size_t{1} << 26) + 16; }

bool cuts_into_word(std::string_view h, size_t start, size_t end) noexcept {
    if (start > 0 && is_word_char(char_before(h, start)) && is_word_char(char_at(h, start))) return true;
    if (end < h.size() && is_word_char(char_before(h, end)) && is_word_char(char_at(h, end))) return true;
    return false;
}

}  // namespace

bool is_word_char(char32_t ch) noexcept {
    if (ch < 0x80) {
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    }
    using uc::GC;
    const GC gc = uc::general_category(ch);
    const bool wordish = uc::has_property(ch, uc::Prop::Alphabetic) || gc == GC::Nd || gc == GC::Nl ||
                         gc == GC::No || gc == GC::Mn || gc == GC::Mc || gc == GC::Me;
    if (!wordish) return false;
    const uc::LineBreak lb = uc::line_break(ch);
    return lb != uc::LineBreak::ID && lb != uc::LineBreak::SA && lb != uc::LineBreak::CJ;
}

template <class Offset>
FoldedHaystack<Offset> fold_haystack(std::string_view h) {
    FoldedHaystack<Offset> f;
    f.text.reserve(h.size() + h.size() / 8);
    f.map.reserve(h.size() + h.size() / 8 + 1);
    for (size_t i = 0; i < h.size();) {
        const size_t at = i;
        const auto b = static_cast<unsigned char>(h[i]);
        if (b < 0x80) {
            f.text.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            f.map.push_back(static_cast<Offset>(at));
            ++i;
            continue;
        }
        const size_t n = push_folded_char(uc::decode_next(h.data(), h.size(), i), f.text);
        if (n > 1) f.expanded = true;
        f.map.resize(f.text.size(), static_cast<Offset>(at));
    }
    f.map.push_back(static_cast<Offset>(h.size()));
    return f;
}

template FoldedHaystack<uint32_t> fold_haystack<uint32_t>(std::string_view);
template FoldedHaystack<uint64_t> fold_haystack<uint64_t>(std::string_view);

MultiPatternMatcher::MultiPatternMatcher(std::vector<std::string> patterns, bool case_insensitive, bool longest_match,
                                         bool word_boundary)
    : patterns_(require_patterns(std::move(patterns))),
      search_patterns_(fold_patterns(patterns_, case_insensitive)),
      case_insensitive_(case_insensitive),
      longest_match_(longest_match),
      word_boundary_(word_boundary),
      leftmost_(build_automaton(search_patterns_,
                                longest_match ? MatchKind::LeftmostLongest : MatchKind::LeftmostFirst,
                                case_insensitive)),
      overlapping_(std::make_unique<Lazy>()) {
    for (const std::string& p : search_patterns_) longest_search_pattern_ = std::max(longest_search_pattern_, p.size());
}

MultiPatternMatcher::MultiPatternMatcher(MultiPatternMatcher&&) noexcept = default;
MultiPatternMatcher& MultiPatternMatcher::operator=(MultiPatternMatcher&&) noexcept = default;
MultiPatternMatcher::~MultiPatternMatcher() = default;

bool MultiPatternMatcher::overlapping_built() const noexcept {
    return overlapping_->ready.load(std::memory_order_acquire);
}

const AhoCorasick& MultiPatternMatcher::overlapping() const {
    // Built at most once; a thread arriving during the build waits for it. Searches
    // run without the interpreter lock, so waiting here cannot block the builder.
    Lazy& lazy = *overlapping_;
    std::call_once(lazy.once, [&] {
        try {
            lazy.automaton.emplace(build_automaton(search_patterns_, MatchKind::Standard, case_insensitive_));
        } catch (const Error& e) {
            throw_fault("the overlapping automaton failed to build from patterns that built the first one: " +
                        e.text());
        }
        lazy.ready.store(true, std::memory_order_release);
    });
    return *lazy.automaton;
}

bool MultiPatternMatcher::direct_applies(std::string_view h) const noexcept {
    return !word_boundary_ && (!case_insensitive_ || uc::is_ascii(h.data(), h.size()));
}

// Every occurrence in `text` (the haystack, or its folded form with `map`), moved
// back to haystack offsets, filtered, sorted and picked greedily from the left.
//
// Occurrences arrive in order of end. Once the search has passed position q, any
// later occurrence starts at q + 1 - (longest pattern) or after, so the ones that
// start before that can no longer be preceded in the sort order: they are sorted
// and picked in windows, and only the occurrences of the last window are held.
template <class Offset>
std::vector<PatternMatch> MultiPatternMatcher::select(std::string_view h, std::string_view text,
                                                      const std::vector<Offset>* map, size_t window) const {
    const AhoCorasick& automaton = overlapping();
    auto before = [&](const PatternMatch& a, const PatternMatch& b) {
        if (a.start != b.start) return a.start < b.start;
        if (longest_match_ && a.end != b.end) return a.end > b.end;
        return a.pattern < b.pattern;
    };
    std::vector<PatternMatch> picked, pending, chunk;
    size_t last_end = 0;
    bool last_empty = false;
    AhoCorasick::OverlapCursor cursor;
    for (bool more = true; more;) {
        chunk.clear();
        more = automaton.find_overlapping_some(text, cursor, window, chunk);
        for (const PatternMatch& o : chunk) {
            size_t s = o.start, e = o.end;
            if (map) {
                const auto& mp = *map;
                // Inside the folded form of one character: the byte before comes
                // from the same character. (The final entry, the haystack length,
                // differs from every character's offset.)
                if (s > 0 && mp[s - 1] == mp[s]) continue;
                if (e > 0 && mp[e - 1] == mp[e]) continue;
                s = mp[s];
                e = mp[e];
            }
            if (word_boundary_) {
                if (s >= e) continue;
                if (cuts_into_word(h, s, e)) continue;
            }
            pending.push_back(PatternMatch{s, e, o.pattern});
        }
        // Haystack offset below which every occurrence has been seen.
        size_t settled = static_cast<size_t>(-1);
        if (more) {
            const size_t q = cursor.pos + 1 > longest_search_pattern_ ? cursor.pos + 1 - longest_search_pattern_ : 0;
            settled = map ? static_cast<size_t>((*map)[q]) : q;
        }
        std::sort(pending.begin(), pending.end(), before);
        size_t done = 0;
        for (; done < pending.size() && pending[done].start < settled; ++done) {
            const PatternMatch& o = pending[done];
            if (o.start < last_end || (o.start == last_end && last_empty)) continue;
            picked.push_back(o);
            last_end = o.end;
            last_empty = o.start == o.end;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return picked;
}

template <class Offset>
std::vector<PatternMatch> MultiPatternMatcher::search_folded(std::string_view h, bool force_overlapping,
                                                             size_t window) const {
    const FoldedHaystack<Offset> f = fold_haystack<Offset>(h);
    if (word_boundary_ || f.expanded || force_overlapping) return select<Offset>(h, f.text, &f.map, window);
    std::vector<PatternMatch> found;
    leftmost_.find_all(f.text, found);
    for (PatternMatch& m : found) m = PatternMatch{f.map[m.start], f.map[m.end], m.pattern};
    return found;
}

std::vector<PatternMatch> MultiPatternMatcher::find_pattern_matches(std::string_view h) const {
    if (direct_applies(h)) {
        std::vector<PatternMatch> found;
        found.reserve(result_capacity(h.size()));
        leftmost_.find_all(h, found);
        return found;
    }
    if (!case_insensitive_ || uc::is_ascii(h.data(), h.size())) return select<uint32_t>(h, h, nullptr, kWindow);
    if (h.size() <= std::numeric_limits<uint32_t>::max()) return search_folded<uint32_t>(h, false, kWindow);
    return search_folded<uint64_t>(h, false, kWindow);
}

std::vector<PatternMatch> MultiPatternMatcher::find_by_overlapping(std::string_view h, size_t window) const {
    if (!case_insensitive_ || uc::is_ascii(h.data(), h.size())) return select<uint32_t>(h, h, nullptr, window);
    if (h.size() <= std::numeric_limits<uint32_t>::max()) return search_folded<uint32_t>(h, true, window);
    return search_folded<uint64_t>(h, true, window);
}

size_t MultiPatternMatcher::count(std::string_view h) const {
    if (direct_applies(h)) return leftmost_.count(h);
    return find_pattern_matches(h).size();
}

bool MultiPatternMatcher::is_match(std::string_view h) const {
    if (direct_applies(h)) return leftmost_.is_match(h);
    return !find_pattern_matches(h).empty();
}

std::string MultiPatternMatcher::replace_all(std::string_view h, std::span<const std::string_view> replacements) const {
    if (replacements.size() != patterns_.size()) {
        throw_value("replacements length (" + std::to_string(replacements.size()) + ") must match patterns length (" +
                    std::to_string(patterns_.size()) + ")");
    }
    if (direct_applies(h)) return leftmost_.replace_all(h, replacements);
    std::string out;
    out.reserve(h.size());
    size_t copied = 0;
    for (const PatternMatch& m : find_pattern_matches(h)) {
        out.append(h.data() + copied, m.start - copied);
        out.append(replacements[m.pattern]);
        copied = m.end;
    }
    out.append(h.data() + copied, h.size() - copied);
    return out;
}

MatchPieces::MatchPieces(const MultiPatternMatcher& matcher, std::string_view haystack) noexcept
    : matcher_(&matcher), haystack_(haystack), direct_(matcher.direct_applies(haystack)) {}

bool MatchPieces::next(SpanPiece<uint64_t>& out, size_t limit) {
    const auto pattern = [](const PatternMatch& m) { return uint64_t{m.pattern}; };
    if (direct_) {
        found_.clear();
        if (from_ <= haystack_.size()) from_ = matcher_->leftmost_.find_some(haystack_, from_, limit, found_);
        out.append_spans(found_, pattern);
        return !found_.empty();
    }
    if (!searched_) {
        found_ = matcher_->find_pattern_matches(haystack_);
        searched_ = true;
    }
    const size_t take = std::min(limit, found_.size() - handed_);
    out.append_spans(std::span(found_).subspan(handed_, take), pattern);
    handed_ += take;
    return take != 0;
}

}  // namespace vesk::core::matching
