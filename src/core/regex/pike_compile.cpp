// Builds the Pike VM's program as RE2 builds its own for the same pattern, in
// four stages:
//
// 1. Shapes: the pattern as RE2 reads and rewrites its printed form. Groups
//    without captures dissolve into what encloses them; a class of one
//    character is a literal and literals in a row are one text; an
//    alternation's common beginnings are factored out (ab|ac is a(?:b|c)) and
//    runs of single characters in it become one class; a repetition of a
//    repetition with the same greediness is one (x** is x*, x*+ and x+? are
//    x*); counted repetitions are written out (x{2,4} is xx(?:x(?:x)?)?, x{3,}
//    is xxx+); a repetition of nothing is nothing. A leading \A (with the
//    text after it) and a trailing \z become properties of the program.
// 2. An instruction graph: splits, consuming instructions, captures and
//    assertions, with RE2's loop forms. x+ is the body and a split back to its
//    start; x? a split over the body; x* a split over the body that the body
//    returns to, except when the body can match empty: then x* is (x+)?, whose
//    loop split is not its entry, so an empty iteration can leave the loop
//    (with one split the iteration would find its own entry taken and die).
//    Instructions are numbered in the order RE2 numbers them (children
//    before their parent), since stage 4 visits the list heads in that order.
// 3. Empty instructions left by the rewrites are bypassed.
// 4. Lists: the graph is cut into lists at the instruction after each
//    consuming instruction, capture and assertion (where a thread continues
//    after one), at the start, and at every split target that another list
//    also reaches by a path from outside the list's own region. Each list
//    holds, in priority order, the instructions reachable from its head
//    through splits alone, and a jump to each other list reached that way.
//    At run time a step enters a list only at its head, so every list is
//    taken whole by the first thread that reaches it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/regex/detail/pike.hpp"
#include "core/unicode/unicode.hpp"

namespace vesk::core::regex {

namespace {

constexpr uint32_t kNoShape = UINT32_MAX;
// Budgets of instructions and of flattening steps, in instructions of the
// modelled compiled size (16 bytes each): a program within the size limit
// fits several times, while a pattern whose lists would multiply its
// instructions is refused like one past the size limit.
constexpr uint64_t kMaxInsts = 4 * (kSizeLimit / 16);
constexpr uint64_t kMaxWork = 16 * (kSizeLimit / 16);

// ------------------------------------------------------------------ shapes

struct Shape {
    enum Kind : uint8_t {
        Empty,
        Lit,
        Class,
        Assert,
        Capture,
        Concat,
        Alt,
        Star,
        Plus,
        Quest,
        Count,
        Repeat
    } kind = Empty;
    bool greedy = true;
    Look look = Look::StartText;
    uint32_t index = 0;  // Class: class number; Capture: group number
    // Count (as written): x{min,max}. Repeat (written out): `min` plain
    // copies of the operand, then `max` nested optional copies, each
    // skippable to the end, then `tail` inside the innermost of them.
    uint32_t min = 0, max = 0;
    uint32_t tail = kNoShape;
    std::u32string text;         // Lit
    std::vector<uint32_t> kids;  // the copies of a Repeat share their operand
};

struct Shaped {
    std::vector<Shape> shapes;
    std::vector<CharSet> classes;  // the pattern's, then those made by joining alternatives
    uint32_t root = 0;
    std::string prefix;
    bool anchor_start = false;
    bool anchor_end = false;
};

bool same_set(const CharSet& a, const CharSet& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].lo != b[k].lo || a[k].hi != b[k].hi) return false;
    return true;
}

class Shaper {
  public:
    explicit Shaper(const Ir& ir) : ir_(ir), classes_(ir.classes) {}

    Shaped run() {
        Shaped out;
        uint32_t root = read(ir_.root);
        root = required_prefix(root, out.prefix);
        root = simplify(root).first;
        out.anchor_start = strip_anchor(root, 0, true);
        out.anchor_end = strip_anchor(root, 0, false);
        out.root = root;
        out.shapes = std::move(shapes_);
        out.classes = std::move(classes_);
        return out;
    }

  private:
    const Ir& ir_;
    std::vector<Shape> shapes_;
    std::vector<CharSet> classes_;

