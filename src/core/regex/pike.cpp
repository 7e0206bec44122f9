#include "core/regex/detail/pike.hpp"

#include <algorithm>
#include <cstring>

#include "core/base/base.hpp"

namespace vesk::core::regex {

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;  // no character (before the start or after the end)

class Compiler {
  public:
    Compiler(const Ir& ir, std::vector<PikeInst>& out) : ir_(ir), out_(out) {}

    void emit_node(uint32_t id) {
        const Node& n = ir_.nodes[id];
        switch (n.kind) {
            case NodeKind::Empty:
                return;
            case NodeKind::Literal:
                push({PikeInst::Char, Look::StartText, 0, 0, n.cp});
                return;
            case NodeKind::Class:
                push({PikeInst::Class, Look::StartText, n.index, 0, 0});
                return;
            case NodeKind::Look:
                push({PikeInst::Assert, n.look, 0, 0, 0});
                return;
            case NodeKind::Capture:
                push({PikeInst::Save, Look::StartText, 2 * n.index, 0, 0});
                emit_node(n.kids[0]);
                push({PikeInst::Save, Look::StartText, 2 * n.index + 1, 0, 0});
                return;
            case NodeKind::Group:
                emit_node(n.kids[0]);
                return;
            case NodeKind::Concat:
                for (uint32_t k : n.kids) emit_node(k);
                return;
            case NodeKind::Alternate: {
                std::vector<uint32_t> jumps;
                for (size_t k = 0; k + 1 < n.kids.size(); ++k) {
                    uint32_t split = push({PikeInst::Split, Look::StartText, 0, 0, 0});
                    out_[split].x = here();
                    emit_node(n.kids[k]);
                    jumps.push_back(push({PikeInst::Jmp, Look::StartText, 0, 0, 0}));
                    out_[split].y = here();
                }
                emit_node(n.kids.back());
                for (uint32_t j : jumps) out_[j].x = here();
                return;
            }
            case NodeKind::Repeat:
                emit_repeat(n);
                return;
        }
    }

  private:
    const Ir& ir_;
    std::vector<PikeInst>& out_;

    uint32_t here() const { return uint32_t(out_.size()); }
    uint32_t push(PikeInst i) {
        out_.push_back(i);
        return uint32_t(out_.size() - 1);
    }
    // A split preferring `first` when greedy, the fall-through otherwise.
    void set_split(uint32_t at, uint32_t body, uint32_t exit, bool greedy) {
        out_[at].x = greedy ? body : exit;
        out_[at].y = greedy ? exit : body;
    }

    void emit_repeat(const Node& n) {
        uint32_t child = n.kids[0];
        uint32_t fixed = n.min;
        if (n.max == kUnbounded && n.min > 0) --fixed;  // the last required copy becomes x+
        for (uint32_t k = 0; k < fixed; ++k) emit_node(child);
        if (n.max == kUnbounded) {
            if (n.min > 0) {  // x+: body, then split back
                uint32_t body = here();
                emit_node(child);
                uint32_t split = push({PikeInst::Split, Look::StartText, 0, 0, 0});
                set_split(split, body, here(), n.greedy);
            } else {  // x*: split over body and jump back
                uint32_t split = push({PikeInst::Split, Look::StartText, 0, 0, 0});
                emit_node(child);
                push({PikeInst::Jmp, Look::StartText, split, 0, 0});
                set_split(split, split + 1, here(), n.greedy);
            }
            return;
        }
        // x{min,max}: the optional copies nest, each one skippable to the end.
        std::vector<uint32_t> splits;
        for (uint32_t k = n.min; k < n.max; ++k) {
            splits.push_back(push({PikeInst::Split, Look::StartText, 0, 0, 0}));
            emit_node(child);
        }
        for (uint32_t s : splits) set_split(s, s + 1, here(), n.greedy);
    }
};

inline bool word(char32_t c) { return c != kNone && is_regex_word_char(c); }

bool look_holds(Look l, size_t pos, size_t len, char32_t prev, char32_t next) {
    switch (l) {
        case Look::StartText: return pos == 0;
        case Look::EndText: return pos == len;
        case Look::StartLine: return pos == 0 || prev == '\n';
        case Look::EndLine: return pos == len || next == '\n';
        case Look::StartLineCrlf: return pos == 0 || prev == '\n' || (prev == '\r' && next != '\n');
        case Look::EndLineCrlf: return pos == len || next == '\r' || (next == '\n' && prev != '\r');
        case Look::WordUnicode: return word(prev) != word(next);
        case Look::NotWordUnicode: return word(prev) == word(next);
        case Look::WordAscii: return is_ascii_word_char(prev) != is_ascii_word_char(next);
        case Look::NotWordAscii: return is_ascii_word_char(prev) == is_ascii_word_char(next);
        case Look::WordStart: return !word(prev) && word(next);
        case Look::WordEnd: return word(prev) && !word(next);
        case Look::WordStartHalf: return !word(prev);
        case Look::WordEndHalf: return !word(next);
    }
    return false;
}

}  // namespace

