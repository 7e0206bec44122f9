/*
 * Finds many literal patterns in a haystack by choosing, for each haystack, between two automata
 * built from the patterns, which are folded first when the search is case-insensitive. With no
 * word boundaries, and with case folding only on an ASCII haystack, the leftmost automaton answers
 * directly. Every other case goes through search and select. These run a Standard automaton, built
 * once on first use and then shared, over the haystack or its folded copy, map offsets back,
 * filter occurrences and pick matches greedily from the left. MatchPieces hands the same results
 * out in pieces, resuming the leftmost search on the direct path and slicing one full result
 * otherwise.
 */
#include "core/base/errors.hpp"
#include "core/matching/matching.hpp"
#include "core/text/case.hpp"
#include "core/text/offsets.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::matching {

namespace {

namespace uc = vesk::core::unicode;

// An ASCII pattern has only A-Z lowered, which is what the full folding of its
// characters gives.
std::vector<std::string> fold_patterns(const std::vector<std::string>& patterns, bool case_insensitive) {
    // Case-sensitive searches use the patterns unchanged, as a copy.
    if (!case_insensitive) return patterns;
    std::vector<std::string> out;
    out.reserve(patterns.size());
    for (const std::string& p : patterns) out.push_back(transform_chars<push_folded_char>(p));
    return out;
}

// Only Value errors from the automaton get the prefix; an error of any other kind propagates
// unchanged.
AhoCorasick build_automaton(const std::vector<std::string>& search_patterns, MatchKind kind, bool ci) {
    AcOptions opt;
    opt.kind = kind;
    opt.ascii_case_insensitive = ci;
    opt.utf8 = true;
    try {
        return AhoCorasick(std::span<const std::string>(search_patterns), opt);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::Value) throw;
        throw_value("failed to build Aho-Corasick automaton: " + e.text());
    }
}

// An empty list is refused here, before any folding or automaton build.
std::vector<std::string> require_patterns(std::vector<std::string>&& patterns) {
    if (patterns.empty()) throw_value("pattern list must not be empty");
    return std::move(patterns);
}

// Room for the matches of a haystack of n bytes, reserved up front: the pages of
// a large reservation are only mapped once written, so an ample estimate costs
// nothing, while growing by doubling would fault in and copy every page again.
size_t result_capacity(size_t n) noexcept { return std::min<size_t>(n / 4, size_t{1} << 26) + 16; }

// True when start or end falls between two word characters, so the match would split a word;
// either end of the haystack never cuts. Example: "cat" in "cats" ends at 3, between 't' and 's',
// so it cuts.
bool cuts_into_word(std::string_view h, size_t start, size_t end) noexcept {
    if (start > 0 && is_word_char(char_before(h, start)) && is_word_char(char_at(h, start))) return true;
    if (end < h.size() && is_word_char(char_before(h, end)) && is_word_char(char_at(h, end))) return true;
    return false;
}

}  // namespace

// Members are initialised in declaration order, so fold_patterns reads patterns_ after the list
// has been moved into it, and leftmost_ is built from search_patterns_. A pattern set the
// automaton refuses raises a Value error here.
MultiPatternMatcher::MultiPatternMatcher(std::vector<std::string> patterns, const MultiPatternOptions& options)
    : patterns_(require_patterns(std::move(patterns))),
      search_patterns_(fold_patterns(patterns_, options.case_insensitive)),
      case_insensitive_(options.case_insensitive),
      longest_match_(options.longest_match),
      word_boundary_(options.word_boundary),
      leftmost_(build_automaton(search_patterns_,
                                options.longest_match ? MatchKind::LeftmostLongest : MatchKind::LeftmostFirst,
                                options.case_insensitive)),
      overlapping_(std::make_unique<Lazy>()) {
    // The longest folded pattern bounds how far before the search position a later occurrence can
    // start; select uses it to settle its windows.
    for (const std::string& p : search_patterns_) longest_search_pattern_ = std::max(longest_search_pattern_, p.size());
}

MultiPatternMatcher::MultiPatternMatcher(MultiPatternMatcher&&) noexcept = default;
MultiPatternMatcher& MultiPatternMatcher::operator=(MultiPatternMatcher&&) noexcept = default;
MultiPatternMatcher::~MultiPatternMatcher() = default;

bool MultiPatternMatcher::overlapping_built() const noexcept {
    // Acquire pairs with the release store after the build, so a true result also makes the built
    // automaton visible.
    return overlapping_->ready.load(std::memory_order_acquire);
}