    uint32_t make(Shape s) {
        shapes_.push_back(std::move(s));
        return uint32_t(shapes_.size() - 1);
    }
    uint32_t make(Shape::Kind k, bool greedy, uint32_t kid) {
        Shape s;
        s.kind = k;
        s.greedy = greedy;
        s.kids.push_back(kid);
        return make(std::move(s));
    }
    uint32_t make_seq(Shape::Kind k, std::vector<uint32_t> kids) {
        if (kids.empty()) return make(Shape{});
        if (kids.size() == 1) return kids[0];
        Shape s;
        s.kind = k;
        s.kids = std::move(kids);
        return make(std::move(s));
    }
    uint32_t make_lit(std::u32string text) {
        Shape s;
        s.kind = Shape::Lit;
        s.text = std::move(text);
        return make(std::move(s));
    }
    static bool is_repeat_op(Shape::Kind k) { return k == Shape::Star || k == Shape::Plus || k == Shape::Quest; }

    // x*, x+ or x? of an operand that is one of them with the same greediness:
    // the same operator twice is one, two different ones are x*.
    uint32_t repeat_op(Shape::Kind op, uint32_t kid, bool greedy) {
        const Shape& k = shapes_[kid];
        if (is_repeat_op(k.kind) && k.greedy == greedy) {
            if (k.kind == op || k.kind == Shape::Star) return kid;
            return make(Shape::Star, greedy, k.kids[0]);
        }
        return make(op, greedy, kid);
    }

    // The pattern as RE2 reads its printed form. Groups without captures
    // leave no node: a sequence inside one joins the enclosing sequence, an
    // alternation the enclosing alternation. A class of one character is a
    // literal, and literals that follow one another in one sequence are one
    // piece of text (a group holding only text counts as text, but the parts
    // of a group holding more join nothing around them).
    uint32_t read(uint32_t id) {
        const Node& n = ir_.nodes[id];
        Shape s;
        switch (n.kind) {
            case NodeKind::Empty: return make(Shape{});
            case NodeKind::Literal: return make_lit(std::u32string(1, n.cp));
            case NodeKind::Class: {
                const CharSet& set = classes_[n.index];
                if (set.size() == 1 && set[0].lo == set[0].hi) return make_lit(std::u32string(1, set[0].lo));
                s.kind = Shape::Class;
                s.index = n.index;
                return make(std::move(s));
            }
            case NodeKind::Look:
                s.kind = Shape::Assert;
                s.look = n.look;
                return make(std::move(s));
            case NodeKind::Capture:
                s.kind = Shape::Capture;
                s.index = n.index;
                s.kids.push_back(read(n.kids[0]));
                return make(std::move(s));
            case NodeKind::Group: return read(n.kids[0]);
            case NodeKind::Concat: return read_sequence(n);
            case NodeKind::Alternate: {
                std::vector<uint32_t> subs;
                for (uint32_t k : n.kids) {
                    uint32_t r = read(k);
                    if (shapes_[r].kind == Shape::Alt) {
                        const std::vector<uint32_t> inner = shapes_[r].kids;
                        subs.insert(subs.end(), inner.begin(), inner.end());
                    } else {
                        subs.push_back(r);
                    }
                }
                return make_seq(Shape::Alt, factor(std::move(subs)));
            }
            case NodeKind::Repeat: {
                uint32_t kid = read(n.kids[0]);
                if (n.min == 0 && n.max == kUnbounded) return repeat_op(Shape::Star, kid, n.greedy);
                if (n.min == 1 && n.max == kUnbounded) return repeat_op(Shape::Plus, kid, n.greedy);
                if (n.min == 0 && n.max == 1) return repeat_op(Shape::Quest, kid, n.greedy);
                s.kind = Shape::Count;
                s.greedy = n.greedy;
                s.min = n.min;
                s.max = n.max;
                s.kids.push_back(kid);
                return make(std::move(s));
            }
        }
        return make(Shape{});
    }

    uint32_t read_sequence(const Node& n) {
        std::vector<uint32_t> items;
        bool joinable = false;  // the last item is text that the next text joins
        for (uint32_t k : n.kids) {
            const uint32_t r = read(k);
            if (shapes_[r].kind == Shape::Concat) {
                const std::vector<uint32_t> inner = shapes_[r].kids;
                items.insert(items.end(), inner.begin(), inner.end());
                joinable = false;
            } else if (shapes_[r].kind == Shape::Lit && joinable) {
                const uint32_t joined = make_lit(shapes_[items.back()].text + shapes_[r].text);
                items.back() = joined;
            } else {
                items.push_back(r);
                joinable = shapes_[r].kind == Shape::Lit;
            }
        }
        return make_seq(Shape::Concat, std::move(items));
    }

