// Keyword sets and the lexicons built on them: enumerator keywords, heading
// phrases and hierarchy keywords, built-in or from a caller's list.
#include "core/base/errors.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading_lexicons.hpp"
#include "core/layout/keywords.hpp"
#include "core/layout/lexicon_tables.hpp"
#include "core/layout/structure.hpp"
#include "core/matching/matching.hpp"
#include "core/text/quoted.hpp"
#include "core/text/white_space.hpp"
#include "core/unicode/unicode.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::layout {

// ------------------------------------------------------------------ keyword sets

template <class S>
void KeywordSet::init(std::span<const S> keywords) {
    // An empty keyword has no first byte to record and can match at any position, so it sets
    // opens_any_ rather than an entry of first_byte_.
    for (const S& k : keywords) {
        if (k.empty()) {
            opens_any_ = true;
            continue;
        }
        // Marks the keyword's first byte in both ASCII cases, to agree with the automaton's case
        // folding: ascii_lower covers a first letter given in upper case and the next line adds
        // the upper form of a lower-case one, so 'Section' marks 'S' and 's', and 'api' marks 'a'
        // and 'A'.
        const auto b = static_cast<unsigned char>(k.front());
        first_byte_[b] = first_byte_[unicode::ascii_lower(b)] = true;
        if (b >= 'a' && b <= 'z') first_byte_[b - 'a' + 'A'] = true;
    }
    // Leftmost-longest makes the longest keyword win among those starting at the same earliest
    // position: on 'issues' the heading phrases yield 'issues', not 'issue'. Case folding here
    // covers ASCII letters only.
    matching::AcOptions options;
    options.kind = matching::MatchKind::LeftmostLongest;
    options.ascii_case_insensitive = true;
    automaton_.emplace(keywords, options);
}

// Both constructors run the same init: built-in tables pass views, caller lists pass strings.
KeywordSet::KeywordSet(std::span<const std::string_view> keywords) { init(keywords); }
KeywordSet::KeywordSet(std::span<const std::string> keywords) { init(keywords); }

// ---------------------------------------------------------- enumerator lexicons

namespace {

// The value numbered like `name` in a list of names. A view of the list's
// own entry (a caller that recognised the name already) is found by its
// address, without comparing text.
template <class E, size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view name) noexcept {
    // A view taken from the list itself, such as kEnumeratorKindNames[2], is found here by pointer
    // and length and yields value 2 with no character comparison.
    for (size_t i = 0; i < N; ++i)
        if (names[i].data() == name.data() && names[i].size() == name.size()) return static_cast<E>(i);
    // Any other view is compared by text; the first equal entry wins, so a repeated name would
    // always give its lower index.
    for (size_t i = 0; i < N; ++i)
        if (names[i] == name) return static_cast<E>(i);
    // Callers turn nullopt into an error: custom_lexicon for kind names, named_lexicon for lexicon
    // names.
    return std::nullopt;
}

}  // namespace

// The result is the name's position cast to EnumeratorKind, so kEnumeratorKindNames must list the
// names in the enumerator's order.
std::optional<EnumeratorKind> enumerator_kind_named(std::string_view name) noexcept {
    return named<EnumeratorKind>(kEnumeratorKindNames, name);
}

// The same rule holds for kEnumeratorLexiconNames and EnumeratorLexiconChoice;
// builtin_enumerator_lexicon also sizes its cells by that array.
std::optional<EnumeratorLexiconChoice> enumerator_lexicon_named(std::string_view name) noexcept {
    return named<EnumeratorLexiconChoice>(kEnumeratorLexiconNames, name);
}

// Splits the table into two vectors kept parallel by position: keyword i in the set has its kind
// at kinds[i].
EnumeratorKeywords build_enumerator_lexicon(std::span<const EnumeratorKeyword> table) {
    std::vector<std::string_view> patterns;
    std::vector<EnumeratorKind> kinds;
    for (const auto& k : table) {
        patterns.push_back(k.pattern);
        kinds.push_back(k.kind);
    }
    // The built-in tables are fixed, so an Error from building one is turned into a fault rather
    // than passed on as a value error.
    try {
        return EnumeratorKeywords(KeywordSet(patterns), std::move(kinds));
    } catch (const Error&) {
        throw_fault("built-in lexicon patterns are valid");
    }
}

