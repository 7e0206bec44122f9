// Parser of the pattern dialect into the intermediate form.
//
// Recursive descent whose depth is bounded by the nesting limit: a group or a
// bracket class is refused before the parser descends past 250 levels, and a
// chain of repetitions is refused by its height, so no pattern can exhaust the
// C stack. Every node is charged to the size model as it is made, which keeps
// memory bounded by the size limit even for very long patterns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/decimal.hpp"
#include "core/base/errors.hpp"
#include "core/base/string_map.hpp"
#include "core/regex/detail/ir.hpp"
#include "core/text/case.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::regex {

namespace {

using unicode::decode_next;

// Every cost in the size model is a multiple of this, charged per node as it is made and again in
// size_of.
constexpr uint64_t kInst = 16;  // modelled bytes of one compiled instruction
constexpr size_t npos = std::string_view::npos;

// Clamps to kSizeLimit + 1, one past the limit, so a saturated value always reads as too large.
// The r < a test catches unsigned wrap.
uint64_t sat_add(uint64_t a, uint64_t b) {
    uint64_t r = a + b;
    return (r < a || r > kSizeLimit + 1) ? kSizeLimit + 1 : r;
}
// The division test rejects a product that would pass the clamp before it is computed: a = 3 with
// b = kSizeLimit gives (kSizeLimit + 1) / b = 1 < 3, so it saturates.
uint64_t sat_mul(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a > (kSizeLimit + 1) / b) return kSizeLimit + 1;
    return std::min<uint64_t>(a * b, kSizeLimit + 1);
}

// The inline flags; Unicode mode is on by default and all others are off. parse_group copies them
// per group, so a change made inside a group ends with that group.
struct Flags {
    bool i = false, m = false, s = false, R = false, U = false, u = true, x = false;
};

// An escape outside a class yields a literal, a set or an assertion.
struct Atom {
    enum Kind { Char, Set, Assert } kind = Char;
    char32_t cp = 0;
    CharSet set;
    Look look = Look::StartText;
};

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

CharSet ascii_set(std::initializer_list<Range> rs) { return CharSet(rs); }