    // ------------------------------------------------ alternation factoring
    // RE2 factors an alternation's common beginnings: first common leading
    // text (ab|ac is a(?:b|c)), then a common leading assertion, class or
    // fixed repetition of one character, then it joins runs of single
    // characters and classes into one class. Each factored list of remainders
    // is factored the same way.

    // The text a sequence begins with.
    const std::u32string* leading_text(uint32_t id) const {
        while (shapes_[id].kind == Shape::Concat) id = shapes_[id].kids[0];
        return shapes_[id].kind == Shape::Lit ? &shapes_[id].text : nullptr;
    }
    uint32_t remove_leading_text(uint32_t id, size_t n) {
        const Shape& s = shapes_[id];
        if (s.kind == Shape::Lit) {
            if (n >= s.text.size()) return make(Shape{});
            return make_lit(s.text.substr(n));
        }
        std::vector<uint32_t> kids = s.kids;  // a sequence
        const uint32_t first = remove_leading_text(kids[0], n);
        if (shapes_[first].kind == Shape::Empty) {
            kids.erase(kids.begin());
            return make_seq(Shape::Concat, std::move(kids));
        }
        kids[0] = first;
        return make_seq(Shape::Concat, std::move(kids));
    }
    // The first piece of a sequence, or the whole of anything else.
    uint32_t leading_piece(uint32_t id) const {
        const Shape& s = shapes_[id];
        if (s.kind == Shape::Empty) return kNoShape;
        if (s.kind == Shape::Concat) return shapes_[s.kids[0]].kind == Shape::Empty ? kNoShape : s.kids[0];
        return id;
    }
    uint32_t remove_leading_piece(uint32_t id) {
        const Shape& s = shapes_[id];
        if (s.kind == Shape::Empty) return id;
        if (s.kind != Shape::Concat) return make(Shape{});
        if (shapes_[s.kids[0]].kind == Shape::Empty) return id;
        std::vector<uint32_t> kids(s.kids.begin() + 1, s.kids.end());
        return make_seq(Shape::Concat, std::move(kids));
    }
    bool factorable_piece(uint32_t id) const {
        const Shape& s = shapes_[id];
        if (s.kind == Shape::Assert || s.kind == Shape::Class) return true;
        if (s.kind != Shape::Count || s.min != s.max) return false;
        const Shape& k = shapes_[s.kids[0]];
        return k.kind == Shape::Class || (k.kind == Shape::Lit && k.text.size() == 1);
    }
    bool equal(uint32_t a, uint32_t b) const {
        if (a == b) return true;
        const Shape& x = shapes_[a];
        const Shape& y = shapes_[b];
        if (x.kind != y.kind) return false;
        switch (x.kind) {
            case Shape::Empty: return true;
            case Shape::Lit: return x.text == y.text;
            case Shape::Class: return same_set(classes_[x.index], classes_[y.index]);
            case Shape::Assert: return x.look == y.look;
            case Shape::Count:
                return x.min == y.min && x.max == y.max && x.greedy == y.greedy && equal(x.kids[0], y.kids[0]);
            default: return false;
        }
    }
    bool single_char(uint32_t id) const {
        const Shape& s = shapes_[id];
        return s.kind == Shape::Class || (s.kind == Shape::Lit && s.text.size() == 1);
    }

    // Replaces subs[start, end) by prefix followed by the alternation of the
    // factored remainders.
    void splice(std::vector<uint32_t>& out, uint32_t prefix, std::vector<uint32_t> rest) {
        const uint32_t alt = make_seq(Shape::Alt, factor(std::move(rest)));
        Shape s;
        s.kind = Shape::Concat;
        s.kids = {prefix, alt};
        out.push_back(make(std::move(s)));
    }

