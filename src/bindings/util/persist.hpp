// Pickling and persistence: the one road of states between native values and
// bytes. A class pickles one of two ways:
//
//   through its constructor's arguments (value and configuration classes):
//     VESK_METHOD(ctph_getnewargs, "__getnewargs__($self)", "Prose.",
//                 [](const Ctph& c) { return std::make_tuple(c.window_size, ...); });
//   through its state (stateful classes):
//     b.method<py::GetState<T>>().method<py::SetState<T>>();
//
// Value records (record.hpp) get one or the other from their field list.
// Classes that keep a state also save and load it through the VNC container:
//     b.method<py::Save<T>>().static_method<py::Load<T>>();
//
// GetState, SetState, Save and Load are declarations with the usual
// docstrings; a class whose docstrings differ declares its own with the
// macros of call.hpp around the same functions (get_state<T>, set_state<T>,
// save<T>, load<T>).
//
// By default the state is the compact encoding of the native value itself (it
// has VESK_FIELDS and `bool validate() const`). A class whose state has a form
// of its own (a model's JSON text) specialises StateCodec<T>.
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

// How a value becomes its state's bytes and back; pickling runs them with the
// GIL held (kPickleGil below), save and load without it.
// encode(value, kind) returns the bytes (anything persist_detail::bytes_of
// reads); when the encoding itself fails for lack of memory, it throws
// core::Error of `kind` with the fixed text (RuntimeError for pickling,
// OSError for saves). decode(bytes) returns a new value or throws
// core::Error(Value) for bytes it refuses; __setstate__ takes an argument of
// type Input.
template <class T>
struct StateCodec {
    using Input = Bytes;
    static core::compact::Writer encode(const T& v, core::ErrorKind kind_on_failure) {
        core::compact::Writer w;
        try {
            w.put(v);
        } catch (const std::bad_alloc&) {
            throw core::Error(kind_on_failure, std::string(core::compact::kSerializeFailedText));
        } catch (const core::Error& e) {
            if (e.kind() != core::ErrorKind::Memory) throw;
            throw core::Error(kind_on_failure, std::string(core::compact::kSerializeFailedText));
        }
        return w;
    }
    static T decode(std::string_view bytes) { return core::compact::decode<T>(bytes); }
};

// Which of __getstate__ and __setstate__ keep the GIL, so that another
// thread waits for them instead of meeting the borrow; by default both (a
// class whose decoding does long work of its own may let it go).
struct PickleGil {
    bool get_state = true;
    bool set_state = true;
};
template <class T>
inline constexpr PickleGil kPickleGil{};

namespace persist_detail {
inline std::string_view bytes_of(const core::compact::Writer& w) noexcept { return w.view(); }
inline std::string_view bytes_of(std::string_view s) noexcept { return s; }

template <bool KeepGil, class F>
decltype(auto) pickling(F&& f) {
    if constexpr (KeepGil) return f();
    else return nogil(std::forward<F>(f));
}
}  // namespace persist_detail

// __getstate__: the state as bytes; a shared borrow, encoded with the GIL held
// (unless kPickleGil says otherwise).
template <class T>
Ref get_state(const T& self) {
    const auto encoded = persist_detail::pickling<kPickleGil<T>.get_state>(
        [&] { return StateCodec<T>::encode(self, core::ErrorKind::Runtime); });
    const std::string_view bytes = persist_detail::bytes_of(encoded);
    return Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// __setstate__: an exclusive borrow. A state that does not decode (or that
// its record refuses) raises ValueError and leaves the object as it was.
template <class T>
void set_state(T& self, typename StateCodec<T>::Input state) {
    T fresh =
        persist_detail::pickling<kPickleGil<T>.set_state>([&] { return StateCodec<T>::decode(std::move(state)); });
    self = std::move(fresh);
}

// save(path): a shared borrow. The level is read from the environment while
// the GIL is held; encoding, compression and the write run without it.
template <class T>
void save(const T& self, std::string path) {
    const int32_t level = core::persist::zstd_level_from_env();
    nogil([&] {
        const auto encoded = StateCodec<T>::encode(self, core::ErrorKind::OS);
        core::persist::save_container(path, persist_detail::bytes_of(encoded), level);
    });
}

// load(path), a static method. The limits are read from the environment while
// the GIL is held; reading, decompression and decoding run without it.
template <class T>
T load(std::string path) {
    const core::persist::Limits limits = core::persist::limits_from_env();
    return nogil([&] {
        const core::persist::Payload p = core::persist::load_container(path, limits);
        return StateCodec<T>::decode(p.bytes);
    });
}

template <class T>
VESK_METHOD(GetState, "__getstate__($self)", "The state as bytes in the compact binary encoding, for pickling.",
            &get_state<T>);
template <class T>
VESK_METHOD(SetState, "__setstate__($self, state)", "Restores the state from bytes produced by __getstate__.",
            &set_state<T>);
template <class T>
VESK_METHOD(Save, "save($self, path)", "Saves the state to a file (VNC container, zstd-compressed).", &save<T>);
template <class T>
VESK_STATIC(Load, "load(path)", "Loads an instance saved with save().", &load<T>);

}  // namespace vesk::py