const AhoCorasick& MultiPatternMatcher::overlapping() const {
    // Built at most once; a thread arriving during the build waits for it. Searches
    // run without the interpreter lock, so waiting here cannot block the builder.
    Lazy& lazy = *overlapping_;
    // If the build throws, call_once leaves the flag unset and the next caller tries the build
    // again.
    std::call_once(lazy.once, [&] {
        try {
            lazy.automaton.emplace(build_automaton(search_patterns_, MatchKind::Standard, case_insensitive_));
        } catch (const Error& e) {
            // The same patterns already built the leftmost automaton, so a failure here is raised
            // as a fault, not as a value error.
            throw_fault("the overlapping automaton failed to build from patterns that built the first one: " +
                        e.text());
        }
        lazy.ready.store(true, std::memory_order_release);
    });
    return *lazy.automaton;
}

bool MultiPatternMatcher::direct_applies(std::string_view h) const noexcept {
    // The leftmost automaton folds only A-Z itself, so with case folding it can search directly
    // only on an ASCII haystack; word boundaries always need the filtering in select.
    return !word_boundary_ && (!case_insensitive_ || uc::is_ascii(h.data(), h.size()));
}

// Every occurrence in the haystack, or in its folded form, moved back to
// haystack offsets, filtered, sorted and picked greedily from the left.
//
// Occurrences arrive in order of end. Once the search has passed position q, any
// later occurrence starts at q + 1 - (longest pattern) or after, so the ones that
// start before that can no longer be preceded in the sort order: they are sorted
// and picked in windows, and only the occurrences of the last window are held.
template <class Offset>
std::vector<PatternMatch> MultiPatternMatcher::select(std::string_view h, const FoldedHaystack<Offset>* folded,
                                                      size_t window) const {
    const AhoCorasick& automaton = overlapping();
    // With a folded copy, occurrences come from its text and are mapped back to haystack offsets
    // below.
    const std::string_view text = folded ? std::string_view(folded->text) : h;
    // Start ascending, then with longest_match the longer end first, then the lower pattern index,
    // so the first candidate at any start is the one the selection rules prefer.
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
            if (folded) {
                // An occurrence that starts or ends inside the folded bytes of one haystack
                // character has no haystack offset and is dropped.
                if (folded->inside_char(s) || folded->inside_char(e)) continue;
                s = folded->map[s];
                e = folded->map[e];
            }
            if (word_boundary_) {
                // With word boundaries, empty occurrences are dropped along with those that cut
                // into a word.
                if (s >= e) continue;
                if (cuts_into_word(h, s, e)) continue;
            }
            pending.push_back(PatternMatch{s, e, o.pattern});
        }
        // Haystack offset below which every occurrence has been seen.
        size_t settled = static_cast<size_t>(-1);
        // Once the end is reached, settled keeps its maximum value, so every pending occurrence is
        // picked.
        if (more) {
            // Example: cursor.pos 100 and a longest pattern of 10 give q = 91; every later
            // occurrence ends at 101 or after, so it starts at 91 or after. Near the start the
            // subtraction is clamped to 0.
            const size_t q = cursor.pos + 1 > longest_search_pattern_ ? cursor.pos + 1 - longest_search_pattern_ : 0;
            settled = folded ? static_cast<size_t>(folded->map[q]) : q;
        }
        std::sort(pending.begin(), pending.end(), before);
        size_t done = 0;
        // pending is sorted by start, so the settled occurrences form a prefix of it.
        for (; done < pending.size() && pending[done].start < settled; ++done) {
            const PatternMatch& o = pending[done];
            // A match overlapping the last picked one is skipped, as is an empty match at the spot
            // of a previous empty one; a match starting where a non-empty one ended is kept.
            // last_end and last_empty carry across windows.
            if (o.start < last_end || (o.start == last_end && last_empty)) continue;
            picked.push_back(o);
            last_end = o.end;
            last_empty = o.start == o.end;
        }
        // Occurrences not yet settled stay pending and are sorted again with the next window.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return picked;
}

