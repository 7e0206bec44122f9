// Patterns of the regex dialect and the texts they run over: compiling must
// refuse bad patterns with the core's error, and every search must stay in
// the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/regex/regex.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto parts = fuzz::text_pair(data, size);
    if (!parts) return 0;
    const std::string_view pattern = parts->first, text = parts->second;
    fuzz::refused_or_done([&] {
        const core::regex::Regex re(pattern);
        for (const auto& m : core::regex::regex_find_all(re, text)) {
            if (m.start > m.end || m.end > text.size()) std::abort();
        }
        (void)core::regex::regex_count(re, text);
        (void)core::regex::regex_split(re, text);
        (void)core::regex::regex_replace_all(re, text, "<\\0>");
    });
    fuzz::refused_or_done([&] { const core::regex::Regex member(pattern, core::regex::RegexUse::SetMember); });
    return 0;
}
