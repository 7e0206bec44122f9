// A core record with some of its offsets in characters. The core measures a
// text in UTF-8 bytes; Python reads characters. A class over a record that
// came from a text (a line record, an enumerator) holds the record as it is
// and, beside it, the offsets and lengths Python reads, converted once when
// the object is made:
//
//     using LineRecordObject = WithChars<core::layout::LineRecord, 5>;
//     VESK_CLASS_INFO(LineRecordObject, "LineRecord", "segmentation", /*frozen=*/false);
//     b.get<char_at<LineRecordObject, 0>>("start") ...
//
// The pickled state is the record's fields, then the character values in
// order. Texts are shorter than 2^32 bytes (the records' offsets are 32-bit),
// so the character values are 32-bit too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vesk::py {

template <class R, size_t N>
struct WithChars {
    R record;
    std::array<uint32_t, N> chars{};

    // Nothing reads text through the character values, so any decoded
    // combination is safe to hold and hand back: a state is refused only
    // when it does not decode.
    bool validate() const noexcept { return true; }
};

template <class Archive, class R, size_t N>
void fields(Archive& ar, WithChars<R, N>& w) {
    [&]<size_t... I>(std::index_sequence<I...>) { ar(w.record, w.chars[I]...); }(std::make_index_sequence<N>{});
}

// Character value I of an object, as a getter.
template <class W, size_t I>
uint32_t char_at(const W& w) {
    return w.chars[I];
}

}  // namespace vesk::py
