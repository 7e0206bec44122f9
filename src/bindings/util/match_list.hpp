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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/util/bind.hpp"
#include "bindings/util/record.hpp"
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
Ref build_list(const Haystack& h, Next&& next, Make&& make, Gil gil = Gil::Release,
               Offsets offsets = Offsets::Chars) {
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

// The lists of many haystacks, one inner list per haystack in order, on the
// same road: pieces of up to kPieceItems items gathered across up to as many
// haystacks (short texts share a piece), each haystack's offsets converted
// with a walk of its own. `next(k, piece, limit)` (GIL released) appends up
// to `limit` more items of haystack k, the piece's items so far belonging to
// earlier haystacks or to earlier calls for k (an empty piece starts a new
// round); appending fewer than `limit` ends haystack k. `make(source, piece,
// i)` (GIL held) makes the objects. Nothing is made besides the results.
template <class Tag, class Next, class Make>
Ref build_lists(const std::vector<Haystack>& hs, Next&& next, Make&& make, Offsets offsets = Offsets::Chars) {
    struct Run {
        size_t k, end;  // the piece's items before `end` (after the previous run's) are haystack k's
        bool last;      // and they are its last
    };
    const size_t n = hs.size();
    Ref outer = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    core::SpanPiece<Tag> piece;
    std::vector<Run> runs;
    std::optional<core::CharOffsetWalker> chars;  // of the haystack being filled
    Ref inner;                                    // the list of the haystack being made
    size_t k = 0;  // the haystack being filled; the released section advances it
    while (k < n) {
        nogil([&] {
            piece.clear();
            runs.clear();
            while (k < n && piece.size() < kPieceItems && runs.size() < kPieceItems) {
                const size_t before = piece.size(), room = kPieceItems - before;
                next(k, piece, room);
                const size_t got = piece.size() - before;
                if (offsets == Offsets::Chars && got > 0) {
                    if (!chars) chars.emplace(hs[k].text.s, hs[k].text.ascii());
                    chars->convert(piece.offsets.data() + before * piece.width, got * piece.width);
                }
                runs.push_back(Run{k, piece.size(), got < room});
                if (got < room) {
                    chars.reset();
                    ++k;
                }
            }
        });
        size_t i = 0;
        for (const Run& r : runs) {
            PyObject* source = hs[r.k].source;
            if (!inner && r.last) {
                // The whole haystack is in this piece (the common case for
                // short texts): a list of its exact size.
                inner = Ref::steal(PyList_New(static_cast<Py_ssize_t>(r.end - i)));
                for (Py_ssize_t j = 0; i < r.end; ++i, ++j)
                    PyList_SetItem(inner.get(), j, make(source, piece, i).release());
            }
            if (!inner) inner = Ref::steal(PyList_New(0));
            for (; i < r.end; ++i) {
                Ref item = make(source, piece, i);
                if (PyList_Append(inner.get(), item.get()) < 0) throw ErrSet{};
            }
            if (r.last) PyList_SetItem(outer.get(), static_cast<Py_ssize_t>(r.k), inner.release());
        }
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
