// Accessors over the generated tables (tables.cpp) and property-name resolution.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/unicode/unicode.hpp"

namespace vesk::core::unicode {

namespace t = tables;

namespace {

// Code points beyond U+10FFFF would index past the first stage; they get the
// answers of an unassigned code point with no mappings.
inline bool in_range(char32_t cp) noexcept { return cp <= kMaxCodePoint; }

// case_index maps a code point to its entry in kCaseInfo; callers check in_range first.
inline const t::CaseInfo& case_info(char32_t cp) noexcept { return t::kCaseInfo[t::case_index(cp)]; }

// A mapping of one code point, the unused slots zero.
Mapped single(char32_t cp) noexcept { return Mapped{{cp, 0, 0}, 1}; }

}  // namespace

Script script(char32_t cp) noexcept {
    // A code point out of range has script 0.
    if (!in_range(cp)) return 0;
    return t::kScriptInfo[t::sc_index(cp)].script;
}

bool has_script_extension(char32_t cp, Script s) noexcept {
    // Out of range, only script 0 matches, in agreement with script().
    if (!in_range(cp)) return s == 0;
    const t::ScriptInfo& si = t::kScriptInfo[t::sc_index(cp)];
    // scx 0 means no extension list, so the set is the script alone; otherwise kScxStart[scx] and
    // kScxStart[scx + 1] bound the scripts of list scx.
    if (si.scx == 0) return si.script == s;
    for (unsigned i = t::kScxStart[si.scx]; i < t::kScxStart[si.scx + 1]; ++i)
        if (t::kScxScripts[i] == s) return true;
    return false;
}

// ------------------------------------------------------------------ casing
char32_t simple_fold(char32_t cp) noexcept {
    if (!in_range(cp)) return cp;
    // The delta is signed and added to the code point; a delta of 0 leaves it as it is.
    return static_cast<char32_t>(static_cast<int32_t>(cp) + case_info(cp).fold_delta);
}

namespace {

// Member pointers let one function serve folding, lowering and uppercasing. A nonzero expansion
// index gives the multi-code-point entry; otherwise the delta gives a single code point.
Mapped full_mapping(char32_t cp, int32_t t::CaseInfo::* delta, uint8_t t::CaseInfo::* expansion) noexcept {
    if (!in_range(cp)) return single(cp);
    const t::CaseInfo& ci = case_info(cp);
    if (ci.*expansion) return t::kExpansions[ci.*expansion];
    return single(static_cast<char32_t>(static_cast<int32_t>(cp) + ci.*delta));
}

}  // namespace

Mapped full_fold(char32_t cp) noexcept { return full_mapping(cp, &t::CaseInfo::fold_delta, &t::CaseInfo::full_fold); }
Mapped full_lower(char32_t cp) noexcept {
    return full_mapping(cp, &t::CaseInfo::lower_delta, &t::CaseInfo::full_lower);
}
Mapped full_upper(char32_t cp) noexcept {
    return full_mapping(cp, &t::CaseInfo::upper_delta, &t::CaseInfo::full_upper);
}

// `out` needs room for four. orbit_len 0 means the code point is alone in its orbit; otherwise
// each member is cp plus one stored offset.
int simple_case_orbit(char32_t cp, char32_t out[4]) noexcept {
    if (!in_range(cp)) {
        out[0] = cp;
        return 1;
    }
    const t::CaseInfo& ci = case_info(cp);
    if (ci.orbit_len == 0) {
        out[0] = cp;
        return 1;
    }
    for (int i = 0; i < ci.orbit_len; ++i) out[i] = static_cast<char32_t>(static_cast<int32_t>(cp) + ci.orbit[i]);
    return ci.orbit_len;
}

// --------------------------------------------------- property name lookup
namespace {

// Loose form of a property name: ASCII letters lowered; spaces, '_' and '-'
// dropped. Names with other non-ASCII-alphanumeric characters cannot match
// any entry and are returned as they are (they fail the lookup).
std::string loose(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        // All ASCII whitespace is dropped as well as '_' and '-': "General_Category" becomes
        // "generalcategory".
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '_' || c == '-') continue;
        out.push_back(static_cast<char>(ascii_lower(c)));
    }
    return out;
}

template <size_t N>
std::optional<uint32_t> find_name(const t::NameEntry (&table)[N], std::string_view key) {
    // lower_bound needs each table sorted by its loose names in string_view order.
    auto it = std::lower_bound(std::begin(table), std::end(table), key,
                               [](const t::NameEntry& e, std::string_view k) { return std::string_view(e.loose) < k; });
    if (it != std::end(table) && std::string_view(it->loose) == key) return it->value;
    return std::nullopt;
}

