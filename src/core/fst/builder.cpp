/*
 * Writes the FST image in one pass. insert compares each key with the previous one held on the
 * path and refuses it when out of order; in a map it moves output toward the new key.
 * freeze_down_to then compiles, deepest first, the nodes the new key no longer shares, feeding
 * each address to its parent as a transition target. compile returns an equal node's address from
 * a small registry or has write append the node, and finish closes the path and adds the footer.
 */
#include "core/base/errors.hpp"
#include "core/base/hash_tables.hpp"
#include "core/fst/detail/builder.hpp"
#include "core/fst/detail/crc32c.hpp"
#include "core/fst/detail/image.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::core::fst {
namespace {}  // namespace

// The header is the version and then type 0, eight little-endian bytes each; depth 1 leaves only
// the root on the path.
Builder::Builder(FstKind kind)
    : is_map_(kind == FstKind::Map), registry_(2 * kBuckets), registry_hashes_(2 * kBuckets, 0) {
    out_.reserve(10240);
    path_.reserve(64);
    put_packed(kBuilderVersion, 8);
    put_packed(0, 8);  // type
    path_.emplace_back();
    depth_ = 1;
}

void Builder::put_packed(uint64_t v, uint8_t size) {
    for (uint8_t i = 0; i < size; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Slots are reused across keys, so every field an earlier key left is reset.
Builder::PathNode& Builder::push_node() {
    if (depth_ == path_.size()) path_.emplace_back();
    PathNode& n = path_[depth_++];
    n.final = false;
    n.final_output = 0;
    n.trans.clear();
    n.has_pending = false;
    n.pending_input = 0;
    n.pending_output = 0;
    return n;
}

void Builder::insert(std::string_view key, uint64_t value) {
    if (finished_) fst_fail();
    // The unfinished path spells the previous key, a pending transition on
    // each of its bytes: the bytes it shares with this key are found there,
    // and the first byte that differs gives the order.
    size_t p = 0;
    while (p < key.size() && path_[p].has_pending && path_[p].pending_input == static_cast<uint8_t>(key[p])) ++p;
    // p is the length of the prefix shared with the previous key. With previous key "ab", the key
    // "abc" gives p = 2 and is accepted as longer, while "aa" gives p = 1 and is refused since 'a'
    // < 'b'. Each refusal happens before any state changes.
    if (has_prev_) {
        if (p == key.size()) {
            // This key is the previous one, or a prefix of it.
            if (p < prev_size_ || is_map_) fst_fail();
            return;
        }
        if (p < prev_size_ && static_cast<uint8_t>(key[p]) < path_[p].pending_input) fst_fail();
    }
    prev_size_ = key.size();
    has_prev_ = true;
    // Only the first key can be empty: a later empty key has p = 0 = size and was refused or
    // ignored above.
    if (key.empty()) {
        key_count_ = 1;
        path_[0].final = true;
        path_[0].final_output = value;
        return;
    }

    // In a map, keep on each shared transition only what this key can carry
    // and push the rest down.
    uint64_t v = value;
    if (is_map_) {
        for (size_t i = 0; i < p; ++i) {
            const uint64_t o = path_[i].pending_output;
            const uint64_t c = std::min(v, o);
            path_[i].pending_output = c;
            if (o > c) {
                // Example: with "ab" stored as 5, the 5 sits on 'a'. Inserting "ac" as 3 keeps 3
                // on 'a', adds the remaining 2 to the pending 'b' below it and leaves 0 for 'c',
                // so both sums still hold.
                const uint64_t rest = o - c;
                PathNode& next = path_[i + 1];
                if (next.final) next.final_output += rest;
                for (Trans& t : next.trans) t.output += rest;
                if (next.has_pending) next.pending_output += rest;
            }
            v -= c;
        }
    }
    ++key_count_;
    // Nodes past p belong only to the previous key and can no longer change, so they are compiled
    // now.
    freeze_down_to(p);

    PathNode& at = path_[p];
    at.has_pending = true;
    at.pending_input = static_cast<uint8_t>(key[p]);
    at.pending_output = v;
    // The rest of the value rides on the first new transition; deeper ones carry 0.
    for (size_t j = p + 1; j < key.size(); ++j) {
        PathNode& n = push_node();
        n.has_pending = true;
        n.pending_input = static_cast<uint8_t>(key[j]);
    }
    push_node().final = true;
}

// Each compiled address reaches the parent's pending transition through last_compiled_. Node p
// stays on the path with its transition frozen, and ascending keys keep its list ascending.
void Builder::freeze_down_to(size_t p) {
    while (depth_ > p + 1) {
        PathNode& n = path_[depth_ - 1];
        if (n.has_pending) {
            n.trans.push_back(Trans{n.pending_input, n.pending_output, last_compiled_});
            n.has_pending = false;
        }
        last_compiled_ = compile(n);
        --depth_;
    }
    PathNode& n = path_[p];
    if (n.has_pending) {
        n.trans.push_back(Trans{n.pending_input, n.pending_output, last_compiled_});
        n.has_pending = false;
    }
}

uint64_t Builder::compile(const PathNode& n) {
    // A final node without transitions or output is address 0 and is never written.
    if (n.final && n.trans.empty() && n.final_output == 0) return kEmptyFinalAddress;

    StableWordsHash hash;
    hash.add(n.final ? 1 : 0);
    hash.add(n.final_output);
    for (const Trans& t : n.trans) {
        hash.add(t.input);
        hash.add(t.output);
        hash.add(t.target);
    }
    const uint64_t h = hash.value();
    const size_t b = static_cast<size_t>(h % kBuckets);
    Cell& c0 = registry_[2 * b];
    Cell& c1 = registry_[2 * b + 1];
    uint64_t* hashes = &registry_hashes_[2 * b];
    // Equal nodes have equal hashes: a cell whose hash differs is not read.
    auto same = [&](const Cell& c, uint64_t hash) {
        return hash == h && c.used && c.final == n.final && c.final_output == n.final_output && c.trans == n.trans;
    };
    if (same(c0, hashes[0])) return c0.address;
    // A hit in the second cell moves it to the front, so each bucket keeps its most recently used
    // node first.
    if (same(c1, hashes[1])) {
        std::swap(c0, c1);
        std::swap(hashes[0], hashes[1]);
        return c0.address;
    }
    const uint64_t addr = write(n);
    std::swap(c0, c1);  // the old first cell moves to second place, the old second is dropped
    hashes[1] = hashes[0];
    hashes[0] = h;
    c0.used = true;
    c0.final = n.final;
    c0.final_output = n.final_output;
    c0.trans.assign(n.trans.begin(), n.trans.end());
    c0.address = addr;
    return addr;
}

uint64_t Builder::write(const PathNode& n) {
    const uint64_t first = out_.size();
    // Targets are stored as the distance back from this node's first byte; the empty final node
    // stays 0.
    auto delta_of = [&](uint64_t target) { return target == kEmptyFinalAddress ? 0 : first - target; };

    if (!n.final && n.trans.size() == 1) {
        const Trans& t = n.trans[0];
        const uint8_t idx = kCommon.index_of[t.input];
        // A target written just before, with no output, needs no delta: only the state byte, plus
        // the input byte when it has no common index.
        if (t.target == last_written_ && t.output == 0) {
            if (!idx) out_.push_back(static_cast<char>(t.input));
            out_.push_back(static_cast<char>(kStateOnePrev | idx));
        } else {
            const uint64_t delta = delta_of(t.target);
            const uint8_t tsize = pack_size(delta);
            const uint8_t osize = t.output ? pack_size(t.output) : 0;
            if (osize) put_packed(t.output, osize);
            put_packed(delta, tsize);
            out_.push_back(static_cast<char>((tsize << 4) | osize));
            if (!idx) out_.push_back(static_cast<char>(t.input));
            out_.push_back(static_cast<char>(kStateOne | idx));
        }
    } else {
        const size_t cnt = n.trans.size();
        VESK_CHECK(cnt <= 256, "FST node with more than 256 transitions");
        bool carries = n.final_output != 0;
        uint8_t osize = pack_size(n.final_output);
        uint8_t tsize = 0;
        for (const Trans& t : n.trans) {
            carries = carries || t.output != 0;
            osize = std::max(osize, pack_size(t.output));
            tsize = std::max(tsize, pack_size(delta_of(t.target)));
        }
        // pack_size(0) is 1, so a node whose outputs are all zero would still store them; clearing
        // osize stores none.
        if (!carries) osize = 0;
        if (n.final && osize) put_packed(n.final_output, osize);
        if (osize)
            for (size_t i = cnt; i-- > 0;) put_packed(n.trans[i].output, osize);
        for (size_t i = cnt; i-- > 0;) put_packed(delta_of(n.trans[i].target), tsize);
        for (size_t i = cnt; i-- > 0;) out_.push_back(static_cast<char>(n.trans[i].input));
        if (cnt > kIndexThreshold) {
            char index[256];
            std::fill(std::begin(index), std::end(index), static_cast<char>(0xFF));
            for (size_t i = 0; i < cnt; ++i) index[n.trans[i].input] = static_cast<char>(i);
            out_.append(index, 256);
        }
        out_.push_back(static_cast<char>((tsize << 4) | osize));
        // Counts 1 to 63 fit in the state byte's low six bits. Other counts get their own byte,
        // with 256 written as 1, which cannot clash with a real 1.
        const bool in_state = cnt >= 1 && cnt <= 63;
        if (!in_state) out_.push_back(static_cast<char>(cnt == 256 ? 1 : cnt));
        out_.push_back(static_cast<char>((n.final ? kStateFinalBit : 0) | (in_state ? cnt : 0)));
    }
    // The state byte's offset is the address, and it is kept so the next node can use the
    // one-to-previous form.
    last_written_ = out_.size() - 1;
    return last_written_;
}

// Freezes the whole path and compiles the root. It then appends the key count and root address,
// eight bytes each, and the masked CRC of every byte before it. A second call is refused.
std::string Builder::finish() {
    if (finished_) fst_fail();
    freeze_down_to(0);
    const uint64_t root = compile(path_[0]);
    put_packed(key_count_, 8);
    put_packed(root, 8);
    put_packed(mask_crc(crc32c(out_.data(), out_.size())), 4);
    finished_ = true;
    return std::move(out_);
}

}  // namespace vesk::core::fst
