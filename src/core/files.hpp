// Whole-file writes shared by every class that saves to disk.
#pragma once

#include <string>
#include <string_view>

namespace vesk::core::files {

inline constexpr std::string_view kNulPathText = "file name contained an unexpected NUL byte";

// The operating system's text for an errno value plus " (os error N)".
std::string os_error_text(int err);

// Writes the image to a temporary file beside the target and renames it over
// the target, so a failed save leaves the previous file intact. A symbolic
// link is written through (the file it names is replaced, the link stays), as
// an in-place write would. Failures are Error(OS, text); a path holding a NUL
// byte is refused with kNulPathText.
void write_file_atomic(const std::string& path, std::string_view image);

}  // namespace vesk::core::files