    std::vector<uint32_t> factor(std::vector<uint32_t> subs) {
        // Common leading text, as long as every member of the run shares it.
        std::vector<uint32_t> out;
        for (size_t start = 0; start < subs.size();) {
            const std::u32string* text = leading_text(subs[start]);
            size_t common = text ? text->size() : 0;
            size_t end = start + 1;
            for (; end < subs.size() && common > 0; ++end) {
                const std::u32string* t = leading_text(subs[end]);
                size_t same = 0;
                while (t && same < common && same < t->size() && (*text)[same] == (*t)[same]) ++same;
                if (same == 0) break;
                common = same;
            }
            if (end - start < 2) {
                out.push_back(subs[start++]);
                continue;
            }
            const uint32_t prefix = make_lit(text->substr(0, common));
            std::vector<uint32_t> rest;
            for (size_t k = start; k < end; ++k) rest.push_back(remove_leading_text(subs[k], common));
            splice(out, prefix, std::move(rest));
            start = end;
        }
        subs = std::move(out);
        out.clear();
        // A common leading assertion, class or fixed repetition of one character.
        for (size_t start = 0; start < subs.size();) {
            const uint32_t first = leading_piece(subs[start]);
            size_t end = start + 1;
            if (first != kNoShape && factorable_piece(first))
                while (end < subs.size()) {
                    const uint32_t f = leading_piece(subs[end]);
                    if (f == kNoShape || !equal(first, f)) break;
                    ++end;
                }
            if (end - start < 2) {
                out.push_back(subs[start++]);
                continue;
            }
            std::vector<uint32_t> rest;
            for (size_t k = start; k < end; ++k) rest.push_back(remove_leading_piece(subs[k]));
            splice(out, first, std::move(rest));
            start = end;
        }
        subs = std::move(out);
        out.clear();
        // Runs of single characters and classes become one class.
        for (size_t start = 0; start < subs.size();) {
            size_t end = start + 1;
            if (single_char(subs[start]))
                while (end < subs.size() && single_char(subs[end])) ++end;
            if (end - start < 2) {
                out.push_back(subs[start++]);
                continue;
            }
            CharSet set;
            for (size_t k = start; k < end; ++k) {
                const Shape& c = shapes_[subs[k]];
                if (c.kind == Shape::Class) {
                    set.insert(set.end(), classes_[c.index].begin(), classes_[c.index].end());
                } else {
                    set.push_back({c.text[0], c.text[0]});
                }
            }
            canonicalize(set);
            classes_.push_back(std::move(set));
            Shape c;
            c.kind = Shape::Class;
            c.index = uint32_t(classes_.size() - 1);
            out.push_back(make(std::move(c)));
            start = end;
        }
        return out;
    }

    // A pattern that is \A followed by text and more: the text is matched at
    // byte 0 and the rest is the program.
    uint32_t required_prefix(uint32_t root, std::string& prefix) {
        const Shape& s = shapes_[root];
        if (s.kind != Shape::Concat) return root;
        size_t i = 0;
        while (i < s.kids.size() && shapes_[s.kids[i]].kind == Shape::Assert &&
               shapes_[s.kids[i]].look == Look::StartText)
            ++i;
        if (i == 0 || i >= s.kids.size() || shapes_[s.kids[i]].kind != Shape::Lit) return root;
        for (char32_t c : shapes_[s.kids[i]].text) unicode::append_utf8(c, prefix);
        std::vector<uint32_t> rest(s.kids.begin() + long(i) + 1, s.kids.end());
        return make_seq(Shape::Concat, std::move(rest));
    }

    // Writes out counted repetitions; the flag tells whether anything below
    // changed (an unchanged x** keeps both operators).
    std::pair<uint32_t, bool> simplify(uint32_t id) {
        const Shape::Kind kind = shapes_[id].kind;
        const bool greedy = shapes_[id].greedy;
        switch (kind) {
            case Shape::Empty:
            case Shape::Lit:
            case Shape::Class:
            case Shape::Assert:
            case Shape::Repeat: return {id, false};
            case Shape::Capture:
            case Shape::Concat:
            case Shape::Alt: {
                std::vector<uint32_t> kids = shapes_[id].kids;
                bool changed = false;
                for (uint32_t& k : kids) {
                    auto [nk, ch] = simplify(k);
                    k = nk;
                    changed = changed || ch;
                }
                if (!changed) return {id, false};
                Shape s = shapes_[id];
                s.kids = std::move(kids);
                return {make(std::move(s)), true};
            }
            case Shape::Star:
            case Shape::Plus:
            case Shape::Quest: {
                auto [kid, changed] = simplify(shapes_[id].kids[0]);
                if (shapes_[kid].kind == Shape::Empty) return {kid, true};  // repeating nothing is nothing
                if (!changed) return {id, false};
                if (shapes_[kid].kind == kind && shapes_[kid].greedy == greedy) return {kid, true};
                return {make(kind, greedy, kid), true};
            }
            case Shape::Count: {
                const uint32_t lo = shapes_[id].min, hi = shapes_[id].max;
                const uint32_t kid = simplify(shapes_[id].kids[0]).first;
                if (shapes_[kid].kind == Shape::Empty) return {kid, true};
                return {count(kid, lo, hi, greedy), true};
            }
        }
        return {id, false};
    }

