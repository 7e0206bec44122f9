/*
 * Builds the repr text and the hash input shared by the value records. A ReprBuilder takes the
 * record name, gets one field call per field in order, and done() closes the parenthesis and hands
 * over the string. A HashMessage appends each field's bytes to one buffer, and digest() hashes the
 * whole buffer.
 */
#include "core/base/float_text.hpp"
#include "core/text/quoted.hpp"
#include "core/values/values.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::core {

ReprBuilder::ReprBuilder(std::string_view name) {
    out_.reserve(64);
    out_.append(name);
    out_ += '(';
}

void ReprBuilder::sep(std::string_view name) {
    // first_ puts the separator between fields only, never before the first.
    if (!first_) out_ += ", ";
    first_ = false;
    out_.append(name);
    out_ += '=';
}

ReprBuilder& ReprBuilder::field(std::string_view name, std::string_view text) {
    sep(name);
    append_quoted(out_, text);
    return *this;
}

ReprBuilder& ReprBuilder::field(std::string_view name, uint64_t v) {
    sep(name);
    out_ += std::to_string(v);
    return *this;
}

ReprBuilder& ReprBuilder::field(std::string_view name, double v) {
    sep(name);
    append_float_positional(out_, v);
    return *this;
}

ReprBuilder& ReprBuilder::field(std::string_view name, GroupsView groups) {
    sep(name);
    out_ += '[';
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i) out_ += ", ";
        if (groups[i]) append_quoted(out_, *groups[i]);
        else out_ += "None";
    }
    out_ += ']';
    return *this;
}

std::string ReprBuilder::done() {
    out_ += ')';
    // The string is moved out, so each builder yields one result.
    return std::move(out_);
}

HashMessage& HashMessage::add(std::string_view text) {
    buf_.append(text);
    // 0xFF never occurs in valid UTF-8, so as a terminator it keeps field boundaries apart: ("ab",
    // "c") and ("a", "bc") give different messages.
    buf_ += '\xFF';
    return *this;
}

HashMessage& HashMessage::add(double v) {
    if (v == 0) v = 0.0;  // -0.0 == 0.0, so both hash as +0.0
    uint64_t bits;
    // The raw bits are hashed, so NaNs with different bit patterns hash differently.
    std::memcpy(&bits, &v, 8);
    return le(bits, 8);
}

HashMessage& HashMessage::le(uint64_t v, int n) {
    // Least significant byte first: 0x01020304 with n = 4 appends 04 03 02 01.
    for (int i = 0; i < n; ++i) buf_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
}

}  // namespace vesk::core
