// The intermediate form of a parsed pattern. Both execution engines start from
// it: the printer renders it as RE2 syntax, the Pike VM compiles it to its own
// program. Nodes live in one vector and refer to their children by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex/detail/charset.hpp"

namespace vesk::core::regex {

inline constexpr uint32_t kUnbounded = UINT32_MAX;
inline constexpr uint64_t kSizeLimit = 10485760;  // bytes of compiled form
inline constexpr int kNestLimit = 250;

// Zero-width assertions.
enum class Look : uint8_t {
    StartText,       // \A, ^ without m
    EndText,         // \z, $ without m
    StartLine,       // ^ with m
    EndLine,         // $ with m
    StartLineCrlf,   // ^ with m and R
    EndLineCrlf,     // $ with m and R
    WordUnicode,     // \b
    NotWordUnicode,  // \B
    WordAscii,       // \b with u off
    NotWordAscii,    // \B with u off
    WordStart,       // \b{start}, \<
    WordEnd,         // \b{end}, \>
    WordStartHalf,   // \b{start-half}
    WordEndHalf,     // \b{end-half}
};

enum class NodeKind : uint8_t { Empty, Literal, Class, Look, Capture, Group, Concat, Alternate, Repeat };

struct Node {
    NodeKind kind = NodeKind::Empty;
    Look look = Look::StartText;
    bool greedy = true;
    uint16_t height = 0;         // nested groups/repetitions inside, this one included
    char32_t cp = 0;             // Literal
    uint32_t index = 0;          // Class: index into Ir::classes; Capture: group number
    uint32_t min = 0, max = 0;   // Repeat
    std::vector<uint32_t> kids;  // Capture/Group/Repeat: one; Concat/Alternate: several
};

struct Ir {
    std::vector<Node> nodes;
    std::vector<CharSet> classes;
    uint32_t root = 0;
    uint32_t group_count = 1;         // capture groups, group 0 included
    std::vector<std::string> names;   // by group number; empty for unnamed groups
    uint64_t size = 0;                // modelled compiled size in bytes
    bool has_unicode_word = false;    // \b or \B in Unicode mode
    bool has_pike_only_look = false;  // special boundaries, CRLF line anchors
    uint32_t max_count = 0;           // largest repetition bound (min, or max when bounded)
};

// Throws Error(Value) with the message of a pattern whose compiled form
// would pass the size limit.
[[noreturn]] void throw_size_limit();

// Parses a pattern of the dialect. Throws Error(Value) with the full parse-error
// frame (or the size-limit message); the caller adds its own prefix.
Ir parse(std::string_view pattern);

// Renders the parse-error frame for the byte span [start, end) of the pattern.
std::string format_parse_error(std::string_view pattern, size_t start, size_t end, std::string_view reason);

}  // namespace vesk::core::regex
