// FstSet and FstMap of submodule `matching`.
#include "bindings/matching/fst.hpp"
#include "bindings/util/extract.hpp"
#include "bindings/util/persist.hpp"
#include "bindings/util/values.hpp"
#include "core/fst/fst.hpp"
#include "core/persist/container.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::py {

// The state of FstSet.__setstate__: bytes, a bytearray (copied under the GIL,
// since it can change), or any other non-str sequence of integers 0..255.
struct ImageState {
    // An owned copy of the image bytes, so the state no longer depends on the Python object it was
    // read from.
    std::string data;
};

// This specialization lets bound methods take ImageState as a parameter. The conversion picks its
// path by the Python type of the object.
template <>
struct From<ImageState> {
    static ImageState convert(PyObject* o, CallArena& a) {
        // The bytes are copied out of the From<Bytes> result into an owned string.
        if (PyBytes_Check(o)) return ImageState{std::string(From<Bytes>::convert(o, a).s)};
        if (PyByteArray_Check(o)) {
            const char* p = PyByteArray_AsString(o);
            // A null pointer means the bytearray could not be read; throwing ErrSet carries that
            // failure out instead of reading through null.
            if (!p) throw ErrSet{};
            // The pointer and size are taken back to back and copied at once, so a later change to
            // the bytearray does not reach the image.
            return ImageState{std::string(p, static_cast<size_t>(PyByteArray_Size(o)))};
        }
        // Any other object goes through the integer-sequence conversion; for example [0, 255]
        // becomes the two-byte string "\x00\xff".
        std::vector<uint8_t> v = From<std::vector<uint8_t>>::convert(o, a);
        return ImageState{std::string(v.begin(), v.end())};
    }
};

}  // namespace vesk::py

