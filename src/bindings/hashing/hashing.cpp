// Submodule `hashing`: its members in registration order.
#include "bindings/hashing/ctph.hpp"
#include "bindings/hashing/minhash.hpp"
#include "bindings/util/registry.hpp"
#include "core/hashing/duplicates.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"

namespace vesk::bind {

// Registration order decides the submodule's member order: the three MinHash classes, then
// DuplicateGroup and find_duplicates, then everything register_ctph adds.
void register_hashing(py::Submodule& m) {
    namespace hashing = core::hashing;
    m.cls<hashing::MinHashSignature>().cls<hashing::MinHasher>().cls<hashing::MinHashIndex>();
    m.cls<hashing::DuplicateGroup>();
    add_find_duplicates(m);
    register_ctph(m);
}

}  // namespace vesk::bind
