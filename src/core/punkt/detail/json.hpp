// Pieces the model's JSON reader and writer share.
#pragma once

#include <string>

namespace vesk::core::punkt::json {

// A float as the writer prints it: the shortest round-trip digits, plain with
// at least one fraction digit for 1e-5 <= |v| < 1e16 ("10.0", "0.00001"),
// otherwise with an exponent ("1e-6", "2.5e-7", "1e16"); non-finite as null.
void append_number(std::string& out, double v);

}  // namespace vesk::core::punkt::json
