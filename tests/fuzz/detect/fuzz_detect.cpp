// Content-type detection over arbitrary file heads.
#include <cstdint>
#include <cstdlib>

#include "core/detect/detect.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const std::string_view input = fuzz::bytes_of(data, size);
    const auto type = core::detect::detect(input);
    // A detected type must index into file_types(); an index past its end aborts as a finding.
    if (type && *type >= core::detect::file_types().size()) std::abort();
    // The CLSID read may refuse input with the core error.
    fuzz::refused_or_done([&] { (void)core::detect::compound_file_root_clsid(input); });
    return 0;
}
