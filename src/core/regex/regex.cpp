/*
 * Builds and runs compiled expressions and sets over RE2, the Pike VM and scanners for two common
 * shapes. The constructor parses the pattern and lets detect_shape pick a scanner. Failing that,
 * it compiles the exact RE2 form, and, when that is missing or exact only on ASCII, the Pike VM
 * with an RE2 prefilter. Each search picks its engine from those members and the ascii flag
 * prepare computes once per haystack. RegexSet joins its members' exact forms into one RE2::Set
 * when every member has one, otherwise it asks member by member.
 */
#include "core/base/errors.hpp"
#include "core/regex/detail/print_re2.hpp"
#include "core/regex/regex.hpp"
#include "core/text/find.hpp"
#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::regex {

namespace {

// RE2's budget for its program and its lazily built DFA caches. Generous so
// that RE2 rarely gives up; when it refuses a program the Pike VM runs instead.
constexpr int64_t kRe2MaxMem = int64_t(64) << 20;

// The printed pattern is read under Perl syntax, case-sensitively, as UTF-8, with leftmost-first
// matching.
RE2::Options re2_options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_log_errors(false);  // the module writes no log
    o.set_max_mem(kRe2MaxMem);
    o.set_longest_match(false);
    o.set_posix_syntax(false);
    o.set_case_sensitive(true);
    return o;
}

// Null when RE2 rejects the text, for instance past the memory budget; the constructor then falls
// back to the Pike VM, or runs it without a prefilter.
std::unique_ptr<RE2> compile_re2(const std::string& text) {
    auto re = std::make_unique<RE2>(text, re2_options());
    if (!re->ok()) return nullptr;
    return re;
}

// A non-null pointer for empty views, so RE2's offsets stay meaningful.
re2::StringPiece piece(std::string_view t) { return re2::StringPiece(t.empty() ? "" : t.data(), t.size()); }

}  // namespace

// A shaped pattern compiled for search keeps no RE2 or Pike program, since find and is_match route
// it to shape_find; as a set member it still gets its exact RE2 text, which the set is built from.
Regex::Regex(std::string_view pattern, RegexUse use) : ir_(parse(pattern)) {
    detect_shape();
    if (shape_ != Shape::General && use == RegexUse::Search) return;  // the scanner serves every search
    if (!ir_.has_pike_only_look) {
        if (auto text = print_re2(ir_, PrintMode::Exact)) {
            exact_ = compile_re2(*text);
            if (exact_) {
                // RE2 counts capturing groups without the whole match, while group_count includes
                // group 0, hence the +1.
                VESK_CHECK(size_t(exact_->NumberOfCapturingGroups()) + 1 == ir_.group_count,
                           "regex: group count differs between the front end and RE2");
                // Unicode word boundaries were printed as RE2's ASCII ones, so this form is exact
                // only on ASCII haystacks.
                exact_needs_ascii_ = ir_.has_unicode_word;
                exact_text_ = std::move(*text);
            }
        }
    }
    // If the prefilter form fails to print or compile, the Pike VM searches unaided.
    if (!exact_ || exact_needs_ascii_) {
        pike_ = std::make_unique<PikeProgram>(ir_);
        if (auto text = print_re2(ir_, PrintMode::Prefilter)) prefilter_ = compile_re2(*text);
    }
}

Regex::~Regex() = default;

// Only patterns without capturing groups qualify. A Literal or a Concat of Literals, such as abc,
// becomes a substring search for its UTF-8 bytes; a greedy Repeat of one Class with minimum 1 and
// no maximum, such as \w+, becomes a class run.
void Regex::detect_shape() {
    if (ir_.group_count != 1) return;
    const Node& root = ir_.nodes[ir_.root];
    auto lit = [&](const Node& n) { return n.kind == NodeKind::Literal; };
    if (lit(root) || (root.kind == NodeKind::Concat &&
                      std::all_of(root.kids.begin(), root.kids.end(), [&](uint32_t k) { return lit(ir_.nodes[k]); }))) {
        if (lit(root)) {
            unicode::append_utf8(root.cp, literal_);
        } else {
            for (uint32_t k : root.kids) unicode::append_utf8(ir_.nodes[k].cp, literal_);
        }
        if (literal_.empty()) return;  // the empty pattern matches everywhere: no scanner
        literal_needle_ = SubstringNeedle(literal_);
        shape_ = Shape::Literal;
        return;
    }
    if (root.kind == NodeKind::Repeat && root.min == 1 && root.max == kUnbounded && root.greedy &&
        ir_.nodes[root.kids[0]].kind == NodeKind::Class) {
        // run_set_ points into ir_.classes and lives as long as this Regex; an empty class never
        // matches and is left to the general engines.
        run_set_ = &ir_.classes[ir_.nodes[root.kids[0]].index];
        if (run_set_->empty()) return;
        for (char32_t c = 0; c < 128; ++c) run_ascii_[c] = contains(*run_set_, c);
        shape_ = Shape::ClassRun;
    }
}