    uint32_t count(uint32_t kid, uint32_t lo, uint32_t hi, bool greedy) {
        if (hi == kUnbounded) {
            if (lo == 0) return repeat_op(Shape::Star, kid, greedy);
            if (lo == 1) return repeat_op(Shape::Plus, kid, greedy);
        } else if (hi == 0) {
            return make(Shape{});
        } else if (lo == 1 && hi == 1) {
            return kid;
        }
        Shape s;
        s.kind = Shape::Repeat;
        s.greedy = greedy;
        s.kids.push_back(kid);
        if (hi == kUnbounded) {
            s.min = lo - 1;
            s.tail = repeat_op(Shape::Plus, kid, greedy);
        } else {
            s.min = lo;
            if (hi > lo) {
                s.max = hi - lo - 1;
                s.tail = repeat_op(Shape::Quest, kid, greedy);
            }
        }
        return make(std::move(s));
    }

    // Replaces a \A that begins the pattern (or a \z that ends it) with
    // nothing, looking a few levels into sequences and captures.
    bool strip_anchor(uint32_t& id, int depth, bool front) {
        if (depth >= 4) return false;
        Shape s = shapes_[id];
        if (s.kind == Shape::Concat && !s.kids.empty()) {
            if (!strip_anchor(front ? s.kids.front() : s.kids.back(), depth + 1, front)) return false;
            id = make(std::move(s));
            return true;
        }
        if (s.kind == Shape::Capture) {
            if (!strip_anchor(s.kids[0], depth + 1, front)) return false;
            id = make(std::move(s));
            return true;
        }
        if (s.kind == Shape::Assert && s.look == (front ? Look::StartText : Look::EndText)) {
            id = make(Shape{});
            return true;
        }
        return false;
    }
};

// ------------------------------------------------------------------ graph

struct GInst {
    enum Op : uint8_t { Fail, Split, Nop, Char, Class, Save, Assert, Match } op = Fail;
    Look look = Look::StartText;
    uint32_t out = 0, out1 = 0;  // Split: preferred, other
    uint32_t arg = 0;
};

// A compiled piece: its first instruction (0, the failing instruction, for a
// piece that never matches), the open exits to connect to what follows
// (instruction << 1 | which exit), and whether it can match empty.
struct Frag {
    uint32_t begin = 0;
    std::vector<uint32_t> holes;
    bool nullable = false;
};

class GraphCompiler {
  public:
    GraphCompiler(const std::vector<Shape>& shapes, const std::vector<CharSet>& classes)
        : shapes_(shapes), classes_(classes) {
        g.emplace_back();
    }

    std::vector<GInst> g;  // g[0] fails

    // The whole pattern followed by the match instruction; returns the start.
    uint32_t program(uint32_t root) {
        Frag f = compile(root);
        const uint32_t m = alloc({GInst::Match});
        return cat(std::move(f), Frag{m, {}, false}).begin;
    }

  private:
    const std::vector<Shape>& shapes_;
    const std::vector<CharSet>& classes_;

    uint32_t alloc(GInst i) {
        if (g.size() >= kMaxInsts) throw_size_limit();
        g.push_back(i);
        return uint32_t(g.size() - 1);
    }
    static uint32_t hole(uint32_t id, bool second) { return id << 1 | uint32_t(second); }
    void patch(const std::vector<uint32_t>& holes, uint32_t target) {
        for (uint32_t h : holes) (h & 1 ? g[h >> 1].out1 : g[h >> 1].out) = target;
    }
    Frag single(GInst i, bool nullable) {
        const uint32_t id = alloc(i);
        return {id, {hole(id, false)}, nullable};
    }
    Frag nop() { return single({GInst::Nop}, true); }