// Per-search working memory: two thread lists (sparse sets over instruction
// indices, with capture slots per listed thread) and the closure stack.
class PikeScratch {
  public:
    struct List {
        std::vector<uint32_t> sparse, dense;
        std::vector<size_t> slots;  // nslots per dense entry, grown on demand
        size_t n = 0;
        void reset(size_t prog) {
            if (sparse.size() < prog) {
                sparse.resize(prog);
                dense.resize(prog);
            }
            n = 0;
        }
        bool has(uint32_t pc) const { return sparse[pc] < n && dense[sparse[pc]] == pc; }
        size_t insert(uint32_t pc) {
            sparse[pc] = uint32_t(n);
            dense[n] = pc;
            return n++;
        }
    };
    struct Frame {
        uint32_t pc;
        uint32_t slot;  // restore frame when slot != UINT32_MAX
        size_t old;
    };
    List a, b;
    std::vector<Frame> stack;
    std::vector<size_t> work;
};

PikeProgram::PikeProgram(const Ir& ir) : ngroups_(ir.group_count) {
    for (const CharSet& s : ir.classes) {
        PikeClass c;
        for (const Range& r : s)
            for (char32_t x = r.lo; x <= std::min<char32_t>(r.hi, 127); ++x) c.ascii[x >> 6] |= uint64_t(1) << (x & 63);
        c.ranges = s;
        classes_.push_back(std::move(c));
    }
    insts_.push_back({PikeInst::Save, Look::StartText, 0, 0, 0});
    Compiler(ir, insts_).emit_node(ir.root);
    insts_.push_back({PikeInst::Save, Look::StartText, 1, 0, 0});
    insts_.push_back({PikeInst::Match, Look::StartText, 0, 0, 0});
}

PikeProgram::~PikeProgram() = default;

std::unique_ptr<PikeScratch> PikeProgram::acquire() const {
    {
        std::lock_guard<std::mutex> g(pool_mu_);
        if (!pool_.empty()) {
            auto s = std::move(pool_.back());
            pool_.pop_back();
            return s;
        }
    }
    return std::make_unique<PikeScratch>();
}

void PikeProgram::release(std::unique_ptr<PikeScratch> s) const {
    std::lock_guard<std::mutex> g(pool_mu_);
    if (pool_.size() < 16) pool_.push_back(std::move(s));
}

