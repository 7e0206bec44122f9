// Compiled as part of base, the bottom folder: the text layer lies above it,
// so its headers must not be found.
#include "core/text/utf8.hpp"
