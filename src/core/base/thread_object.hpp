// One object of a type per thread, for scratch that a hot path reuses from
// call to call.
#pragma once

namespace vesk::core {

namespace detail {
template <class T>
[[gnu::noinline]] T* make_thread_object() {
    static thread_local T object;
    return &object;
}
}  // namespace detail

// This thread's T, made on the thread's first use and destroyed when the
// thread ends. The pointer to it is constant-initialised, so reading it takes
// no guard: in a shared library, a thread-local variable with a destructor
// takes a call to its wrapper at every use; this takes one at the first.
// One object per type: each use names a type of its own.
template <class T>
T& thread_object() {
    static constinit thread_local T* mine = nullptr;
    if (!mine) [[unlikely]]
        mine = detail::make_thread_object<T>();
    return *mine;
}

}  // namespace vesk::core