    Frag cat(Frag a, Frag b) {
        if (a.begin == 0 || b.begin == 0) return {};
        // A lone empty instruction in front is skipped.
        const GInst& first = g[a.begin];
        const bool lone_nop =
            first.op == GInst::Nop && first.out == 0 && a.holes.size() == 1 && a.holes[0] == hole(a.begin, false);
        patch(a.holes, b.begin);
        if (lone_nop) return b;
        return {a.begin, std::move(b.holes), a.nullable && b.nullable};
    }
    Frag alt(Frag a, Frag b) {
        if (a.begin == 0) return b;
        if (b.begin == 0) return a;
        const uint32_t id = alloc({GInst::Split, Look::StartText, a.begin, b.begin, 0});
        if (a.holes.size() < b.holes.size()) std::swap(a.holes, b.holes);
        a.holes.insert(a.holes.end(), b.holes.begin(), b.holes.end());
        return {id, std::move(a.holes), a.nullable || b.nullable};
    }
    // A split whose preferred branch is `body` when greedy; returns the exit hole.
    uint32_t loop_split(uint32_t body, bool greedy, uint32_t& id) {
        id = alloc({GInst::Split});
        (greedy ? g[id].out : g[id].out1) = body;
        return hole(id, greedy);
    }
    Frag quest(Frag a, bool greedy) {
        if (a.begin == 0) return nop();
        uint32_t id = 0;
        const uint32_t exit = loop_split(a.begin, greedy, id);
        a.holes.push_back(exit);
        return {id, std::move(a.holes), true};
    }
    Frag plus(Frag a, bool greedy) {
        uint32_t id = 0;
        const uint32_t exit = loop_split(a.begin, greedy, id);
        patch(a.holes, id);
        return {a.begin, {exit}, a.nullable};
    }
    Frag star(Frag a, bool greedy) {
        if (a.nullable) return quest(plus(std::move(a), greedy), greedy);
        uint32_t id = 0;
        const uint32_t exit = loop_split(a.begin, greedy, id);
        patch(a.holes, id);
        return {id, {exit}, true};
    }
    Frag capture(Frag a, uint32_t group) {
        if (a.begin == 0) return {};
        const uint32_t open = alloc({GInst::Save, Look::StartText, a.begin, 0, 2 * group});
        const uint32_t close = alloc({GInst::Save, Look::StartText, 0, 0, 2 * group + 1});
        patch(a.holes, close);
        return {open, {hole(close, false)}, a.nullable};
    }

    Frag compile(uint32_t id) {
        const Shape& s = shapes_[id];
        switch (s.kind) {
            case Shape::Empty: return nop();
            case Shape::Lit: {
                Frag f = single({GInst::Char, Look::StartText, 0, 0, s.text[0]}, false);
                for (size_t k = 1; k < s.text.size(); ++k)
                    f = cat(std::move(f), single({GInst::Char, Look::StartText, 0, 0, s.text[k]}, false));
                return f;
            }
            case Shape::Class:
                if (classes_[s.index].empty()) return {};  // a class of nothing never matches
                return single({GInst::Class, Look::StartText, 0, 0, s.index}, false);
            case Shape::Assert: return single({GInst::Assert, s.look, 0, 0, 0}, true);
            case Shape::Capture: return capture(compile(s.kids[0]), s.index);
            case Shape::Concat:
            case Shape::Alt: {
                // Every operand first, then the splits joining them.
                std::vector<Frag> parts;
                parts.reserve(s.kids.size());
                for (uint32_t k : s.kids) parts.push_back(compile(k));
                Frag f = std::move(parts[0]);
                for (size_t k = 1; k < parts.size(); ++k)
                    f = s.kind == Shape::Concat ? cat(std::move(f), std::move(parts[k]))
                                                : alt(std::move(f), std::move(parts[k]));
                return f;
            }
            case Shape::Star: return star(compile(s.kids[0]), s.greedy);
            case Shape::Plus: return plus(compile(s.kids[0]), s.greedy);
            case Shape::Quest: return quest(compile(s.kids[0]), s.greedy);
            case Shape::Count:  // written out by the shaper
                break;
            case Shape::Repeat: {
                // The copies first, then the splits of the nested options from
                // the innermost out.
                Frag f;
                bool have = false;
                auto append = [&](Frag x) {
                    f = have ? cat(std::move(f), std::move(x)) : std::move(x);
                    have = true;
                };
                for (uint32_t k = 0; k < s.min; ++k) append(compile(s.kids[0]));
                if (s.tail != kNoShape) {
                    std::vector<Frag> options;
                    options.reserve(s.max);
                    for (uint32_t k = 0; k < s.max; ++k) options.push_back(compile(s.kids[0]));
                    Frag inner = compile(s.tail);
                    for (uint32_t k = s.max; k-- > 0;)
                        inner = quest(cat(std::move(options[k]), std::move(inner)), s.greedy);
                    append(std::move(inner));
                }
                return f;
            }
        }
        core::throw_fault("regex: unexpected shape");
    }
};

