#include "core/regex/detail/pike.hpp"
#include "core/text/utf8.hpp"
#include "core/text/words.hpp"
#include "core/unicode/unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::regex {

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;  // no character (before the start or after the end)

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

PikeProgram::PikeProgram(const Ir& ir) : code_(compile_pike(ir)) {
    for (const CharSet& s : code_.classes) {
        PikeClass c;
        for (const Range& r : s)
            for (char32_t x = r.lo; x <= std::min<char32_t>(r.hi, 127); ++x) c.ascii[x >> 6] |= uint64_t(1) << (x & 63);
        c.ranges = s;
        classes_.push_back(std::move(c));
    }
}

PikeProgram::~PikeProgram() {
    for (auto& slot : spare_) delete slot.load();
}

std::unique_ptr<PikeScratch> PikeProgram::acquire() const {
    for (auto& slot : spare_)
        if (slot.load(std::memory_order_relaxed))
            if (PikeScratch* s = slot.exchange(nullptr, std::memory_order_acquire))
                return std::unique_ptr<PikeScratch>(s);
    return std::make_unique<PikeScratch>();
}

void PikeProgram::release(std::unique_ptr<PikeScratch> s) const {
    for (auto& slot : spare_) {
        PikeScratch* empty = nullptr;
        if (!slot.load(std::memory_order_relaxed) &&
            slot.compare_exchange_strong(empty, s.get(), std::memory_order_release, std::memory_order_relaxed)) {
            s.release();
            return;
        }
    }
}

bool PikeProgram::search(std::string_view hay, size_t from, PikeStart start, size_t* out, size_t nslots,
                         size_t* scanned) const {
    bool anchored = start == PikeStart::AtFrom;
    if (scanned) *scanned = from;
    // A pattern that begins with \A and literal text: the text at byte 0,
    // then the program right after it.
    size_t match_start = kNoPos;
    if (!code_.prefix.empty()) {
        if (from > 0 || hay.substr(0, code_.prefix.size()) != code_.prefix) return false;
        match_start = 0;
        from = code_.prefix.size();
        anchored = true;
    }
    // A pattern that begins with \A matches at byte 0 only.
    if (code_.anchor_start && from > 0) return false;
    const bool earliest = nslots == 0;
    const size_t ns = std::max<size_t>(nslots, 2);  // slot 0/1 are always tracked
    const size_t len = hay.size();
    const char* s = hay.data();
    const PikeInst* insts = code_.insts.data();
    // No thread starts after the first position: anchored here, or by \A.
    const bool one_start = anchored || code_.anchor_start;
    std::unique_ptr<PikeScratch> scratch = acquire();
    PikeScratch& sc = *scratch;
    sc.a.reset(code_.insts.size());
    sc.b.reset(code_.insts.size());
    sc.work.assign(ns, kNoPos);
    PikeScratch::List* clist = &sc.a;
    PikeScratch::List* nlist = &sc.b;
    bool matched = false;
    std::vector<size_t> result(ns, kNoPos);
    std::vector<size_t>& temp = sc.work;

    char32_t prev = from > 0 ? char_before(hay, from) : kNone;

    // Adds the list headed by `head` and everything it leads to without
    // consuming, depth first in priority order, with the captures in `caps`
    // (changed during the walk and restored on the way back). An instruction
    // already in the step's list was taken by a thread of higher priority.
    auto add = [&](PikeScratch::List& l, uint32_t head, size_t pos, size_t* caps, char32_t pv, char32_t nx) {
        sc.stack.clear();
        sc.stack.push_back({head, UINT32_MAX, 0});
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
                const size_t idx = l.insert(pc);
                const PikeInst& in = insts[pc];
                if (in.op == PikeInst::Nop) {
                    if (!in.last) sc.stack.push_back({pc + 1, UINT32_MAX, 0});
                    pc = in.out;
                } else if (in.op == PikeInst::Save) {
                    if (!in.last) sc.stack.push_back({pc + 1, UINT32_MAX, 0});
                    if (in.arg < ns) {
                        sc.stack.push_back({0, in.arg, caps[in.arg]});
                        caps[in.arg] = pos;
                    }
                    pc = in.out;
                } else if (in.op == PikeInst::Assert) {
                    if (!in.last) sc.stack.push_back({pc + 1, UINT32_MAX, 0});
                    if (!look_holds(in.look, pos, len, pv, nx)) break;
                    pc = in.out;
                } else {  // Char, Class, Match: a thread waits here; Fail: nothing
                    if (in.op != PikeInst::Fail) {
                        if (l.slots.size() < (idx + 1) * ns)
                            l.slots.resize(std::max((idx + 1) * ns, l.slots.size() * 2));
                        std::memcpy(&l.slots[idx * ns], caps, ns * sizeof(size_t));
                    }
                    if (in.last) break;
                    ++pc;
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
        if (!matched && (!one_start || pos == from)) {
            std::fill(temp.begin(), temp.end(), kNoPos);
            temp[0] = match_start == kNoPos ? pos : match_start;
            add(*clist, code_.start, pos, temp.data(), prev, next);
        }
        if (clist->n == 0) {
            if (matched || one_start || pos >= len) break;
            prev = next;
            pos = after;
            continue;
        }
        stop = pos;
        nlist->n = 0;
        char32_t after_next = kNone;
        bool after_known = false;
        for (size_t i = 0; i < clist->n; ++i) {
            const PikeInst& in = insts[clist->dense[i]];
            bool ok;
            if (in.op == PikeInst::Char) {
                ok = next == in.arg;
            } else if (in.op == PikeInst::Class) {
                ok = next != kNone && classes_[in.arg].matches(next);
            } else if (in.op == PikeInst::Match) {
                // A pattern that ends with \z counts matches at the end only;
                // one elsewhere neither counts nor cuts the threads after it.
                if (code_.anchor_end && pos != len) continue;
                matched = true;
                std::memcpy(result.data(), &clist->slots[i * ns], ns * sizeof(size_t));
                result[1] = pos;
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
            add(*nlist, in.out, after, temp.data(), next, after_next);
        }
        std::swap(clist, nlist);
        if (pos >= len) break;
        if (clist->n == 0 && (matched || one_start)) break;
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