CustomLexicon build_custom_enumerator_lexicon(std::vector<std::pair<std::string, EnumeratorKind>> entries) {
    // An empty list is refused before anything is built.
    if (entries.empty()) throw_value("CustomLexicon requires at least one entry");
    std::vector<std::string> patterns;
    std::vector<EnumeratorKind> kinds;
    patterns.reserve(entries.size());
    kinds.reserve(entries.size());
    // entries is taken by value, so its patterns are moved, not copied, into the set's input;
    // kinds stay aligned by position.
    for (auto& [pattern, kind] : entries) {
        patterns.push_back(std::move(pattern));
        kinds.push_back(kind);
    }
    // Unlike the built-in path, an Error raised by KeywordSet on a caller's pattern reaches the
    // caller unchanged.
    return CustomLexicon(KeywordSet(patterns), std::move(kinds));
}

namespace {

// One process-wide cell per built-in lexicon: the i-th lexicon is made by
// its first reader (concurrent first readers wait for that one build) and
// read by all afterwards without a lock, so a lexicon never chosen is never
// built. `Make` is a captureless lambda, one per kind of lexicon. A built
// lexicon's address is published in `built`, so that a call per line of
// text finds it with one load.
template <class Lexicon, size_t N, class Make>
const Lexicon* builtin_cell(size_t index, Make) {
    // An index at or past N yields nullptr; table_index returns the table count for an unknown
    // name, which the static_asserts in lexicon_tables.cpp make equal to N, so an unknown name
    // ends here.
    if (index >= N) return nullptr;
    // Zero-initialised at compile time, one array per instantiation, that is per Lexicon, N and
    // Make; a null entry means the lexicon is not yet published.
    static constinit std::array<std::atomic<const Lexicon*>, N> built{};
    // The acquire load pairs with the release store below, so a reader that sees the address also
    // sees the built lexicon.
    if (const Lexicon* lexicon = built[index].load(std::memory_order_acquire)) return lexicon;
    // Expands into N function pointers, one per index, each owning a function-local static; C++
    // builds such a static once, and concurrent first callers wait for that build.
    const Lexicon* lexicon = [index]<size_t... I>(std::index_sequence<I...>) -> const Lexicon* {
        using Cell = const Lexicon& (*)();
        // The unary plus turns each captureless lambda into a plain function pointer, so all N fit
        // in one constexpr array.
        static constexpr Cell kCells[] = {+[]() -> const Lexicon& {
            // Make{} default-constructs the captureless maker; for I = 3 this cell holds
            // Make{}(3).
            static const Lexicon lexicon = Make{}(I);
            return lexicon;
        }...};
        // index was checked against N above, so this call stays inside kCells.
        return &kCells[index]();
    }(std::make_index_sequence<N>{});
    // Racing first readers may each store; every store carries the same address, that of the
    // cell's one static.
    built[index].store(lexicon, std::memory_order_release);
    return lexicon;
}

// The index of `name` among the tables' names.
template <class Table>
size_t table_index(std::span<const Table> tables, std::string_view name) {
    // The first table with an equal name wins; with no match the table count is returned, which
    // builtin_cell reads as out of range.
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i].name == name) return i;
    return tables.size();
}

}  // namespace

EnumeratorLexicon::EnumeratorLexicon(EnumeratorLexiconChoice choice) : choice_(choice) {
    // MarkdownAtx gets no keyword set and leaves keywords_ unassigned here; every other choice
    // below it loads its table's set.
    VESK_CHECK(choice != EnumeratorLexiconChoice::Custom, "a custom lexicon is built from its entries");
    if (choice != EnumeratorLexiconChoice::MarkdownAtx)
        keywords_ = builtin_cell<EnumeratorKeywords, kEnumeratorTableCount>(static_cast<size_t>(choice), [](size_t i) {
            return build_enumerator_lexicon(enumerator_tables()[i].entries);
        });
}

