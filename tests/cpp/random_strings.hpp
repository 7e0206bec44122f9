// Random strings over a small alphabet of (possibly multi-byte) pieces, for the
// differential tests of the matchers.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace vesk::testing {

// Up to max_len pieces of the alphabet, each drawn independently.
inline std::string random_string(std::mt19937& rng, const std::vector<std::string>& alphabet, size_t max_len) {
    std::string s;
    const size_t len = rng() % (max_len + 1);
    for (size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
}

}  // namespace vesk::testing
