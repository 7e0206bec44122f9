// One-pass writer of the FST byte image. Keys arrive in ascending byte order;
// nodes leave the unfinished path as soon as no later key can change them and
// are written at once, children before parents. Equal suffixes are shared
// through a fixed-size registry of recently written nodes, so memory stays
// bounded and the same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fst/detail/format.hpp"

namespace vesk::core::fst {

// What an image holds: keys, or keys with a value each.
enum class FstKind : uint8_t { Set, Map };

class Builder {
  public:
    // A set builder ignores repeated keys; a map builder refuses them.
    explicit Builder(FstKind kind = FstKind::Set);

    // Adds a key (value 0 for a set). A key below the previous one, or equal
    // to it in a map, is refused with "FST error" and nothing of it is kept.
    void insert(std::string_view key, uint64_t value = 0);

    // Completes the image (footer and checksum) and hands its bytes over.
    std::string finish();

    uint64_t key_count() const noexcept { return key_count_; }

  private:
    struct Trans {
        uint8_t input;
        uint64_t output;
        uint64_t target;
        bool operator==(const Trans&) const = default;
    };
    struct PathNode {
        bool final = false;
        uint64_t final_output = 0;
        std::vector<Trans> trans;  // frozen, ascending input
        bool has_pending = false;
        uint8_t pending_input = 0;
        uint64_t pending_output = 0;
    };
    struct Cell {
        bool used = false;
        bool final = false;
        uint64_t final_output = 0;
        std::vector<Trans> trans;
        uint64_t address = 0;
    };

    static constexpr size_t kBuckets = 10000;

    PathNode& push_node();
    void freeze_down_to(size_t p);
    uint64_t compile(const PathNode& n);
    uint64_t write(const PathNode& n);
    void put_packed(uint64_t v, uint8_t size);

    bool is_map_;  // kind == FstKind::Map
    std::string out_;
    std::vector<PathNode> path_;  // reused storage; depth_ nodes are live
    size_t depth_ = 0;
    std::vector<Cell> registry_;             // kBuckets x 2
    std::vector<uint64_t> registry_hashes_;  // the hash of each cell's node, beside it in a small table
    uint64_t last_written_ = kNoAddress;
    uint64_t last_compiled_ = kNoAddress;
    size_t prev_size_ = 0;  // bytes of the previous key
    bool has_prev_ = false;
    uint64_t key_count_ = 0;
    bool finished_ = false;
};

}  // namespace vesk::core::fst
