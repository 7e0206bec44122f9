// The one road of search results to Python.
//
// A searcher fills core::SpanPiece values with byte offsets (a piece at a
// time, up to a limit it chooses); the builder converts each piece to
// character offsets in place, with one walk over the text that continues
// from piece to piece, and turns the piece's items into objects. The search
// and the conversion of a piece run with the GIL released, then its objects
// are made with the GIL held, so the working set stays in cache and the
// native side never holds every match of a long text at once.
//
//     VESK_METHOD(find_all, "find_all($self, haystack)", "...",
//                 [](const Matcher& self, Haystack haystack) {
//                     core::Search search(self, haystack.text);
//                     return span_list<core::MatchSpan>(haystack, [&](core::SpanPiece<>& piece) {
//                         return search.next(piece, kPieceItems);
//                     });
//                 });
//
// span_list makes span records (text, start, end, then a tag or the groups)
// that refer to the haystack instead of copying their text; build_list takes
// any maker (dicts, tuples, other records) for the same road.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/record.hpp"
#include "core/base/pool.hpp"
#include "core/text/offsets.hpp"
#include "core/values/values.hpp"

namespace vesk::py {

// Items per piece: few enough that a piece, its conversion and its objects
// stay in cache between the search and the making of the objects.
inline constexpr size_t kPieceItems = 4096;

// A str argument whose results refer back to it: its UTF-8 view and the str
// itself (for a str subclass, an exact copy made once per call), which span
// objects keep alive instead of copying their text.
struct Haystack {
    Text text;
    PyObject* source = nullptr;
    Ref copy;  // owns `source` when it is a copy
};

template <>
struct From<Haystack> {
    static constexpr bool keeps_view = true;
    static Haystack convert(PyObject* o, CallArena&) {
        Haystack h{text_of(o), o, Ref()};
        if (Py_TYPE(o) != &PyUnicode_Type) {
            h.copy = str(h.text.s);
            h.source = h.copy.get();
        }
        return h;
    }
};

// Makes the objects of span record T (core::MatchSpan, core::PatternMatchSpan,
// core::RegexMatchSpan, ...) from the items of a piece: text, start and end
// from the item's first two offsets, then the groups from all of its offsets,
// or the one remaining field from the item's tag.
template <class T>
class SpanObjects {
  public:
    SpanObjects() : type_(type_object_after_import<Lean<T>>()) {}

    template <class Tag>
    Ref operator()(PyObject* source, const core::SpanPiece<Tag>& p, size_t i) const {
        using K = Lean<T>;
        const uint64_t* o = p.item(i);
        if constexpr (record_size<K> == 3) {
            return new_span_object<T>(type_, source, o[0], o[1]);
        } else {
            static_assert(record_size<K> == 4, "a span record has one field after text, start and end");
            using F = native_field_t<K, 3>;
            if constexpr (std::is_same_v<F, core::RegexGroups>) {
                return new_span_object<T>(type_, source, o[0], o[1], GroupsField::of_offsets(o, p.width / 2));
            } else {
                static_assert(!std::is_same_v<Tag, core::NoTag>, "the last field comes from the item's tag");
                return new_span_object<T>(type_, source, o[0], o[1], static_cast<F>(p.tags[i]));
            }
        }
    }

