// Compiled as part of vectors, which uses base alone: the Unicode layer lies
// below it but is not declared, so its headers must not be found.
#include "core/unicode/unicode.hpp"