EnumeratorLexicon::EnumeratorLexicon(CustomLexicon custom)
    : choice_(EnumeratorLexiconChoice::Custom), custom_(std::make_unique<const CustomLexicon>(std::move(custom))) {
    // custom_ keeps the lexicon on the heap, so keywords_ still points at it after this object is
    // moved, since moving a unique_ptr leaves the pointee in place.
    keywords_ = custom_.get();
}

namespace {

// Names joined with ', ' between them and nothing after the last: 'a', 'b', 'c' give 'a, b, c'.
template <size_t N>
std::string joined(const std::array<std::string_view, N>& names) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

const EnumeratorLexicon& builtin_enumerator_lexicon(EnumeratorLexiconChoice choice) {
    // The cells cover every named choice, MarkdownAtx included; building one runs the
    // EnumeratorLexicon constructor, which in turn reads its own keyword cell.
    const EnumeratorLexicon* lexicon = builtin_cell<EnumeratorLexicon, kEnumeratorLexiconNames.size()>(
        static_cast<size_t>(choice),
        [](size_t i) { return EnumeratorLexicon(static_cast<EnumeratorLexiconChoice>(i)); });
    // A choice at or past the names' count yields nullptr and stops here.
    VESK_CHECK(lexicon != nullptr, "a custom lexicon is built from its entries");
    return *lexicon;
}

namespace {

// Kept out of line and noreturn so that building the message costs nothing on the path that finds
// the name; the message ends with every valid lexicon name.
[[noreturn, gnu::noinline]] void refuse_lexicon_name(std::string_view name, const LexiconArgumentTexts& texts) {
    throw_value(std::string(texts.unknown_name) + quoted_text(name) + std::string(texts.valid_names) +
                joined(kEnumeratorLexiconNames));
}

// The built-in lexicon of a name (none means english_legal_us). The
// refusal and the custom lexicons stay out of line: a call per line of text
// takes this road.
const EnumeratorLexicon& named_lexicon(const std::optional<std::string_view>& name, const LexiconArgumentTexts& texts) {
    // No name means the US English legal lexicon, held in a function-local static reference so
    // later calls skip even the atomic load.
    if (!name) {
        static const EnumeratorLexicon& english = builtin_enumerator_lexicon(EnumeratorLexiconChoice::EnglishLegalUs);
        return english;
    }
    const auto choice = enumerator_lexicon_named(*name);
    // An unknown name throws here; the call does not return.
    if (!choice) refuse_lexicon_name(*name, texts);
    return builtin_enumerator_lexicon(*choice);
}

// A lexicon of (pattern, kind name) pairs.
[[gnu::noinline]] EnumeratorLexicon custom_lexicon(std::vector<std::pair<std::string, std::string>> pairs,
                                                   const LexiconArgumentTexts& texts) {
    // Resolves each kind name in order; the first unknown one throws, and the valid kinds are
    // listed only when texts.list_kinds is set. An empty list passes through and is refused by
    // build_custom_enumerator_lexicon.
    std::vector<std::pair<std::string, EnumeratorKind>> entries;
    entries.reserve(pairs.size());
    for (auto& [pattern, kind_name] : pairs) {
        const auto kind = enumerator_kind_named(kind_name);
        if (!kind) {
            std::string text = "unknown enum kind " + quoted_text(kind_name);
            if (texts.list_kinds) text += "; valid kinds: " + joined(kEnumeratorKindNames);
            throw_value(std::move(text));
        }
        entries.emplace_back(std::move(pattern), *kind);
    }
    return EnumeratorLexicon(build_custom_enumerator_lexicon(std::move(entries)));
}

}  // namespace

ChosenEnumeratorLexicon::ChosenEnumeratorLexicon(
    const std::optional<std::string_view>& name,
    std::optional<std::vector<std::pair<std::string, std::string>>>&& custom, const LexiconArgumentTexts& texts) {
    // A custom list takes precedence and name is then ignored; lexicon_ points either into this
    // object's custom_ or at a process-wide built-in lexicon.
    if (custom) lexicon_ = &custom_.emplace(custom_lexicon(std::move(*custom), texts));
    else lexicon_ = &named_lexicon(name, texts);
}

// ------------------------------------------------------- heading and hierarchy

bool HeadingLexicon::is_phrase(std::string_view line) const {
    // The whole line must be one phrase: on 'issues presented' the longest leading hit is
    // 'issues', ending at 6 of 16, so the answer is false, while 'DISCUSSION' matches through
    // ASCII folding.
    if (line.empty()) return false;
    const auto hit = phrases_.leading(line);
    return hit && hit->end == line.size();
}

// Overloads for built-in views and for caller strings; both go through KeywordSet.
HeadingLexicon build_heading_lexicon(std::span<const std::string_view> phrases) {
    return HeadingLexicon(KeywordSet(phrases));
}
HeadingLexicon build_heading_lexicon(std::span<const std::string> phrases) {
    return HeadingLexicon(KeywordSet(phrases));
}

namespace {

// Keywords with their depths, from (keyword, depth) entries of either kind.
template <class Entries, class Keyword, class Depth>
HierarchyLexicon hierarchy_from(const Entries& entries, Keyword keyword, Depth depth) {
    // Keywords and depths are kept parallel by position, so a match's index selects its depth.
    std::vector<std::string_view> keywords;
    std::vector<uint8_t> depths;
    keywords.reserve(entries.size());
    depths.reserve(entries.size());
    for (const auto& e : entries) {
        keywords.push_back(keyword(e));
        depths.push_back(depth(e));
    }
    return HierarchyLexicon(KeywordSet(keywords), std::move(depths));
}

}  // namespace

// Built-in entries expose keyword and depth fields; caller pairs give (keyword, depth).
HierarchyLexicon build_hierarchy_lexicon(std::span<const HierarchyKeyword> entries) {
    return hierarchy_from(
        entries, [](const HierarchyKeyword& e) { return e.keyword; },
        [](const HierarchyKeyword& e) { return e.depth; });
}

HierarchyLexicon build_hierarchy_lexicon(std::span<const std::pair<std::string, uint8_t>> entries) {
    return hierarchy_from(
        entries, [](const auto& e) { return std::string_view(e.first); }, [](const auto& e) { return e.second; });
}

std::optional<uint8_t> match_hierarchy_keyword(const HierarchyLexicon& lexicon, std::string_view line) {
    const auto hit = lexicon.keywords_.leading(line);
    if (!hit) return std::nullopt;
    // A keyword must end at the line's end or before ',', '.', ':', ';' or white space: in
    // english_legal_us 'Chapter 3' gives depth 3, while 'Sectional' has 'a' after 'Section' and
    // gives nothing.
    if (hit->end < line.size()) {
        const char c = line[hit->end];
        if (c != ',' && c != '.' && c != ':' && c != ';' && white_space_len(line, hit->end) == 0) return std::nullopt;
    }
    return lexicon.depths_[hit->index];
}

// A name not among the heading tables gives nullptr; a known one builds its lexicon on first use.
const HeadingLexicon* builtin_heading_lexicon(std::string_view name) {
    return builtin_cell<HeadingLexicon, kHeadingTableCount>(table_index(heading_tables(), name), [](size_t i) {
        return build_heading_lexicon(heading_tables()[i].entries);
    });
}

const HierarchyLexicon* builtin_hierarchy_lexicon(std::string_view name) {
    return builtin_cell<HierarchyLexicon, kHierarchyTableCount>(table_index(hierarchy_tables(), name), [](size_t i) {
        return build_hierarchy_lexicon(hierarchy_tables()[i].entries);
    });
}

// ------------------------------------------------------------ caption prefixes

std::optional<std::string_view> caption_language(std::string_view text) noexcept {
    // The first language in table order with a matching prefix wins, and starts_with compares
    // bytes exactly, so the text must already be lower case: 'figura 2' gives spanish although
    // Italian and Portuguese list the same prefix.
    for (const auto& lang : caption_lexicon())
        for (std::string_view prefix : lang.entries)
            if (text.starts_with(prefix)) return lang.name;
    return std::nullopt;
}

}  // namespace vesk::core::layout
