// Reader of the FST byte image: open, exact lookup and key-ordered streaming
// under an automaton. The image is read in place; every read is checked
// against the node area, so a damaged image can fail an operation with the
// error "FST error" (a ValueError in Python) but never read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.hpp"
#include "core/fst/detail/format.hpp"

namespace vesk::core::fst {

// The one error text of the engine for every refusal of an image or a key.
inline constexpr std::string_view kFstErrorText = "FST error";

[[noreturn]] inline void fst_fail() { throw_value(std::string(kFstErrorText)); }

struct Transition {
    uint8_t input;
    uint64_t output;
    uint64_t target;
};

// The layout of a node in the image.
enum class ImageNodeKind : uint8_t {
    EmptyFinal,     // the final node without transitions, at its fixed address
    OneToPrevious,  // one transition, to the node just below it
    One,            // one transition
    Many,           // any number of transitions
};

// One decoded node. Offsets point into the image; transition i counts in
// ascending input order.
struct ImageNode {
    uint64_t address = 0;
    uint64_t first = 0;  // lowest offset the node occupies
    uint32_t count = 0;  // number of transitions
    bool final = false;
    uint64_t final_output = 0;
    ImageNodeKind kind = ImageNodeKind::EmptyFinal;
    uint8_t tsize = 0, osize = 0;
    Transition single{};  // OneToPrevious and One
    uint64_t inputs_lo = 0, deltas_lo = 0, outputs_lo = 0, index_lo = 0;
    bool has_index = false;
};

class Image {
  public:
    // The open step: at least 36 bytes, version 1 to 3, root address 0 only in
    // a version-3 image of exactly 36 bytes. Nothing else is read. Returns
    // nothing when the bytes are refused.
    static std::optional<Image> open(std::string bytes);

    // Structural check of an image from outside: every node reachable from
    // the root decodes inside the node area, its targets lie below it, its
    // inputs ascend, and the keys it spells number exactly the footer's key
    // count. Linear in the number of reachable nodes.
    bool validate() const;

    uint64_t version() const noexcept { return version_; }
    uint64_t type() const noexcept { return type_; }
    uint64_t root() const noexcept { return root_; }
    uint64_t key_count() const noexcept { return key_count_; }
    std::optional<uint32_t> checksum() const noexcept { return checksum_; }
    const std::string& bytes() const noexcept { return bytes_; }
    size_t size() const noexcept { return bytes_.size(); }

    bool contains(std::string_view key) const;
    // The sum of the outputs on the key's path plus the final output.
    std::optional<uint64_t> get(std::string_view key) const;

    ImageNode node(uint64_t address) const;
    Transition transition(const ImageNode& n, uint32_t i) const;
    // Position of the transition on `b`, or -1.
    int find(const ImageNode& n, uint8_t b) const;

    // Walks the keys accepted by `aut` in ascending byte order and hands each
    // to `sink(std::string_view)`. Iterative: the depth is bounded by the
    // image, not the native stack. More keys than the footer announces means a
    // damaged image and ends the walk with "FST error", so a crafted image
    // cannot make the walk run on without end.
    //
    // Automaton concept: State start(); bool step(const State&, uint8_t, State&)
    // (false: no acceptance is reachable any more); bool is_match(const State&);
    // bool can_match(const State&).
    template <class Aut, class Sink>
    void stream(const Aut& aut, Sink&& sink) const;

  private:
    Image() = default;
    uint64_t read_packed(uint64_t at, uint8_t size) const noexcept;
    // Follows the transition on `b` from the node at `a` (adding its output to
    // `sum` when Outputs); false when there is none.
    template <bool Outputs>
    bool step(uint64_t& a, uint8_t b, uint64_t& sum) const;
    bool is_final(uint64_t a) const;
    uint64_t resolve(uint64_t first, uint64_t delta) const;

    const uint8_t* data() const noexcept { return reinterpret_cast<const uint8_t*>(bytes_.data()); }

    std::string bytes_;
    uint64_t version_ = 0, type_ = 0, root_ = 0, key_count_ = 0;
    uint64_t node_end_ = 0;  // one past the last byte nodes may occupy
    std::optional<uint32_t> checksum_;
};

template <class Aut, class Sink>
void Image::stream(const Aut& aut, Sink&& sink) const {
    using State = typename Aut::State;
    struct Frame {
        ImageNode node;
        uint32_t next;
        State state;
    };
    State s0 = aut.start();
    if (!aut.can_match(s0)) return;
    std::vector<Frame> stack;
    std::string key;
    uint64_t emitted = 0;
    auto emit = [&] {
        if (++emitted > key_count_) fst_fail();
        sink(std::string_view(key));
    };
    stack.push_back(Frame{node(root_), 0, s0});
    if (stack.back().node.final && aut.is_match(s0)) emit();
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.node.count) {
            stack.pop_back();
            if (!key.empty()) key.pop_back();
            continue;
        }
        Transition t = transition(f.node, f.next++);
        State ns;
        if (!aut.step(f.state, t.input, ns)) continue;
        ImageNode child = node(t.target);
        key.push_back(static_cast<char>(t.input));
        bool match = child.final && aut.is_match(ns);
        stack.push_back(Frame{child, 0, ns});
        if (match) emit();
    }
}

}  // namespace vesk::core::fst
