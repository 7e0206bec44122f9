// The case tables of tests/data, shared with the Python tests (the head of each
// file describes its form).
#pragma once

#include <cstddef>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/unicode/unicode.hpp"

namespace vesk::testing {

// A string field as UTF-8: printable ASCII with \xHH, \uHHHH, \UHHHHHHHH and
// \\; "" is the empty string.
inline std::string decode_field(const std::string& field) {
    if (field == "\"\"") return "";
    std::string out;
    for (size_t i = 0; i < field.size();) {
        if (field[i] != '\\') {
            out.push_back(field[i++]);
            continue;
        }
        const char kind = i + 1 < field.size() ? field[i + 1] : '\0';
        if (kind == '\\') {
            out.push_back('\\');
            i += 2;
            continue;
        }
        const size_t width = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        if (width == 0 || i + 2 + width > field.size()) throw std::runtime_error("bad escape in field " + field);
        core::unicode::append_utf8(static_cast<char32_t>(std::stoul(field.substr(i + 2, width), nullptr, 16)), out);
        i += 2 + width;
    }
    return out;
}

using RuleRows = std::vector<std::vector<std::string>>;

// Every section of tests/data/<name>: the decoded fields of each line.
inline std::map<std::string, RuleRows> load_rule_tables(const std::string& name) {
    std::ifstream in(std::string(VESK_TEST_DATA) + "/" + name);
    if (!in) throw std::runtime_error("cannot read tests/data/" + name);
    std::map<std::string, RuleRows> tables;
    RuleRows* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            current = &tables[line.substr(1, line.find(']') - 1)];
            continue;
        }
        if (!current) throw std::runtime_error("a row before the first section in tests/data/" + name);
        std::istringstream fields(line);
        auto& row = current->emplace_back();
        for (std::string f; fields >> f;) row.push_back(decode_field(f));
    }
    return tables;
}

}  // namespace vesk::testing