  private:
    PyTypeObject* type_;
};

enum class Gil : uint8_t { Release, Hold };

// What the makers of a list read of an item's offsets: characters (the
// default), or nothing (results without positions, such as plain strings),
// which spares the conversion.
enum class Offsets : uint8_t { Chars, Unread };

// The list of one haystack's results: `next(piece)` (GIL released, unless
// `gil` is Hold) appends the next items' byte offsets to an empty piece and
// returns false when none were left; `make(source, piece, i)` (GIL held)
// makes the object of item i, whose offsets are characters by then.
template <class Tag, class Next, class Make>
Ref build_list(const Haystack& h, Next&& next, Make&& make, Gil gil = Gil::Release, Offsets offsets = Offsets::Chars) {
    core::CharOffsetWalker chars(h.text.s, h.text.ascii());
    core::SpanPiece<Tag> piece;
    Ref list = Ref::steal(PyList_New(0));
    const auto fill = [&] {
        piece.clear();
        if (!next(piece) || piece.empty()) return false;
        if (offsets == Offsets::Chars) piece.to_chars(chars);
        return true;
    };
    while (gil == Gil::Release ? nogil(fill) : fill()) {
        for (size_t i = 0; i < piece.size(); ++i) {
            Ref item = make(h.source, piece, i);
            if (PyList_Append(list.get(), item.get()) < 0) throw ErrSet{};
        }
    }
    return list;
}

// Haystacks per group of a batch: consecutive ones of at most this many
// bytes together, a few thousand items of ordinary text.
inline constexpr size_t kGroupBytes = 32 * 1024;

// The lists of many haystacks, one inner list per haystack in order. The
// haystacks are cut into groups of consecutive ones of at most kGroupBytes
// together, and the pool fills the pieces of later groups while this thread
// makes the objects of earlier ones (core::pool::map_ordered), a window of
// groups at a time, so that the native side holds the items of a few groups
// only. A haystack longer than kGroupBytes is a group of its own, filled and
// made a piece at a time on this thread, as build_list does.
//
// Each group has a State of its own (default-constructed), which `next`
// keeps between calls (a stream, texts it copied) and `make` reads:
// `next(state, k, piece, limit)` (GIL released, on any thread) appends up to
// `limit` more items of haystack k to the piece, the piece's items so far
// belonging to earlier haystacks of the group or to earlier calls for k (an
// empty piece starts a new one); appending fewer than `limit` ends haystack
// k. `make(state, source, piece, i)` (GIL held) makes the objects. Nothing is
// made besides the results.
template <class Tag, class State, class Next, class Make>
Ref build_lists(const std::vector<Haystack>& hs, Next&& next, Make&& make, Offsets offsets = Offsets::Chars) {
    struct Group {
        size_t begin, end;
    };
    struct Filled {
        State state;
        core::SpanPiece<Tag> piece;
        std::vector<size_t> ends;  // haystack begin + j owns the items before ends[j]
    };
    const size_t n = hs.size();
    std::vector<Group> groups;
    for (size_t k = 0; k < n;) {
        size_t end = k + 1, bytes = hs[k].text.size();
        while (end < n && bytes + hs[end].text.size() <= kGroupBytes) bytes += hs[end++].text.size();
        groups.push_back(Group{k, end});
        k = end;
    }
    const auto is_long = [&](const Group& g) { return hs[g.begin].text.size() > kGroupBytes; };
    const auto fill = [&](size_t g) {
        Filled f;
        if (is_long(groups[g])) return f;
        for (size_t k = groups[g].begin; k < groups[g].end; ++k) {
            const size_t first = f.piece.size();
            for (;;) {
                const size_t before = f.piece.size();
                next(f.state, k, f.piece, kPieceItems);
                if (f.piece.size() - before < kPieceItems) break;
            }
            if (offsets == Offsets::Chars && f.piece.size() > first) {
                core::CharOffsetWalker chars(hs[k].text.s, hs[k].text.ascii());
                chars.convert(f.piece.offsets.data() + first * f.piece.width, (f.piece.size() - first) * f.piece.width);
            }
            f.ends.push_back(f.piece.size());
        }
        return f;
    };
    Ref outer = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    const auto consume = [&](size_t g, Filled&& f) {
        const Group& group = groups[g];
        if (is_long(group)) {
            State state;
            const size_t k = group.begin;
            Ref inner = build_list<Tag>(
                hs[k],
                [&](core::SpanPiece<Tag>& piece) {
                    next(state, k, piece, kPieceItems);
                    return !piece.empty();
                },
                [&](PyObject* source, const core::SpanPiece<Tag>& piece, size_t i) {
                    return make(state, source, piece, i);
                },
                Gil::Release, offsets);
            PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(k), inner.release());
            return;
        }
        size_t i = 0;
        for (size_t k = group.begin; k < group.end; ++k) {
            const size_t end = f.ends[k - group.begin];
            Ref inner = Ref::steal(PyList_New(static_cast<Py_ssize_t>(end - i)));
            for (Py_ssize_t j = 0; i < end; ++i, ++j)
                PyList_SetItem(inner.get(), j, make(f.state, hs[k].source, f.piece, i).release());
            PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(k), inner.release());
        }
    };
    const size_t window = 8 * std::max<size_t>(core::pool::workers(), 1);
    for (size_t first = 0; first < groups.size(); first += window) {
        const size_t count = std::min(window, groups.size() - first);
        core::pool::map_ordered(
            count, [&](size_t g) { return fill(first + g); },
            [&](size_t g, Filled&& f) { consume(first + g, std::move(f)); }, [](auto&& work) { nogil(work); });
    }
    return outer;
}

template <class T, class Tag = core::NoTag, class Next>
Ref span_list(const Haystack& h, Next&& next) {
    return build_list<Tag>(h, std::forward<Next>(next), SpanObjects<T>());
}

// The first result alone, or None: `fill(piece)` appends at most one item.
template <class T, class Tag = core::NoTag, class Fill>
Ref span_first(const Haystack& h, Fill&& fill, Gil gil = Gil::Release) {
    core::SpanPiece<Tag> piece;
    auto run = [&] {
        fill(piece);
        core::CharOffsetWalker chars(h.text.s, h.text.ascii());
        piece.to_chars(chars);
    };
    if (gil == Gil::Release) nogil(run);
    else run();
    if (piece.empty()) return Ref::borrow(Py_None);
    return SpanObjects<T>()(h.source, piece, 0);
}

}  // namespace vesk::py