// Follows empty instructions (bounded: a chain of them cannot be longer than
// the program).
void bypass_nops(std::vector<GInst>& g) {
    auto skip = [&](uint32_t j) {
        for (size_t steps = 0; j != 0 && g[j].op == GInst::Nop; ++steps) {
            VESK_CHECK(steps < g.size(), "regex: a cycle of empty instructions");
            j = g[j].out;
        }
        return j;
    };
    for (GInst& in : g) {
        if (in.op == GInst::Match || in.op == GInst::Fail) continue;
        in.out = skip(in.out);
        if (in.op == GInst::Split) in.out1 = skip(in.out1);
    }
}

// ------------------------------------------------------------------ lists

// A set of instruction indices with constant-time clearing.
class IndexSet {
  public:
    explicit IndexSet(size_t n) : sparse_(n), dense_(n) {}
    bool has(uint32_t i) const { return sparse_[i] < size_ && dense_[sparse_[i]] == i; }
    void insert(uint32_t i) {
        sparse_[i] = size_;
        dense_[size_++] = i;
    }
    void clear() { size_ = 0; }
    const uint32_t* begin() const { return dense_.data(); }
    const uint32_t* end() const { return dense_.data() + size_; }

  private:
    std::vector<uint32_t> sparse_, dense_;
    uint32_t size_ = 0;
};

class Flattener {
  public:
    Flattener(const std::vector<GInst>& g, uint32_t start)
        : g_(g), start_(start), root_of_(g.size(), kNone), reach_(g.size()) {}