// spans may be null. For a class run, member tests the character at byte i and sets next past it,
// using the ASCII table for single bytes and decoding otherwise; the first loop skips non-members,
// the second extends the run.
bool Regex::shape_find(std::string_view t, size_t from, size_t* spans, size_t ngroups) const {
    if (shape_ == Shape::Literal) {
        if (from > t.size()) return false;
        // The vectorised substring search (linear in the worst case), with the
        // needle prepared once; each search keeps its own candidate accounting.
        const size_t at = SubstringFinder(literal_needle_).find(t, from);
        if (at == SubstringFinder::npos) return false;
        if (spans) {
            spans[0] = at;
            spans[1] = at + literal_.size();
        }
        return true;
    }
    const char* s = t.data();
    const size_t n = t.size();
    auto member = [&](size_t i, size_t& next) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            next = i + 1;
            return run_ascii_[b];
        }
        next = i;
        return contains(*run_set_, unicode::decode_next(s, n, next));
    };
    // With class [a-z] and text 1ab2 from 0: byte 0 is skipped, the run starts at 1, covers a and
    // b, stops at 2, and spans become 1 and 3.
    size_t i = from, next = from;
    while (i < n && !member(i, next)) i = next;
    if (i >= n) return false;
    size_t start = i;
    i = next;
    while (i < n && member(i, next)) i = next;
    if (spans) {
        spans[0] = start;
        spans[1] = i;
    }
    return true;
}

// Group 0 has no name and an empty name never matches; with duplicate names the lowest number
// wins.
long Regex::group_index(std::string_view name) const {
    if (name.empty()) return -1;
    for (size_t k = 1; k < ir_.names.size(); ++k)
        if (ir_.names[k] == name) return long(k);
    return -1;
}

// The ASCII scan runs only when engine choice depends on it; otherwise ascii stays false and no
// engine choice reads it.
Haystack Regex::prepare(std::string_view text) const {
    Haystack h{text, false};
    if (exact_needs_ascii_) h.ascii = unicode::is_ascii(text.data(), text.size());
    return h;
}

Regex::Engine Regex::engine_for(const Haystack& h) const {
    if (shape_ != Shape::General) return Engine::Scanner;
    return (exact_ && (!exact_needs_ascii_ || h.ascii)) ? Engine::Re2 : Engine::Pike;
}

// Up to 65 capture slots live on the stack, more on the heap. RE2 reports a group that took no
// part with null data, stored as kNoPos; other offsets are taken relative to text.data().
bool Regex::re2_find(const RE2& re, const Haystack& h, size_t from, size_t* spans, size_t ngroups) const {
    re2::StringPiece sp[1 + 64];
    std::vector<re2::StringPiece> big;
    re2::StringPiece* m = sp;
    if (ngroups > 65) {
        big.resize(ngroups);
        m = big.data();
    }
    re2::StringPiece text = piece(h.text);
    if (!re.Match(text, from, text.size(), RE2::UNANCHORED, m, int(ngroups))) return false;
    for (size_t g = 0; g < ngroups; ++g) {
        if (m[g].data() == nullptr) {
            spans[2 * g] = spans[2 * g + 1] = kNoPos;
        } else {
            spans[2 * g] = size_t(m[g].data() - text.data());
            spans[2 * g + 1] = spans[2 * g] + m[g].size();
        }
    }
    return true;
}

bool Regex::pike_find(const Haystack& h, size_t from, size_t* spans, size_t nslots) const {
    if (!prefilter_) return pike_->search(h.text, from, PikeStart::Anywhere, spans, nslots);
    // Candidate starts from RE2, confirmed by an anchored Pike run. The work is
    // budgeted so that a haystack with many false candidates stays linear: past
    // the budget one unanchored Pike run finishes the search.
    const size_t len = h.text.size();
    // Each round charges the prefilter's scan and the Pike confirmation; for 1000 bytes from 0 the
    // budget is 4*1000+4096 = 8096.
    const size_t budget = 4 * (len - std::min(from, len)) + 4096;
    size_t work = 0;
    size_t pos = from;
    re2::StringPiece text = piece(h.text);
    for (;;) {
        re2::StringPiece m;
        if (!prefilter_->Match(text, pos, len, RE2::UNANCHORED, &m, 1)) return false;
        size_t start = size_t(m.data() - text.data());
        work += start + m.size() - pos + 1;
        size_t scanned = start;
        if (pike_->search(h.text, start, PikeStart::AtFrom, spans, nslots, &scanned)) return true;
        work += scanned - start + 1;
        if (start >= len) return false;
        // A failed candidate is retried one character later, so the prefilter's next leftmost
        // candidate lies past it.
        pos = next_char_boundary(h.text, start);
        if (work > budget) return pike_->search(h.text, pos, PikeStart::Anywhere, spans, nslots);
    }
}

