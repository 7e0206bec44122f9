// No fault: tables and hashes named only in comments and literals, such as
// absl::flat_hash_map, std::unordered_map<int, int>, std::hash<int> and
// absl::Hash, and tables declared through the aliases.
/* A block comment naming node_hash_set<int>
   over two lines. */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/hash_tables.hpp"

namespace fixture {

constexpr std::string_view kQuoted = "std::unordered_set<int> and \"absl::flat_hash_set<int>\"";
constexpr std::string_view kRaw = R"x(")flat_hash_map<int, int>(")x";
constexpr char kQuote = '"';
constexpr char32_t kApostrophe = U'\'';
constexpr uint64_t kMillion = 1'000'000;  // flat_hash_map, after a number with separators
size_t my_flat_hash_map_size = 0;         // holds a name, but is another one

vesk::core::HashMap<uint64_t, uint32_t, vesk::core::IntHash> cell_of;
vesk::core::HashSet<vesk::core::BlockKey, vesk::core::BlockHash> grams;

}  // namespace fixture
