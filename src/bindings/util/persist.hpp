// Pickling and persistence pieces. A class pickles one of two ways:
//
//   through its constructor's arguments (value and configuration classes):
//     b.method<py::GetNewArgs<[](const T& v) { return std::make_tuple(...); }>>();
//   through its state in the compact binary encoding (stateful classes):
//     b.method<py::GetState<T>>().method<py::SetState<T>>();
//
// Value records (record.hpp) get one or the other from their field list.
// Classes that keep a state also save and load it through the VNC container:
//     b.method<py::Save<T>>().static_method<py::Load<T>>();
//
// By default the native value itself is the state record (it has
// VESK_FIELDS and `bool validate() const`). A class whose stored record
// differs from its native value specialises PersistState<T>.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/util/bind.hpp"
#include "core/base/errors.hpp"
#include "core/persist/compact.hpp"
#include "core/persist/container.hpp"

namespace vesk::py {

template <class T>
struct PersistState {
    using State = T;
    static const State& state(const T& v) { return v; }
    static T restore(State&& s) { return std::move(s); }
};

namespace persist_detail {

namespace compact = ::vesk::core::compact;
namespace container = ::vesk::core::persist;

// Encoding can only fail for lack of memory (the writer's own buffer, or a
// container's allocation); the caller's exception kind carries the fixed text.
template <class T>
void encode_state(const T& v, compact::Writer& w, core::ErrorKind kind_on_failure) {
    try {
        w.put(PersistState<T>::state(v));
    } catch (const std::bad_alloc&) {
        throw core::Error(kind_on_failure, std::string(compact::kSerializeFailedText));
    } catch (const core::Error& e) {
        if (e.kind() != core::ErrorKind::Memory) throw;
        throw core::Error(kind_on_failure, std::string(compact::kSerializeFailedText));
    }
}

template <class T>
T decode_state(std::string_view bytes) {
    return PersistState<T>::restore(compact::decode<typename PersistState<T>::State>(bytes));
}

}  // namespace persist_detail

// __getnewargs__($self): the tuple of constructor arguments that rebuilds the
// object, from F (const T&) -> tuple; Prose is the docstring after the
// signature line.
template <auto F, FixedString Prose = "">
struct GetNewArgs {
    static constexpr Signature sig = parse_signature("__getnewargs__($self)");
    static constexpr auto name = c_name<sizeof("__getnewargs__")>("__getnewargs__");
    static constexpr auto doc_text = joined<"__getnewargs__($self)\n--\n\n", Prose>;
    static constexpr const char* doc = doc_text.data();
    static constexpr auto impl = F;
};

// __getstate__($self): a shared borrow; the encoding runs without the GIL.
// Prose (here and below) is the docstring after the signature line.
template <class T, FixedString Prose = "The state as bytes in the compact binary encoding, for pickling.">
struct GetState {
    static constexpr Signature sig = parse_signature("__getstate__($self)");
    static constexpr auto name = c_name<sizeof("__getstate__")>("__getstate__");
    static constexpr auto doc_text = joined<"__getstate__($self)\n--\n\n", Prose>;
    static constexpr const char* doc = doc_text.data();
    static constexpr auto impl = [](const T& self) {
        core::compact::Writer w;
        nogil([&] { persist_detail::encode_state(self, w, core::ErrorKind::Runtime); });
        const std::string_view bytes = w.view();
        return Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
    };
};

// __setstate__($self, state): an exclusive borrow; `state` must be bytes. A
// state that does not decode (or that its record refuses) raises ValueError
// and leaves the object as it was.
template <class T, FixedString Prose = "Restores the state from bytes produced by __getstate__.">
struct SetState {
    static constexpr Signature sig = parse_signature("__setstate__($self, state)");
    static constexpr auto name = c_name<sizeof("__setstate__")>("__setstate__");
    static constexpr auto doc_text = joined<"__setstate__($self, state)\n--\n\n", Prose>;
    static constexpr const char* doc = doc_text.data();
    static constexpr auto impl = [](T& self, Bytes state) {
        T fresh = nogil([&] { return persist_detail::decode_state<T>(state.s); });
        self = std::move(fresh);
    };
};

// save($self, path): a shared borrow. The level is read from the environment
// while the GIL is held; encoding, compression and the write run without it.
template <class T, FixedString Prose = "Saves the state to a file (VNC container, zstd-compressed).">
struct Save {
    static constexpr Signature sig = parse_signature("save($self, path)");
    static constexpr auto name = c_name<sizeof("save")>("save");
    static constexpr auto doc_text = joined<"save($self, path)\n--\n\n", Prose>;
    static constexpr const char* doc = doc_text.data();
    static constexpr auto impl = [](const T& self, std::string path) {
        const int32_t level = core::persist::zstd_level_from_env();
        nogil([&] {
            core::compact::Writer w;
            persist_detail::encode_state(self, w, core::ErrorKind::OS);
            core::persist::save_container(path, w.view(), level);
        });
    };
};

// load(path), a static method. The limits are read from the environment while
// the GIL is held; reading, decompression and decoding run without it.
template <class T, FixedString Prose = "Loads an instance saved with save().">
struct Load {
    static constexpr Signature sig = parse_signature("load(path)");
    static constexpr auto name = c_name<sizeof("load")>("load");
    static constexpr auto doc_text = joined<"load(path)\n--\n\n", Prose>;
    static constexpr const char* doc = doc_text.data();
    static constexpr auto impl = [](std::string path) {
        const core::persist::Limits limits = core::persist::limits_from_env();
        return nogil([&] {
            core::persist::Payload p = core::persist::load_container(path, limits);
            return persist_detail::decode_state<T>(p.bytes);
        });
    };
};

}  // namespace vesk::py