bool Regex::find(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const {
    if (from > h.text.size()) return false;
    if (shape_ != Shape::General) return shape_find(h.text, from, spans, ngroups);
    if (exact_ && (!exact_needs_ascii_ || h.ascii)) return re2_find(*exact_, h, from, spans, ngroups);
    return pike_find(h, from, spans, 2 * ngroups);
}

bool Regex::find_with_pike(const Haystack& h, size_t from, size_t* spans, size_t ngroups) const {
    if (!pike_) {
        // Build one on the side; only tests call this.
        PikeProgram p(ir_);
        return p.search(h.text, from, PikeStart::Anywhere, spans, 2 * ngroups);
    }
    return pike_->search(h.text, from, PikeStart::Anywhere, spans, 2 * ngroups);
}

bool Regex::is_match(const Haystack& h) const {
    if (shape_ != Shape::General) return shape_find(h.text, 0, nullptr, 0);
    if (exact_ && (!exact_needs_ascii_ || h.ascii)) {
        re2::StringPiece text = piece(h.text);
        return exact_->Match(text, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
    }
    return pike_find(h, 0, nullptr, 0);
}

// ------------------------------------------------------------------ sets

struct RegexSet::Re2Set {
    // Patterns are added in member order, so the indices RE2::Set reports are member indices.
    RE2::Set set{re2_options(), RE2::UNANCHORED};
};

// All members are compiled before the set is assembled. A member without an exact form, a failed
// Add or a failed Compile leaves set_ null and searches go member by member; one ASCII-only member
// makes the whole set ASCII-only.
RegexSet::RegexSet(const std::vector<std::string>& patterns) {
    members_.reserve(patterns.size());
    for (const std::string& p : patterns) members_.push_back(std::make_unique<Regex>(p, RegexUse::SetMember));
    if (members_.empty()) return;
    auto set = std::make_unique<Re2Set>();
    for (const auto& m : members_) {
        if (!m->exact_) return;  // some member needs the Pike VM: search member by member
        set_needs_ascii_ = set_needs_ascii_ || m->exact_needs_ascii_;
        std::string err;
        if (set->set.Add(piece(m->exact_text_), &err) < 0) return;
    }
    if (set->set.Compile()) set_ = std::move(set);
}

RegexSet::~RegexSet() = default;

bool RegexSet::is_match(std::string_view text) const {
    if (members_.empty()) return false;
    // A set match is final; a miss is final only when RE2 reports no error, since running out of
    // DFA memory also returns false, and then the members answer one by one.
    if (set_ && (!set_needs_ascii_ || unicode::is_ascii(text.data(), text.size()))) {
        RE2::Set::ErrorInfo info{};
        if (set_->set.Match(piece(text), nullptr, &info)) return true;
        if (info.kind == RE2::Set::kNoError) return false;
    }
    for (const auto& m : members_)
        if (m->is_match(m->prepare(text))) return true;
    return false;
}

std::vector<size_t> RegexSet::matching(std::string_view text) const {
    std::vector<size_t> out;
    if (members_.empty()) return out;
    if (set_ && (!set_needs_ascii_ || unicode::is_ascii(text.data(), text.size()))) {
        std::vector<int> hits;
        RE2::Set::ErrorInfo info{};
        if (set_->set.Match(piece(text), &hits, &info)) {
            for (int k : hits) out.push_back(size_t(k));
            // Sorting makes the result ascending, like the member-by-member loop below.
            std::sort(out.begin(), out.end());
            return out;
        }
        // No match, or RE2 ran out of DFA memory: only the first is trusted.
        if (info.kind == RE2::Set::kNoError) return out;
    }
    for (size_t k = 0; k < members_.size(); ++k)
        if (members_[k]->is_match(members_[k]->prepare(text))) out.push_back(k);
    return out;
}

}  // namespace vesk::core::regex