namespace vesk::bind {
using namespace vesk::py;
namespace fst = vesk::core::fst;

// ------------------------------------------------------------------ FstSet

VESK_CTOR(fst_set_new, "FstSet(keys)",
          "Compact, immutable string set backed by a Finite State Transducer.\n\n"
          "Keys are sorted by their UTF-8 bytes and repeats are dropped. Supports exact\n"
          "membership, prefix search and Levenshtein fuzzy search; pickles as its raw\n"
          "image and saves and loads raw image files.",
          [](std::vector<std::string_view> keys) { return nogil([&] { return fst::FstSet{fst::build_set(keys)}; }); });

// Exact lookup on the key's UTF-8 bytes, the same bytes the set was sorted by. It runs with the
// GIL held.
VESK_METHOD(fst_set_contains, "contains($self, key)", "True when the key is in the set.",
            [](const fst::FstSet& self, Utf8 key) { return self.image.contains(key.s); });

VESK_METHOD(fst_set_fuzzy_search, "fuzzy_search($self, query, max_distance)",
            "Keys within Levenshtein distance max_distance of query, counted in characters.\n\n"
            "Returns PyFstSearchResult(key, distance) values ordered by distance, then by key.",
            [](const fst::FstSet& self, Text query, uint32_t max_distance) {
                // Example: with keys bat, cart, cat and dog, query "cat" with max_distance 1 gives
                // cat (0), then bat (1) and cart (1), ordered by key among equal distances.
                return nogil([&] { return fst::fuzzy_search(self.image, query, max_distance); });
            });

// Runs with the GIL held. Example: keys cart, cat and dog with prefix "ca" give [cart, cat].
VESK_METHOD(fst_set_prefix_search, "prefix_search($self, prefix)",
            "Every key that starts with prefix, in ascending byte order.",
            [](const fst::FstSet& self, Text prefix) { return fst::prefix_search(self.image, prefix); });

VESK_METHOD(fst_set_save, "save($self, path)", "Write the raw FST image to path.",
            [](const fst::FstSet& self, std::string path) {
                // path is already an owned std::string, so the write inside nogil touches no
                // Python object.
                nogil([&] { fst::save_image(path, self.image.bytes()); });
            });

// The environment is consulted on each call, so the load cap can differ between calls.
VESK_STATIC(fst_set_load, "load(path)", "Load a set from a raw FST image file.", [](std::string path) {
    const uint64_t cap = core::persist::max_load_bytes_from_env();  // read with the GIL held
    // The file is read and opened inside nogil, and only the finished FstSet is handed back.
    return nogil([&] { return fst::FstSet{fst::load_set_file(path, cap)}; });
});

// Pickling pairs this with __getnewargs__ and __setstate__: the raw image is the whole state.
VESK_METHOD(fst_set_getstate, "__getstate__($self)", "The raw FST image as bytes.",
            [](const fst::FstSet& self) { return BytesOut{self.image.bytes()}; });

// The owned buffer is moved into fst_set_from_bytes, and the result replaces the current image in
// place.
VESK_METHOD(fst_set_setstate, "__setstate__($self, state)", "Replace the set with a raw FST image.",
            [](fst::FstSet& self, ImageState state) { self.image = fst::fst_set_from_bytes(std::move(state.data)); });

// Unpickling first builds an empty set from these arguments, then __setstate__ swaps in the
// pickled image.
VESK_METHOD(fst_set_getnewargs, "__getnewargs__($self)", "Constructor arguments for unpickling: an empty key list.",
            [](const fst::FstSet&) { return std::tuple<std::vector<std::string>>{}; });

// ------------------------------------------------------------------ FstMap

VESK_CTOR(fst_map_new, "FstMap(entries)",
          "Compact, immutable string-to-integer map backed by a Finite State Transducer.\n\n"
          "entries is a sequence of (str, int) pairs; the first pair given for a key wins.\n"
          "Pickles through its constructor arguments.",
          [](Entries entries) {
              return nogil([&] {
                  // The image must be built before entries is moved into the FstMap below; moving
                  // first would leave build_map an empty vector.
                  fst::Image img = fst::build_map(entries);
                  return fst::FstMap{std::move(img), std::move(entries)};
              });
          });

// Example: with entries [("a", 1), ("a", 2)], get("a") gives 1, because the first pair for a key
// wins.
VESK_METHOD(fst_map_get, "get($self, key)", "The value stored for key, or None.",
            [](const fst::FstMap& self, Utf8 key) { return self.image.get(key.s); });

// Same lookup as the `in` operator registered below.
VESK_METHOD(fst_map_contains_key, "contains_key($self, key)", "True when the key is in the map.",
            [](const fst::FstMap& self, Utf8 key) { return self.image.contains(key.s); });

// Rebuilding from these same entries reproduces every value, because the first-wins rule is
// applied again.
VESK_METHOD(fst_map_getnewargs, "__getnewargs__($self)",
            "Constructor arguments for unpickling: the entries as given, repeats included.",
            [](const fst::FstMap& m) { return std::make_tuple(m.entries); });

// The image is moved into the new FstSet, so the caller's image is left moved-from.
py::Ref create_fst_set_object(core::fst::Image image) { return wrap(fst::FstSet{std::move(image)}); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::fst::FstSet, b) {
    using namespace vesk::bind;
    using vesk::core::fst::FstSet;
    // __len__ reports the image's key count after repeats are dropped: FstSet(["b", "a", "a"]) has
    // length 2.
    b.ctor<fst_set_new>()
        .method<fst_set_contains>()
        .method<fst_set_fuzzy_search>()
        .method<fst_set_prefix_search>()
        .method<fst_set_save>()
        .static_method<fst_set_load>()
        .method<fst_set_getstate>()
        .method<fst_set_setstate>()
        .method<fst_set_getnewargs>()
        .len<[](const FstSet& s) { return s.image.key_count(); }>()
        .contains<[](const FstSet& s, vesk::py::Utf8 key) { return s.image.contains(key.s); }>();
}

VESK_CLASS_BUILD(vesk::core::fst::FstMap, b) {
    using namespace vesk::bind;
    using vesk::core::fst::FstMap;
    // __len__ counts distinct keys, not entries: FstMap([("a", 1), ("a", 2)]) has length 1, while
    // __getnewargs__ still returns both pairs.
    b.ctor<fst_map_new>()
        .method<fst_map_get>()
        .method<fst_map_contains_key>()
        .method<fst_map_getnewargs>()
        .len<[](const FstMap& m) { return m.image.key_count(); }>()
        .contains<[](const FstMap& m, vesk::py::Utf8 key) { return m.image.contains(key.s); }>();
}
