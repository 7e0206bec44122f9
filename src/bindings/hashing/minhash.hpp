// The MinHash classes of submodule `hashing` and duplicate grouping.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/hashing/duplicates.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"

VESK_CLASS_INFO(vesk::core::hashing::MinHashSignature, "MinHashSignature", "hashing", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::hashing::MinHasher, "MinHasher", "hashing", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::hashing::MinHashIndex, "MinHashIndex", "hashing", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::hashing::DuplicateGroup, "DuplicateGroup", "hashing", /*frozen=*/false);

namespace vesk::bind {

// Adds the function find_duplicates.
void add_find_duplicates(py::Submodule& m);

}  // namespace vesk::bind
