// The context-triggered piecewise hashes of submodule `hashing`.
#pragma once

#include "bindings/util/bind.hpp"
#include "bindings/util/registry.hpp"
#include "core/hashing/ctph.hpp"

VESK_CLASS_INFO(vesk::core::hashing::CtphDigest, "CTPHDigest", "hashing", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::hashing::Ctph, "CTPH", "hashing", /*frozen=*/false);
VESK_CLASS_INFO(vesk::core::hashing::TokenCtph, "TokenCTPH", "hashing", /*frozen=*/false);

namespace vesk::bind {

// Adds CTPHDigest, CTPH, TokenCTPH and the five CTPH functions, in their
// registration order.
void register_ctph(py::Submodule& m);

}  // namespace vesk::bind