template <class Offset>
std::vector<PatternMatch> MultiPatternMatcher::search_folded(std::string_view h, Path path, size_t window) const {
    const FoldedHaystack<Offset> f = transform_chars_mapped<Offset, push_folded_char>(h);
    // The leftmost automaton runs on the folded text only without word boundaries, with f.expanded
    // unset and on the flag-chosen path. Otherwise select is used, which can drop an occurrence
    // that does not map back and still consider the next candidate.
    if (word_boundary_ || f.expanded || path == Path::Overlapping) return select<Offset>(h, &f, window);
    std::vector<PatternMatch> found;
    leftmost_.find_all(f.text, found);
    // Folded offsets are carried back to haystack offsets through f.map.
    for (PatternMatch& m : found) m = PatternMatch{f.map[m.start], f.map[m.end], m.pattern};
    return found;
}

// Every path but the direct one.
std::vector<PatternMatch> MultiPatternMatcher::search(std::string_view h, Path path, size_t window) const {
    // Without folding, select runs on the haystack itself, and the Offset type is not used.
    if (!case_insensitive_ || uc::is_ascii(h.data(), h.size())) return select<uint32_t>(h, nullptr, window);
    // with_offset_type picks the offset width from the haystack's length.
    return with_offset_type(h.size(), [&]<class Offset>() { return search_folded<Offset>(h, path, window); });
}

std::vector<PatternMatch> MultiPatternMatcher::find_pattern_matches(std::string_view h) const {
    if (direct_applies(h)) {
        std::vector<PatternMatch> found;
        // Example: a 1000-byte haystack reserves 1000 / 4 + 16 = 266 slots.
        found.reserve(result_capacity(h.size()));
        leftmost_.find_all(h, found);
        return found;
    }
    return search(h, Path::ByFlags, kWindow);
}

std::vector<PatternMatch> MultiPatternMatcher::find_by_overlapping(std::string_view h, size_t window) const {
    return search(h, Path::Overlapping, window);
}

size_t MultiPatternMatcher::count(std::string_view h) const {
    // The direct path counts without building a list; other paths count the selected matches.
    if (direct_applies(h)) return leftmost_.count(h);
    return find_pattern_matches(h).size();
}

bool MultiPatternMatcher::is_match(std::string_view h) const {
    if (direct_applies(h)) return leftmost_.is_match(h);
    return !find_pattern_matches(h).empty();
}

std::string MultiPatternMatcher::replace_all(std::string_view h, std::span<const std::string_view> replacements) const {
    // The length is checked before any search, so a mismatch fails even on a haystack with no
    // matches.
    if (replacements.size() != patterns_.size()) {
        throw_value("replacements length (" + std::to_string(replacements.size()) + ") must match patterns length (" +
                    std::to_string(patterns_.size()) + ")");
    }
    if (direct_applies(h)) return leftmost_.replace_all(h, replacements);
    std::string out;
    out.reserve(h.size());
    size_t copied = 0;
    // Matches are non-overlapping and sorted by start, so copied never passes m.start; the bytes
    // between matches are copied as they are.
    for (const PatternMatch& m : find_pattern_matches(h)) {
        out.append(h.data() + copied, m.start - copied);
        out.append(replacements[m.pattern]);
        copied = m.end;
    }
    out.append(h.data() + copied, h.size() - copied);
    return out;
}

// The path is fixed once for the haystack, when the pieces are made.
MatchPieces::MatchPieces(const MultiPatternMatcher& matcher, std::string_view haystack) noexcept
    : matcher_(&matcher), haystack_(haystack), direct_(matcher.direct_applies(haystack)) {}

bool MatchPieces::next(SpanPiece<uint64_t>& out, size_t limit) {
    const auto pattern = [](const PatternMatch& m) { return uint64_t{m.pattern}; };
    if (direct_) {
        found_.clear();
        // find_some returns a position past the haystack's end once every match is out; after that
        // no search runs, and the empty piece makes next return false.
        if (from_ <= haystack_.size()) from_ = matcher_->leftmost_.find_some(haystack_, from_, limit, found_);
        out.append_spans(found_, pattern);
        return !found_.empty();
    }
    if (!searched_) {
        // Other paths must sort every occurrence before any can be handed out, so the first call
        // computes the whole result.
        found_ = matcher_->find_pattern_matches(haystack_);
        searched_ = true;
    }
    // handed_ never passes found_.size(), so take is 0 once every match has been handed out.
    const size_t take = std::min(limit, found_.size() - handed_);
    out.append_spans(std::span(found_).subspan(handed_, take), pattern);
    handed_ += take;
    return take != 0;
}

}  // namespace vesk::core::matching
