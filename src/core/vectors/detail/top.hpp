// Bounded selection of the best candidates in ranking order: higher score
// first, equal scores by lower index, NaN never selected.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::core::vectors::detail {

struct Candidate {
    float score;
    uint32_t index;
};

// Whether x ranks before y. Indices within one selection are distinct, so this
// is a total order and the kept set does not depend on the order of offers.
inline bool ranks_before(const Candidate& x, const Candidate& y) {
    return x.score > y.score || (x.score == y.score && x.index < y.index);
}

// Keeps the best `capacity` candidates offered, in a binary heap whose top is
// the weakest one kept.
class BoundedTop {
  public:
    explicit BoundedTop(size_t capacity) : capacity_(capacity) { heap_.reserve(capacity); }

    size_t size() const { return heap_.size(); }

    void offer(float score, uint32_t index) {
        if (score != score) return;  // NaN
        const Candidate c{score, index};
        if (heap_.size() < capacity_) {
            heap_.push_back(c);
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        } else if (capacity_ > 0 && ranks_before(c, heap_.front())) {
            std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
            heap_.back() = c;
            std::push_heap(heap_.begin(), heap_.end(), ranks_before);
        }
    }

    // offer() behind a quick test: once full, only a score at least as high
    // as the weakest kept one can get in.
    void consider(float score, uint32_t index) {
        if (heap_.size() == capacity_ && !(score >= heap_.front().score)) return;
        offer(score, index);
    }

    // Writes the kept candidates in ranking order; returns how many.
    size_t drain(uint32_t* indices, float* scores) {
        std::sort(heap_.begin(), heap_.end(), ranks_before);
        for (size_t i = 0; i < heap_.size(); ++i) {
            indices[i] = heap_[i].index;
            scores[i] = heap_[i].score;
        }
        const size_t n = heap_.size();
        heap_.clear();
        return n;
    }

  private:
    size_t capacity_;
    std::vector<Candidate> heap_;
};

}  // namespace vesk::core::vectors::detail
