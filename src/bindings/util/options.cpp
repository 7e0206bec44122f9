// Options dicts: the lookup of one key.
#include <string_view>

#include "bindings/util/options.hpp"

namespace vesk::py {

Ref dict_item(Dict d, std::string_view key) {
    Ref k = str(key);
    PyObject* v = nullptr;
    // Returns -1 with an exception set; otherwise v holds a new reference, or null when the key is
    // missing.
    if (PyDict_GetItemRef(d.p, k.get(), &v) < 0) throw ErrSet{};
    return v ? Ref::steal(v) : Ref();
}

Ref dict_of(Dict d, std::string_view key) {
    Ref v = dict_item(d, key);
    // A missing key passes through as null.
    if (v && !PyDict_Check(v.get())) raise_not_instance(v.get(), "dict");
    return v;
}

}  // namespace vesk::py