// Looks the loose name up as given, then without a leading "is".
template <size_t N>
std::optional<uint32_t> find_loose(const t::NameEntry (&table)[N], std::string_view key) {
    if (auto v = find_name(table, key)) return v;
    // "isgreek" is retried as "greek". The size test keeps "is" on its own from being looked up as
    // the empty name.
    if (key.size() > 2 && key.substr(0, 2) == "is") return find_name(table, key.substr(2));
    return std::nullopt;
}

class RangeBuilder {
  public:
    void add(char32_t lo, char32_t hi) {
        // Merges only when lo directly follows the last hi, so ranges must be added in ascending
        // order: adding [0x41, 0x41] and then [0x42, 0x42] gives [0x41, 0x42].
        if (!out_.empty() && out_.back().hi + 1 == lo) out_.back().hi = hi;
        else out_.push_back(Range{lo, hi});
    }
    RangeSet take() { return std::move(out_); }

  private:
    RangeSet out_;
};

// Every code point whose leaf value v in a three-stage table has ok[v]. Blocks
// that are uniform are added whole, so the walk costs one step per block.
template <class T1, size_t N1, class T2, size_t N2, class T3, size_t N3>
RangeSet collect(const T1 (&s1)[N1], const T2 (&s2)[N2], const T3 (&s3)[N3], unsigned b2, unsigned b3,
                 const std::vector<char>& ok) {
    // Each block's state is worked out once and stored; Unknown is zero, so new state vectors
    // start out unknown.
    enum : char { Unknown = 0, None, All, Mixed };
    const size_t size3 = size_t{1} << b3;
    const size_t size2 = size_t{1} << b2;
    std::vector<char> state3(N3 / size3, Unknown);
    std::vector<char> state2(N2 / size2, Unknown);
    auto leaf_state = [&](size_t blk) {
        char& st = state3[blk];
        if (st == Unknown) {
            size_t yes = 0;
            // Counts the leaf values of the block that ok accepts: none of them gives None, all of
            // them gives All.
            for (size_t k = 0; k < size3; ++k) yes += ok[s3[blk * size3 + k]] != 0;
            st = yes == 0 ? None : yes == size3 ? All : Mixed;
        }
        return st;
    };
    auto mid_state = [&](size_t blk) {
        char& st = state2[blk];
        if (st == Unknown) {
            // A middle block is uniform only when all of its leaf blocks share the first one's
            // state; the loop stops at the first difference.
            char first = leaf_state(s2[blk * size2]);
            st = first;
            for (size_t k = 1; k < size2 && st != Mixed; ++k)
                if (leaf_state(s2[blk * size2 + k]) != first) st = Mixed;
        }
        return st;
    };
    RangeBuilder rb;
    // One stage-1 entry covers 2^(b2 + b3) code points: if b2 + b3 were 9, entry i1 would cover i1
    // * 512 through i1 * 512 + 511.
    const unsigned shift1 = b2 + b3;
    for (size_t i1 = 0; i1 < N1; ++i1) {
        const char32_t base1 = static_cast<char32_t>(i1 << shift1);
        // Stage-1 entries past U+10FFFF are not walked.
        if (base1 > kMaxCodePoint) break;
        const size_t blk2 = s1[i1];
        char st2 = mid_state(blk2);
        if (st2 == None) continue;
        if (st2 == All) {
            rb.add(base1, base1 + static_cast<char32_t>((size_t{1} << shift1) - 1));
            continue;
        }
        for (size_t k2 = 0; k2 < size2; ++k2) {
            const char32_t base2 = base1 + static_cast<char32_t>(k2 << b3);
            const size_t blk3 = s2[blk2 * size2 + k2];
            char st3 = leaf_state(blk3);
            if (st3 == None) continue;
            if (st3 == All) {
                rb.add(base2, base2 + static_cast<char32_t>(size3 - 1));
                continue;
            }
            // A mixed leaf block is walked one code point at a time, and RangeBuilder merges
            // neighbours.
            for (size_t k3 = 0; k3 < size3; ++k3)
                if (ok[s3[blk3 * size3 + k3]])
                    rb.add(base2 + static_cast<char32_t>(k3), base2 + static_cast<char32_t>(k3));
        }
    }
    return rb.take();
}