    PikeCode run() {
        add_root(0);
        add_root(start_);
        mark_successors();
        // Visit the roots known so far from the highest instruction down (the
        // start is the start of every search and keeps its whole region).
        std::vector<uint32_t> sorted = roots_;
        std::sort(sorted.begin(), sorted.end());
        for (size_t k = sorted.size(); k-- > 1;)
            if (sorted[k] != start_) mark_dominated(sorted[k]);

        PikeCode code;
        std::vector<uint32_t> head(roots_.size());
        for (size_t r = 0; r < roots_.size(); ++r) {
            head[r] = uint32_t(code.insts.size());
            emit_list(roots_[r], code.insts);
            code.insts.back().last = true;
        }
        for (PikeInst& in : code.insts)
            if (in.op != PikeInst::Match && in.op != PikeInst::Fail) in.out = head[in.out];
        code.start = head[root_of_[start_]];
        return code;
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    const std::vector<GInst>& g_;
    uint32_t start_;
    std::vector<uint32_t> root_of_;          // instruction -> list number
    std::vector<uint32_t> roots_;            // list number -> instruction
    std::vector<uint32_t> pred_at_, preds_;  // split predecessors of each instruction, grouped
    IndexSet reach_;
    std::vector<uint32_t> stack_;
    uint64_t work_ = 0;

    void spend(uint64_t n = 1) {
        work_ += n;
        if (work_ > kMaxWork) throw_size_limit();
    }
    bool is_root(uint32_t i) const { return root_of_[i] != kNone; }
    void add_root(uint32_t i) {
        if (is_root(i)) return;
        root_of_[i] = uint32_t(roots_.size());
        roots_.push_back(i);
    }

    // Depth first from `from`, reaching each instruction once: `step(id)`
    // is told of each instruction reached and returns the one to go on with
    // (kNone to stop there), after pushing any other branch onto stack_.
    template <class Step>
    void walk(uint32_t from, Step&& step) {
        reach_.clear();
        stack_.assign(1, from);
        while (!stack_.empty()) {
            uint32_t id = stack_.back();
            stack_.pop_back();
            while (id != kNone && !reach_.has(id)) {
                spend();
                reach_.insert(id);
                id = step(id);
            }
        }
    }

    // Every instruction after a consuming instruction, capture or assertion
    // heads a list; the splits' edges are recorded as predecessors.
    void mark_successors() {
        std::vector<std::pair<uint32_t, uint32_t>> edges;  // (target, split)
        walk(start_, [&](uint32_t id) {
            const GInst& in = g_[id];
            switch (in.op) {
                case GInst::Split:
                    edges.emplace_back(in.out, id);
                    edges.emplace_back(in.out1, id);
                    stack_.push_back(in.out1);
                    return in.out;
                case GInst::Nop: return in.out;
                case GInst::Char:
                case GInst::Class:
                case GInst::Save:
                case GInst::Assert: add_root(in.out); return in.out;
                default: return kNone;
            }
        });
        pred_at_.assign(g_.size() + 1, 0);
        for (const auto& e : edges) ++pred_at_[e.first + 1];
        for (size_t i = 1; i < pred_at_.size(); ++i) pred_at_[i] += pred_at_[i - 1];
        preds_.resize(edges.size());
        std::vector<uint32_t> fill(pred_at_.begin(), pred_at_.end() - 1);
        for (const auto& e : edges) preds_[fill[e.first]++] = e.second;
    }

    // Walks the region of a list head: what it reaches through splits alone,
    // stopping at other heads (which are recorded as reached).
    template <class OnStop>
    void walk_region(uint32_t root, OnStop&& on_stop) {
        walk(root, [&](uint32_t id) {
            if (id != root && is_root(id)) {
                on_stop(id, true);
                return kNone;
            }
            const GInst& in = g_[id];
            if (in.op == GInst::Split) {
                stack_.push_back(in.out1);
                return in.out;
            }
            if (in.op == GInst::Nop) return in.out;
            on_stop(id, false);
            return kNone;
        });
    }

    // A split target in this head's region that is also reached from outside
    // the region becomes a head of its own (instead of a copy in both lists).
    void mark_dominated(uint32_t root) {
        walk_region(root, [](uint32_t, bool) {});
        std::vector<uint32_t> promote;
        for (uint32_t id : reach_) {
            const uint32_t* p = preds_.data() + pred_at_[id];
            const uint32_t* e = preds_.data() + pred_at_[id + 1];
            spend(uint64_t(e - p));
            for (; p != e; ++p)
                if (!reach_.has(*p)) {
                    promote.push_back(id);
                    break;
                }
        }
        for (uint32_t id : promote) add_root(id);
    }

    void emit_list(uint32_t root, std::vector<PikeInst>& out) {
        walk_region(root, [&](uint32_t id, bool other_head) {
            if (out.size() >= kMaxInsts) throw_size_limit();
            PikeInst p;
            if (other_head) {
                p.op = PikeInst::Nop;
                p.out = root_of_[id];
                out.push_back(p);
                return;
            }
            const GInst& in = g_[id];
            switch (in.op) {
                case GInst::Char: p.op = PikeInst::Char; break;
                case GInst::Class: p.op = PikeInst::Class; break;
                case GInst::Save: p.op = PikeInst::Save; break;
                case GInst::Assert: p.op = PikeInst::Assert; break;
                case GInst::Match: p.op = PikeInst::Match; break;
                default: p.op = PikeInst::Fail; break;
            }
            p.look = in.look;
            p.arg = in.arg;
            if (p.op != PikeInst::Match && p.op != PikeInst::Fail) {
                VESK_CHECK(is_root(in.out), "regex: a thread continues at an instruction that heads no list");
                p.out = root_of_[in.out];
            }
            out.push_back(p);
        });
    }
};

}  // namespace

PikeCode compile_pike(const Ir& ir) {
    Shaped shaped = Shaper(ir).run();
    GraphCompiler gc(shaped.shapes, shaped.classes);
    const uint32_t start = gc.program(shaped.root);
    bypass_nops(gc.g);
    PikeCode code = Flattener(gc.g, start).run();
    code.anchor_start = shaped.anchor_start;
    code.anchor_end = shaped.anchor_end;
    code.prefix = std::move(shaped.prefix);
    code.classes = std::move(shaped.classes);
    return code;
}

}  // namespace vesk::core::regex