// ASCII-only sets for [:name:]. The caller strips the brackets and any leading ^ and does the
// negation.
std::optional<CharSet> posix_class(std::string_view name) {
    if (name == "alnum") return ascii_set({{'0', '9'}, {'A', 'Z'}, {'a', 'z'}});
    if (name == "alpha") return ascii_set({{'A', 'Z'}, {'a', 'z'}});
    if (name == "ascii") return ascii_set({{0, 0x7F}});
    if (name == "blank") return ascii_set({{'\t', '\t'}, {' ', ' '}});
    if (name == "cntrl") return ascii_set({{0, 0x1F}, {0x7F, 0x7F}});
    if (name == "digit") return ascii_set({{'0', '9'}});
    if (name == "graph") return ascii_set({{'!', '~'}});
    if (name == "lower") return ascii_set({{'a', 'z'}});
    if (name == "print") return ascii_set({{' ', '~'}});
    if (name == "punct") return ascii_set({{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}});
    if (name == "space") return ascii_set({{'\t', '\r'}, {' ', ' '}});
    if (name == "upper") return ascii_set({{'A', 'Z'}});
    if (name == "word") return ascii_set({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
    if (name == "xdigit") return ascii_set({{'0', '9'}, {'A', 'F'}, {'a', 'f'}});
    return std::nullopt;
}

// One parser per pattern; run is meant to be called once, since it moves the Ir out.
class Parser {
  public:
    explicit Parser(std::string_view p) : p_(p) {}

    // names[0] is the empty name of group 0. The running charge ignores repetition multiplication,
    // so the exact size is computed once the tree is whole and checked against the same limit.
    Ir run() {
        Flags flags;
        ir_.names.emplace_back();
        ir_.root = parse_alternation(flags, npos);
        ir_.size = size_of(ir_.root);
        if (ir_.size > kSizeLimit) throw_size_limit();
        return std::move(ir_);
    }

  private:
    std::string_view p_;
    size_t pos_ = 0;
    Ir ir_;
    uint64_t running_ = 0;  // sum of node costs before multiplication: a lower bound of the size
    int depth_ = 0;         // open groups and bracket classes
    StringSet names_;

    // ------------------------------------------------------------ helpers
    [[noreturn]] void fail(size_t start, size_t end, std::string_view reason) const {
        throw_value(format_parse_error(p_, start, end, reason));
    }
    bool eof() const { return pos_ >= p_.size(); }
    // Decodes one code point from a copy of the position, so cur looks ahead and take advances
    // past the whole UTF-8 sequence.
    char32_t cur() const {
        size_t i = pos_;
        return decode_next(p_.data(), p_.size(), i);
    }
    char32_t take() { return decode_next(p_.data(), p_.size(), pos_); }
    // A plain byte comparison; substr clamps at the end, so a test that runs past the pattern
    // fails.
    bool at(std::string_view s) const { return p_.substr(pos_, s.size()) == s; }

    // Throws as soon as the running lower bound passes the limit, which keeps node storage bounded
    // while parsing long patterns.
    void charge(uint64_t cost) {
        running_ = sat_add(running_, cost);
        if (running_ > kSizeLimit) throw_size_limit();
    }

    // Only in x mode. It skips White_Space code points and "#" comments, consuming the comment's
    // newline. It also runs inside classes, so there a space is not a member.
    void skip_space(const Flags& f) {
        if (!f.x) return;
        while (!eof()) {
            char32_t c = cur();
            if (c == '#') {
                while (!eof() && take() != '\n') {}
            } else if (contains(space_set(), c)) {
                take();
            } else {
                break;
            }
        }
    }

    // Nodes are only appended, so an index stays valid for the life of the Ir.
    uint32_t add(Node n) {
        ir_.nodes.push_back(std::move(n));
        return uint32_t(ir_.nodes.size() - 1);
    }
    uint32_t leaf(NodeKind k) {
        charge(kInst);
        Node n;
        n.kind = k;
        return add(std::move(n));
    }
    // Under i, a literal whose simple case orbit has several members becomes a class of the orbit.
    // Without u, only ASCII literals fold and only ASCII members are kept, so 'k' gives {'K','k'}
    // and not also U+212A KELVIN SIGN as it does in Unicode mode. Because non-ASCII members are
    // dropped when u is off, class_node's UTF-8 check cannot fire here, so the empty span 0..0 is
    // never reported.
    uint32_t literal(char32_t cp, const Flags& f) {
        if (f.i) {
            char32_t orbit[4];
            int k = unicode::simple_case_orbit(cp, orbit);
            if (k > 1 && (f.u || cp < 0x80)) {
                CharSet s;
                for (int j = 0; j < k; ++j)
                    if (f.u || orbit[j] < 0x80) s.push_back({orbit[j], orbit[j]});
                canonicalize(s);
                // Falls back to a plain literal when the kept members collapse to a single code
                // point.
                if (s.size() > 1 || s[0].lo != s[0].hi) return class_node(std::move(s), f, 0, 0);
            }
        }
        // Charged one instruction per UTF-8 byte of the code point, the same as size_of.
        charge(kInst * unicode::utf8_len(cp));
        Node n;
        n.kind = NodeKind::Literal;
        n.cp = cp;
        return add(std::move(n));
    }
    // With u off, a class that reaches U+0080 or above is refused with the span start..end. The
    // cost is one instruction per range plus one.
    uint32_t class_node(CharSet s, const Flags& f, size_t start, size_t end) {
        if (!f.u && has_non_ascii(s)) fail(start, end, "pattern can match invalid UTF-8");
        charge(kInst * (s.size() + 1));
        ir_.classes.push_back(std::move(s));
        Node n;
        n.kind = NodeKind::Class;
        n.index = uint32_t(ir_.classes.size() - 1);
        return add(std::move(n));
    }
    // Records the two Ir flags that the header defines from the assertions: Unicode word
    // boundaries, and the special boundaries with CRLF line anchors.
    uint32_t look_node(Look l) {
        switch (l) {
            case Look::WordUnicode:
            case Look::NotWordUnicode: ir_.has_unicode_word = true; break;
            case Look::StartLineCrlf:
            case Look::EndLineCrlf:
            case Look::WordStart:
            case Look::WordEnd:
            case Look::WordStartHalf:
            case Look::WordEndHalf: ir_.has_pike_only_look = true; break;
            default: break;
        }
        uint32_t id = leaf(NodeKind::Look);
        ir_.nodes[id].look = l;
        return id;
    }
    // The height counts this node; nothing is charged here, and parse_group charges captures
    // itself.
    uint32_t wrap(NodeKind k, uint32_t child) {
        Node n;
        n.kind = k;
        n.height = uint16_t(ir_.nodes[child].height + 1);
        n.kids.push_back(child);
        return add(std::move(n));
    }
    // No kids give an Empty leaf, as for the right side of "a|" or the body of "()". A single kid
    // is returned without a new node. Height is the largest kid's, with no level added.
    uint32_t many(NodeKind k, std::vector<uint32_t> kids) {
        if (kids.empty()) return leaf(NodeKind::Empty);
        if (kids.size() == 1) return kids[0];
        Node n;
        n.kind = k;
        for (uint32_t c : kids) n.height = std::max(n.height, ir_.nodes[c].height);
        n.kids = std::move(kids);
        return add(std::move(n));
    }

    // ------------------------------------------------------------ structure
    uint32_t parse_alternation(Flags& flags, size_t open) {
        std::vector<uint32_t> alts, seq;
        bool can_repeat = false;
        for (;;) {
            skip_space(flags);
            if (eof()) {
                if (open != npos) fail(open, open + 1, "unclosed group");
                break;
            }
            size_t start = pos_;
            char32_t c = cur();
            if (c == ')') {
                if (open == npos) fail(start, start + 1, "unopened group");
                break;
            }
            if (c == '|') {
                ++pos_;
                alts.push_back(many(NodeKind::Concat, std::move(seq)));
                seq.clear();
                can_repeat = false;
                continue;
            }
            // A "{" always starts a counted repetition: it fails with no preceding atom, and "a{"
            // fails as an unclosed count.
            if (c == '*' || c == '+' || c == '?' || c == '{') {
                if (!can_repeat) fail(start, start + 1, "repetition operator missing expression");
                // The repetition replaces the atom it applies to.
                seq.back() = parse_repetition(seq.back(), flags);
                continue;
            }
            std::optional<uint32_t> a = parse_atom(flags);
            can_repeat = a.has_value();
            if (a) seq.push_back(*a);
        }
        alts.push_back(many(NodeKind::Concat, std::move(seq)));
        // Two instructions per extra alternative, matching size_of.
        if (alts.size() > 1) charge(2 * kInst * (alts.size() - 1));
        return many(NodeKind::Alternate, std::move(alts));
    }

    // kUnbounded is reserved for "no upper bound", so a count that reaches it is refused. The
    // check runs after each digit, so v cannot overflow. When no digit is found, the error spans
    // the whole UTF-8 character at that point.
    uint32_t parse_decimal(const Flags& f, size_t open) {
        skip_space(f);
        size_t start = pos_;
        uint64_t v = 0;
        while (!eof() && p_[pos_] >= '0' && p_[pos_] <= '9') {
            v = v * 10 + uint64_t(p_[pos_] - '0');
            if (v >= kUnbounded) fail(start, pos_ + 1, "repetition count is too large");
            ++pos_;
        }
        if (pos_ == start) {
            if (eof()) fail(open, pos_, "unclosed counted repetition");
            fail(start, start + unicode::utf8_len_from_lead(uint8_t(p_[start])),
                 "repetition quantifier expects a valid decimal");
        }
        skip_space(f);
        return uint32_t(v);
    }

    // "*" keeps 0..kUnbounded, "+" is 1.., and "?" is 0..1. "{n}" is exact, "{n,}" is unbounded
    // and "{n,m}" is a range; spaces inside are allowed in x mode. A trailing "?" makes the
    // repetition lazy, and U swaps greedy and lazy.
    uint32_t parse_repetition(uint32_t child, const Flags& f) {
        size_t start = pos_;
        char32_t c = take();
        uint32_t lo = 0, hi = kUnbounded;
        if (c == '+') {
            lo = 1;
        } else if (c == '?') {
            hi = 1;
        } else if (c == '{') {
            lo = parse_decimal(f, start);
            hi = lo;
            if (!eof() && p_[pos_] == ',') {
                ++pos_;
                skip_space(f);
                hi = (!eof() && p_[pos_] == '}') ? kUnbounded : parse_decimal(f, start);
            }
            if (eof()) fail(start, pos_, "unclosed counted repetition");
            if (p_[pos_] != '}')
                fail(pos_, pos_ + unicode::utf8_len_from_lead(uint8_t(p_[pos_])),
                     "repetition quantifier expects a valid decimal");
            ++pos_;
            if (lo > hi) fail(start, pos_, "invalid repetition count range, the start must be <= the end");
        }
        bool greedy = true;
        if (!eof() && p_[pos_] == '?') {
            greedy = false;
            ++pos_;
        }
        if (f.U) greedy = !greedy;
        Node n;
        n.kind = NodeKind::Repeat;
        n.min = lo;
        n.max = hi;
        n.greedy = greedy;
        n.height = uint16_t(ir_.nodes[child].height + 1);
        // Open groups plus stacked repetitions bound the recursion later passes need: in "a**" at
        // top level the first repetition has height 1 and the second height 2.
        if (depth_ + int(n.height) > kNestLimit) fail(start, pos_, "pattern exceeds the nesting limit of 250");
        n.kids.push_back(child);
        // An unbounded upper end does not count toward the largest bound.
        ir_.max_count = std::max({ir_.max_count, lo, hi == kUnbounded ? 0u : hi});
        charge(kInst);
        return add(std::move(n));
    }

    // Returns nothing only for a flag-only group such as "(?i)", which is not an atom and cannot
    // be repeated.
    std::optional<uint32_t> parse_atom(Flags& flags) {
        size_t start = pos_;
        char32_t c = cur();
        switch (c) {
            case '(': return parse_group(flags);
            case '[': {
                CharSet s = parse_bracket(flags);
                return class_node(std::move(s), flags, start, pos_);
            }
            case '.': {
                ++pos_;
                // With s, dot is every code point. Otherwise it excludes "\n", or "\n" and "\r"
                // under R.
                CharSet s{{0, unicode::kMaxCodePoint}};
                if (!flags.s) s = flags.R ? complement({{'\n', '\n'}, {'\r', '\r'}}) : complement({{'\n', '\n'}});
                return class_node(std::move(s), flags, start, pos_);
            }
            case '^':
                ++pos_;
                // ^ and $ anchor lines only under m, and under m with R they use the CRLF forms.
                return look_node(flags.m ? (flags.R ? Look::StartLineCrlf : Look::StartLine) : Look::StartText);
            case '$': ++pos_; return look_node(flags.m ? (flags.R ? Look::EndLineCrlf : Look::EndLine) : Look::EndText);
            case '\\': {
                Atom a = parse_escape(flags, false);
                if (a.kind == Atom::Char) return literal(a.cp, flags);
                if (a.kind == Atom::Set) return class_node(std::move(a.set), flags, start, pos_);
                return look_node(a.look);
            }
            // Any other code point, including a lone "]" or "}", is a literal.
            default: take(); return literal(c, flags);
        }
    }

    // Reads a flag run such as "i-s" up to ":" or ")" without consuming it. A single "-" turns off
    // every flag after it; "-" must be followed by a flag, and "(?)" is refused. Each letter may
    // appear once across both signs, so "(?i-i)" is a duplicate.
    void parse_flags(Flags& nf, size_t open) {
        bool neg = false, any = false, dangling = false;
        std::string seen;
        for (;;) {
            if (eof()) fail(open, pos_, "unclosed group");
            char32_t c = cur();
            if (c == ':' || c == ')') {
                // The dangling "-" is one byte just before the current position.
                if (dangling) fail(pos_ - 1, pos_, "flag negation operator must be followed by a flag");
                if (!any && c == ')') fail(open, pos_ + 1, "empty flag group");
                return;
            }
            size_t at = pos_;
            take();
            if (c == '-') {
                if (neg) fail(at, pos_, "flag negation operator repeated");
                neg = dangling = true;
                continue;
            }
            bool on = !neg;
            switch (c) {
                case 'i': nf.i = on; break;
                case 'm': nf.m = on; break;
                case 's': nf.s = on; break;
                case 'R': nf.R = on; break;
                case 'U': nf.U = on; break;
                case 'u': nf.u = on; break;
                case 'x': nf.x = on; break;
                default: fail(at, pos_, "unrecognized flag");
            }
            if (seen.find(char(c)) != std::string::npos) fail(at, pos_, "duplicate flag");
            seen.push_back(char(c));
            any = true;
            dangling = false;
        }
    }

    // The name runs to the next ">" and must be ASCII word characters, not starting with a digit.
    // Names are unique across the whole pattern. On success the position is just past ">".
    std::string parse_group_name(size_t open) {
        size_t start = pos_;
        size_t close = p_.find('>', pos_);
        if (close == npos) fail(open, p_.size(), "unclosed capture group name");
        std::string_view name = p_.substr(start, close - start);
        if (name.empty()) fail(start, start + 1, "empty capture group name");
        for (size_t k = 0; k < name.size();) {
            size_t at = k;
            char32_t c = decode_next(name.data(), name.size(), k);
            bool ok = is_ascii_word_char(c) && !(at == 0 && c >= '0' && c <= '9');
            if (!ok) fail(start + at, start + k, "invalid capture group character");
        }
        if (!names_.insert(std::string(name)).second) fail(start, close, "duplicate capture group name");
        pos_ = close + 1;
        return std::string(name);
    }

    // Accepts (...), (?<name>...), (?P<name>...), (?flags) and (?flags:...), and refuses
    // look-around and backreference forms by name. A capture's number is assigned at its "(", so
    // in "((a)b)" the outer group is 1 and the inner is 2. The body parses with a copy of the
    // flags, so flags set inside end at the group's ")".
    std::optional<uint32_t> parse_group(Flags& flags) {
        size_t open = pos_;
        ++pos_;
        if (depth_ + 1 > kNestLimit) fail(open, open + 1, "pattern exceeds the nesting limit of 250");
        Flags inner = flags;
        bool capture = true;
        std::string name;
        if (!eof() && p_[pos_] == '?') {
            ++pos_;
            if (eof()) fail(open, pos_, "unclosed group");
            char c = p_[pos_];
            if (c == '=' || c == '!' ||
                (c == '<' && pos_ + 1 < p_.size() && (p_[pos_ + 1] == '=' || p_[pos_ + 1] == '!')))
                fail(open, pos_ + (c == '<' ? 2 : 1),
                     "look-around, including look-ahead and look-behind, is not supported");
            if (c == 'P' && pos_ + 1 < p_.size() && (p_[pos_ + 1] == '=' || p_[pos_ + 1] == '>'))
                fail(open, pos_ + 2, "backreferences are not supported");
            if (c == '<' || (c == 'P' && pos_ + 1 < p_.size() && p_[pos_ + 1] == '<')) {
                pos_ += (c == 'P') ? 2 : 1;
                name = parse_group_name(open);
            } else {
                capture = false;
                parse_flags(inner, open);
                // parse_flags returns only at ":" or ")", so this byte exists. A flag-only group
                // writes the caller's flags, which then hold to the end of the enclosing group.
                if (p_[pos_] == ')') {  // (?flags) sets flags up to the end of the enclosing group
                    ++pos_;
                    flags = inner;
                    return std::nullopt;
                }
                ++pos_;  // ':'
            }
        }
        uint32_t index = 0;
        if (capture) {
            index = ir_.group_count++;
            ir_.names.push_back(std::move(name));
            // Two instructions for the capture's start and end slots, matching size_of.
            charge(2 * kInst);
        }
        ++depth_;
        uint32_t body = parse_alternation(inner, open);
        --depth_;
        // Inside a group, parse_alternation returns only at a ")", so this consumes it.
        ++pos_;  // ')'
        uint32_t id = wrap(capture ? NodeKind::Capture : NodeKind::Group, body);
        ir_.nodes[id].index = index;
        return id;
    }

    // ------------------------------------------------------------ escapes
    char32_t parse_hex(size_t start, size_t digits) {
        uint64_t v = 0;
        if (!eof() && p_[pos_] == '{') {
            size_t open = pos_++;
            size_t n = 0;
            for (;;) {
                if (eof()) fail(start, pos_, "unclosed hexadecimal literal");
                if (p_[pos_] == '}') break;
                size_t at = pos_;
                int h = hex_value(take());
                if (h < 0) fail(at, pos_, "invalid hexadecimal digit");
                if (++n > 8) fail(start, pos_, "hexadecimal literal is not a Unicode scalar value");
                v = v * 16 + uint64_t(h);
            }
            if (n == 0) fail(open, pos_ + 1, "hexadecimal literal empty");
            ++pos_;
        } else {
            for (size_t k = 0; k < digits; ++k) {
                if (eof()) fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
                size_t at = pos_;
                int h = hex_value(take());
                if (h < 0) fail(at, pos_, "invalid hexadecimal digit");
                v = v * 16 + uint64_t(h);
            }
        }
        if (v > unicode::kMaxCodePoint || (v >= 0xD800 && v <= 0xDFFF))
            fail(start, pos_, "hexadecimal literal is not a Unicode scalar value");
        return char32_t(v);
    }

    // The lower-case letter names the class and the upper-case one its complement. With u off the
    // sets are ASCII. Case closure runs before the complement, so under i \W is the complement of
    // the closed \w.
    CharSet perl_class(char32_t c, const Flags& f) {
        char32_t lower = ascii_lower(c);
        CharSet s;
        if (f.u) {
            s = lower == 'd' ? digit_set() : lower == 's' ? space_set() : word_set();
        } else {
            s = lower == 'd'   ? ascii_set({{'0', '9'}})
                : lower == 's' ? ascii_set({{'\t', '\r'}, {' ', ' '}})
                               : ascii_set({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
        }
        if (f.i) close_over_case(s);
        if (c != lower) s = complement(s);
        return s;
    }

    // Accepts \pL (one code point) or \p{...}, where the body may be a name or name=value or
    // name:value. A leading "^" in the body and a "!" before "=" or ":" each toggle negation, on
    // top of \P, so \P{^L} is \p{L}. Case closure is applied before any complement.
    CharSet unicode_class(size_t start, bool negated, const Flags& f) {
        if (eof()) fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
        std::string_view body;
        if (p_[pos_] == '{') {
            size_t close = p_.find('}', pos_);
            if (close == npos) fail(start, p_.size(), "unclosed Unicode class");
            body = p_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
        } else {
            size_t b = pos_;
            take();
            // The one-letter form takes one whole code point, even a non-ASCII one.
            body = p_.substr(b, pos_ - b);
        }
        if (!body.empty() && body[0] == '^') {
            negated = !negated;
            body.remove_prefix(1);
        }
        std::optional<CharSet> s;
        size_t op = body.find_first_of("=:");
        if (op == npos) {
            s = unicode::resolve_property(body);
        } else {
            std::string_view name = body.substr(0, op);
            if (!name.empty() && name.back() == '!') {
                negated = !negated;
                name.remove_suffix(1);
            }
            s = unicode::resolve_property(name, body.substr(op + 1));
        }
        if (!s) fail(start, pos_, "Unicode property not found");
        if (f.i) close_over_case(*s);
        return negated ? complement(*s) : std::move(*s);
    }

    // Starts at the backslash. in_class makes assertions an error, since they cannot be class
    // members. The Atom defaults to Char, so each simple case sets only the code point.
    Atom parse_escape(const Flags& f, bool in_class) {
        size_t start = pos_;
        ++pos_;
        if (eof()) fail(start, pos_, "incomplete escape sequence, reached end of pattern prematurely");
        char32_t c = take();
        Atom a;
        auto assertion = [&](Look l) {
            if (in_class) fail(start, pos_, "unrecognized escape sequence");
            a.kind = Atom::Assert;
            a.look = l;
            return a;
        };
        switch (c) {
            case 't': a.cp = '\t'; return a;
            case 'n': a.cp = '\n'; return a;
            case 'r': a.cp = '\r'; return a;
            case 'f': a.cp = '\f'; return a;
            case 'v': a.cp = '\v'; return a;
            case 'a': a.cp = '\a'; return a;
            case 'x': a.cp = parse_hex(start, 2); return a;
            case 'u': a.cp = parse_hex(start, 4); return a;
            case 'U':
                a.cp = parse_hex(start, 8);
                return a;
                // clang-format off
            case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
                // clang-format on
                a.kind = Atom::Set;
                a.set = perl_class(c, f);
                return a;
            case 'p':
            case 'P':
                a.kind = Atom::Set;
                a.set = unicode_class(start, c == 'P', f);
                return a;
            case 'A': return assertion(Look::StartText);
            case 'z': return assertion(Look::EndText);
            case '<': return assertion(Look::WordStart);
            case '>': return assertion(Look::WordEnd);
            case 'B': return assertion(f.u ? Look::NotWordUnicode : Look::NotWordAscii);
            case 'b': {
                // Only "{" followed by an ASCII letter names a special boundary; otherwise the
                // brace is left for parse_alternation, so "\b{3}" is a counted repetition of \b.
                if (!in_class && pos_ + 1 < p_.size() && p_[pos_] == '{' && is_ascii_alpha(uint8_t(p_[pos_ + 1]))) {
                    size_t close = p_.find('}', pos_);
                    if (close == npos) fail(start, p_.size(), "unclosed word boundary assertion");
                    std::string_view name = p_.substr(pos_ + 1, close - pos_ - 1);
                    pos_ = close + 1;
                    if (name == "start") return assertion(Look::WordStart);
                    if (name == "end") return assertion(Look::WordEnd);
                    if (name == "start-half") return assertion(Look::WordStartHalf);
                    if (name == "end-half") return assertion(Look::WordEndHalf);
                    fail(start, pos_, "unrecognized word boundary assertion");
                }
                return assertion(f.u ? Look::WordUnicode : Look::WordAscii);
            }
            case 'k': fail(start, pos_, "backreferences are not supported");
            default: break;
        }
        // A digit escape is refused as a backreference rather than read as an octal or decimal
        // literal.
        if (c >= '0' && c <= '9') fail(start, pos_, "backreferences are not supported");
        if (c < 0x80 && !is_ascii_alnum(c)) {
            a.cp = c;
            return a;
        }
        fail(start, pos_, "unrecognized escape sequence");
    }

    // ------------------------------------------------------------ classes
    bool at_class_op() const { return at("&&") || at("--") || at("~~"); }

    // One character of a class item; a set when the escape names a class.
    Atom class_char(const Flags& f) {
        if (p_[pos_] == '\\') return parse_escape(f, true);
        Atom a;
        a.cp = take();
        return a;
    }

    // With first set, a "]" before any item is a member, so "[]a]" holds "]" and "a" and "[^]a]"
    // negates them. An operator is only recognized after at least one item, so one that starts an
    // operand is read as literal characters. The loop stops before ")", "]" or an operator, or at
    // the end, and leaves the close or the operator for parse_bracket.
    CharSet parse_operand(const Flags& f, bool first) {
        CharSet acc;
        bool any = false;
        for (;;) {
            skip_space(f);
            if (eof()) break;
            char32_t c = cur();
            if (c == ']' && !(first && !any)) break;
            if (any && at_class_op()) break;
            size_t start = pos_;
            if (c == '[') {
                // Only "[:" with a later ":]" is a POSIX class; otherwise "[" opens a nested
                // bracket class. "[:^alpha:]" is the complement.
                if (at("[:")) {
                    size_t close = p_.find(":]", pos_ + 2);
                    if (close != npos) {
                        std::string_view name = p_.substr(pos_ + 2, close - pos_ - 2);
                        bool neg = !name.empty() && name[0] == '^';
                        if (neg) name.remove_prefix(1);
                        auto s = posix_class(name);
                        if (!s) fail(start, close + 2, "unrecognized POSIX character class");
                        pos_ = close + 2;
                        if (f.i) close_over_case(*s);
                        union_into(acc, neg ? complement(*s) : *s);
                        any = true;
                        continue;
                    }
                }
                union_into(acc, parse_bracket(f));
                any = true;
                continue;
            }
            Atom lo = class_char(f);
            any = true;
            skip_space(f);
            // A "-" forms a range unless it starts a "--" operator, ends the pattern or comes
            // before "]". So "[a-]" holds "a" and "-", the dash being read as a literal on the
            // next turn.
            bool dash = !eof() && p_[pos_] == '-' && !at("--") && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']';
            if (lo.kind == Atom::Set) {
                // A range end cannot be a class escape, so "[\d-z]" fails.
                if (dash) fail(start, pos_ + 1, "invalid character class range");
                union_into(acc, lo.set);
                continue;
            }
            if (dash) {
                ++pos_;
                skip_space(f);
                // The end of the pattern after a dash is reported by parse_bracket as an unclosed
                // class.
                if (eof()) break;
                Atom hi = class_char(f);
                if (hi.kind == Atom::Set) fail(start, pos_, "invalid character class range");
                if (lo.cp > hi.cp) fail(start, pos_, "invalid character class range, the start must be <= the end");
                union_into(acc, CharSet{{lo.cp, hi.cp}});
            } else {
                union_into(acc, CharSet{{lo.cp, lo.cp}});
            }
        }
        // Folds the whole operand, so plain members and ranges close over case too.
        if (f.i) close_over_case(acc);
        return acc;
    }

    // Operators apply left to right: "[a-z&&[^aeiou]--x]" is ((a-z and not vowels) minus x). The
    // leading "^" negates the final result. An empty right operand, as in "[a&&]", is the empty
    // set.
    CharSet parse_bracket(const Flags& f) {
        size_t open = pos_;
        ++pos_;
        if (depth_ + 1 > kNestLimit) fail(open, open + 1, "pattern exceeds the nesting limit of 250");
        ++depth_;
        bool negated = false;
        if (!eof() && p_[pos_] == '^') {
            negated = true;
            ++pos_;
        }
        CharSet acc = parse_operand(f, true);
        for (;;) {
            skip_space(f);
            if (eof()) fail(open, open + 1, "unclosed character class");
            if (p_[pos_] == ']') {
                ++pos_;
                break;
            }
            // parse_operand stopped at "]" or at one of the three two-byte operators, and "]" was
            // handled above, so these two bytes are the operator.
            std::string_view op = p_.substr(pos_, 2);
            pos_ += 2;
            CharSet rhs = parse_operand(f, false);
            acc = op == "&&" ? intersect(acc, rhs) : op == "--" ? subtract(acc, rhs) : sym_diff(acc, rhs);
        }
        --depth_;
        return negated ? complement(acc) : acc;
    }

    // ------------------------------------------------------------ size model
    uint64_t size_of(uint32_t id) const {
        const Node& n = ir_.nodes[id];
        switch (n.kind) {
            case NodeKind::Empty:
            case NodeKind::Look: return kInst;
            case NodeKind::Literal: return kInst * unicode::utf8_len(n.cp);
            case NodeKind::Class: return kInst * (ir_.classes[n.index].size() + 1);
            case NodeKind::Capture: return sat_add(size_of(n.kids[0]), 2 * kInst);
            case NodeKind::Group: return size_of(n.kids[0]);
            case NodeKind::Concat:
            case NodeKind::Alternate: {
                // many never builds an Alternate with fewer than two kids, so the subtraction does
                // not wrap.
                uint64_t s = n.kind == NodeKind::Alternate ? 2 * kInst * (n.kids.size() - 1) : 0;
                for (uint32_t k : n.kids) s = sat_add(s, size_of(k));
                return s;
            }
            case NodeKind::Repeat: {
                uint64_t copies = n.max == kUnbounded ? uint64_t(n.min) + 1 : std::max<uint64_t>(n.max, 1);
                return sat_add(sat_mul(sat_add(size_of(n.kids[0]), kInst), copies), kInst);
            }
        }
        return kInst;
    }
};

}  // namespace

void throw_size_limit() {
    throw_value("Compiled regex exceeds size limit of " + std::to_string(kSizeLimit) + " bytes.");
}

Ir parse(std::string_view pattern) { return Parser(pattern).run(); }

// Clamps the span into the pattern and counts columns in characters, not bytes. A one-line pattern
// is shown indented under the header with carets beneath the span. With several lines, each line
// is numbered and right-aligned, the block is framed by "~" rules as wide as the widest numbered
// line, and the carets follow the line holding the start. A span that crosses a line end is cut at
// that end, and an empty span still gets one caret.
std::string format_parse_error(std::string_view pattern, size_t start, size_t end, std::string_view reason) {
    start = std::min(start, pattern.size());
    end = std::max(start, std::min(end, pattern.size()));
    // Split into lines and find the line and character columns of the span.
    std::vector<std::string_view> lines;
    size_t line_of_start = 0, col_start = 0, col_end = 0;
    size_t line_begin = 0;
    for (size_t i = 0;; ++i) {
        if (i == pattern.size() || pattern[i] == '\n') {
            // A start that falls on a newline belongs to the line that newline ends, since the
            // next line begins one byte later.
            if (start >= line_begin && start <= i) {
                line_of_start = lines.size();
                col_start = unicode::count_chars(pattern.data() + line_begin, start - line_begin);
                size_t e = std::min(end, i);
                col_end = col_start + unicode::count_chars(pattern.data() + start, e - start);
            }
            lines.push_back(pattern.substr(line_begin, i - line_begin));
            if (i == pattern.size()) break;
            line_begin = i + 1;
        }
    }
    size_t carets = std::max<size_t>(1, col_end - col_start);
    std::string out = "regex parse error:\n";
    if (lines.size() == 1) {
        out += "    ";
        out += pattern;
        out += "\n    ";
        out.append(col_start, ' ');
        out.append(carets, '^');
        out += '\n';
    } else {
        size_t width = std::to_string(lines.size()).size();
        std::vector<std::string> shown;
        size_t widest = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            std::string num = std::to_string(k + 1);
            std::string l(width - num.size(), ' ');
            l += num;
            l += ": ";
            l += lines[k];
            widest = std::max(widest, width + 2 + unicode::count_chars(lines[k].data(), lines[k].size()));
            shown.push_back(std::move(l));
        }
        std::string rule = "    " + std::string(std::max<size_t>(widest, 1), '~') + '\n';
        out += rule;
        for (size_t k = 0; k < shown.size(); ++k) {
            out += "    ";
            out += shown[k];
            out += '\n';
            if (k == line_of_start) {
                out += "    ";
                out.append(width + 2 + col_start, ' ');
                out.append(carets, '^');
                out += '\n';
            }
        }
        out += rule;
    }
    out += "error: ";
    out += reason;
    return out;
}

}  // namespace vesk::core::regex