bool PikeProgram::search(std::string_view hay, size_t from, bool anchored, size_t* out, size_t nslots,
                         size_t* scanned) const {
    const bool earliest = nslots == 0;
    const size_t ns = std::max<size_t>(nslots, 2);  // slot 0/1 are always tracked
    const size_t len = hay.size();
    const char* s = hay.data();
    std::unique_ptr<PikeScratch> scratch = acquire();
    PikeScratch& sc = *scratch;
    sc.a.reset(insts_.size());
    sc.b.reset(insts_.size());
    sc.work.assign(ns, kNoPos);
    PikeScratch::List* clist = &sc.a;
    PikeScratch::List* nlist = &sc.b;
    bool matched = false;
    std::vector<size_t> result(ns, kNoPos);
    std::vector<size_t>& temp = sc.work;

    char32_t prev = from > 0 ? char_before(hay, from) : kNone;

    // Epsilon closure from pc at position pos, with the captures in `caps`
    // (modified during the walk and restored on the way back).
    auto add = [&](PikeScratch::List& l, uint32_t pc0, size_t pos, size_t* caps, char32_t pv, char32_t nx) {
        sc.stack.clear();
        sc.stack.push_back({pc0, UINT32_MAX, 0});
        while (!sc.stack.empty()) {
            PikeScratch::Frame f = sc.stack.back();
            sc.stack.pop_back();
            if (f.slot != UINT32_MAX) {
                caps[f.slot] = f.old;
                continue;
            }
            uint32_t pc = f.pc;
            for (;;) {
                if (l.has(pc)) break;
                size_t idx = l.insert(pc);
                const PikeInst& in = insts_[pc];
                if (in.op == PikeInst::Jmp) {
                    pc = in.x;
                } else if (in.op == PikeInst::Split) {
                    sc.stack.push_back({in.y, UINT32_MAX, 0});
                    pc = in.x;
                } else if (in.op == PikeInst::Save) {
                    if (in.x < ns) {
                        sc.stack.push_back({0, in.x, caps[in.x]});
                        caps[in.x] = pos;
                    }
                    ++pc;
                } else if (in.op == PikeInst::Assert) {
                    if (!look_holds(in.look, pos, len, pv, nx)) break;
                    ++pc;
                } else if (in.op == PikeInst::Fail) {
                    break;
                } else {  // Char, Class, Match: a thread waits here
                    if (l.slots.size() < (idx + 1) * ns) l.slots.resize(std::max((idx + 1) * ns, l.slots.size() * 2));
                    std::memcpy(&l.slots[idx * ns], caps, ns * sizeof(size_t));
                    break;
                }
            }
        }
    };

    size_t pos = from;
    size_t stop = from;
    for (;;) {
        char32_t next = kNone;
        size_t after = pos;
        if (pos < len) next = unicode::decode_next(s, len, after);
        if (!matched && (!anchored || pos == from)) {
            std::fill(temp.begin(), temp.end(), kNoPos);
            add(*clist, 0, pos, temp.data(), prev, next);
        }
        if (clist->n == 0) {
            if (matched || anchored || pos >= len) break;
            prev = next;
            pos = after;
            continue;
        }
        stop = pos;
        nlist->n = 0;
        char32_t after_next = kNone;
        bool after_known = false;
        for (size_t i = 0; i < clist->n; ++i) {
            uint32_t pc = clist->dense[i];
            const PikeInst& in = insts_[pc];
            bool ok;
            if (in.op == PikeInst::Char) {
                ok = next == in.cp;
            } else if (in.op == PikeInst::Class) {
                ok = next != kNone && classes_[in.x].matches(next);
            } else if (in.op == PikeInst::Match) {
                matched = true;
                std::memcpy(result.data(), &clist->slots[i * ns], ns * sizeof(size_t));
                if (earliest) goto done;
                break;  // lower-priority threads are cut off
            } else {
                continue;
            }
            if (!ok) continue;
            if (!after_known) {
                size_t q = after;
                after_next = after < len ? unicode::decode_next(s, len, q) : kNone;
                after_known = true;
            }
            std::memcpy(temp.data(), &clist->slots[i * ns], ns * sizeof(size_t));
            add(*nlist, pc + 1, after, temp.data(), next, after_next);
        }
        std::swap(clist, nlist);
        if (pos >= len) break;
        if (clist->n == 0 && (matched || anchored)) break;
        prev = next;
        pos = after;
    }
done:
    if (scanned) *scanned = stop;
    release(std::move(scratch));
    if (!matched) return false;
    if (nslots) std::copy(result.begin(), result.begin() + long(nslots), out);
    return true;
}

}  // namespace vesk::core::regex