template <class Pred>
RangeSet collect_info(Pred pred) {
    // ok is indexed by leaf value, that is, by position in kCharInfo.
    std::vector<char> ok(std::size(t::kCharInfo));
    for (size_t i = 0; i < ok.size(); ++i) ok[i] = pred(t::kCharInfo[i]);
    return collect(t::kInfoStage1, t::kInfoStage2, t::kInfoStage3, t::kInfoB2, t::kInfoB3, ok);
}

template <class Pred>
RangeSet collect_script(Pred pred) {
    std::vector<char> ok(std::size(t::kScriptInfo));
    for (size_t i = 0; i < ok.size(); ++i) ok[i] = pred(t::kScriptInfo[i]);
    return collect(t::kScStage1, t::kScStage2, t::kScStage3, t::kScB2, t::kScB3, ok);
}

RangeSet categories(uint32_t mask) {
    // Bit gc of the mask selects the category.
    return collect_info([mask](const t::CharInfo& ci) { return (mask >> ci.gc) & 1; });
}

RangeSet binary(uint32_t prop) {
    return collect_info([prop](const t::CharInfo& ci) { return (ci.props >> prop) & 1; });
}

RangeSet script_set(Script s) {
    return collect_script([s](const t::ScriptInfo& si) { return si.script == s; });
}

RangeSet script_extension_set(Script s) {
    return collect_script([s](const t::ScriptInfo& si) {
        if (si.scx == 0) return si.script == s;
        for (unsigned i = t::kScxStart[si.scx]; i < t::kScxStart[si.scx + 1]; ++i)
            if (t::kScxScripts[i] == s) return true;
        return false;
    });
}

enum class TwoPart { Category, Script, ScriptExtensions };

std::optional<TwoPart> property_kind(std::string_view loose_name) {
    if (loose_name == "gc" || loose_name == "generalcategory") return TwoPart::Category;
    if (loose_name == "sc" || loose_name == "script") return TwoPart::Script;
    if (loose_name == "scx" || loose_name == "scriptextensions") return TwoPart::ScriptExtensions;
    return std::nullopt;
}

std::optional<RangeSet> resolve_one(std::string_view key) {
    if (auto v = find_name(t::kCategoryNames, key)) return categories(*v);
    if (auto v = find_name(t::kScriptNames, key)) return script_set(static_cast<Script>(*v));
    if (auto v = find_name(t::kBinaryNames, key)) return binary(*v);
    if (key == "any") return RangeSet{Range{0, kMaxCodePoint}};
    if (key == "ascii") return RangeSet{Range{0, 0x7F}};
    // Every category except Cn.
    if (key == "assigned") return categories(((1u << kGCCount) - 1) & ~(1u << static_cast<unsigned>(GC::Cn)));
    return std::nullopt;
}

}  // namespace

std::optional<RangeSet> resolve_property(std::string_view name) {
    size_t eq = name.find('=');
    // The "name=value" form is split at the first '='.
    if (eq != std::string_view::npos) return resolve_property(name.substr(0, eq), name.substr(eq + 1));
    std::string key = loose(name);
    // A name that loosens to nothing, such as "_", matches nothing.
    if (key.empty()) return std::nullopt;
    // Tried in order: categories, scripts, binary properties, then the three special names; the
    // first match wins.
    if (auto r = resolve_one(key)) return r;
    // A leading "is" is dropped and the lookup tried once more: "isalpha" is looked up as "alpha".
    if (key.size() > 2 && key.compare(0, 2, "is") == 0) return resolve_one(std::string_view(key).substr(2));
    return std::nullopt;
}

std::optional<RangeSet> resolve_property(std::string_view name, std::string_view value) {
    // Only the names of gc, sc and scx are accepted; their values may also carry a leading "is".
    auto kind = property_kind(loose(name));
    if (!kind) return std::nullopt;
    std::string key = loose(value);
    switch (*kind) {
        case TwoPart::Category:
            if (auto v = find_loose(t::kCategoryNames, key)) return categories(*v);
            return std::nullopt;
        case TwoPart::Script:
            if (auto v = find_loose(t::kScriptNames, key)) return script_set(static_cast<Script>(*v));
            return std::nullopt;
        case TwoPart::ScriptExtensions:
            if (auto v = find_loose(t::kScriptNames, key)) return script_extension_set(static_cast<Script>(*v));
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Script> script_from_name(std::string_view loose_name) {
    // The name is loosened here as well, so "Latin" and "latin" both resolve.
    if (auto v = find_loose(t::kScriptNames, loose(loose_name))) return static_cast<Script>(*v);
    return std::nullopt;
}

std::string_view ucd_version() noexcept { return t::kUcdVersion; }

}  // namespace vesk::core::unicode
