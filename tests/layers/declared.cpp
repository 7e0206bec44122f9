// Compiled as part of text, which declares base and unicode: its own headers
// and theirs are found.
#include "core/base/errors.hpp"
#include "core/text/utf8.hpp"
#include "core/unicode/unicode.hpp"
