// Records: a struct lists its fields once, and everything that walks the
// fields reads that one list (the compact encoding of states; the repr,
// equality, hash, getters, constructor and pickling of value classes).
//
//     struct Span { std::string text; uint64_t start = 0, end = 0; };
//     VESK_FIELDS(Span, text, start, end)
//
// declares, beside the struct (argument lookup finds them):
//   fields(visitor, span)   calls visitor(span.text, span.start, span.end)
//   field_refs(span)        std::tie of the same members, const or not (also in
//                           constant expressions, for a constexpr record)
//   field_names(&span)      {"text", "start", "end"}, usable in constant expressions
//                           (only the pointer's type matters: nullptr of
//                           `const Span*` serves)
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace vesk::core::fields_detail {

// Only space, tab and newline count as spacing around a name; any other character that is not a
// comma is taken as part of a name.
constexpr bool name_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// One name more than there are commas, since the names are separated by commas: "a, b,c" holds two
// commas and gives 3. Text with no comma, even empty text, still counts as 1.
constexpr size_t count_names(std::string_view list) {
    size_t n = 1;
    for (char c : list) n += c == ',';
    return n;
}

// "a, b,c" -> {"a", "b", "c"}: the field list as the preprocessor spells it.
template <size_t N>
constexpr std::array<std::string_view, N> split_names(std::string_view list) {
    std::array<std::string_view, N> out{};
    size_t i = 0;
    // Takes exactly N names. N is count_names of the same text, so every comma separates two names
    // and the last name runs to the end of the text.
    for (size_t k = 0; k < N; ++k) {
        while (i < list.size() && name_space(list[i])) ++i;
        // j runs from the first character of the name to the first comma or spacing after it, so
        // spacing after the name is left out of it.
        size_t j = i;
        while (j < list.size() && list[j] != ',' && !name_space(list[j])) ++j;
        // For "a, b,c": the first pass has i=0, j=1 and gives "a". The second skips the space to
        // i=3, has j=4 and gives "b". The third has i=5, j=6 and gives "c".
        out[k] = list.substr(i, j - i);
        while (j < list.size() && list[j] != ',') ++j;
        // j is now at the comma, or at the end after the last name. Moving i one past it starts
        // the next name after the comma. After the last name, i is past the end but is never read
        // again.
        i = j + 1;
    }
    return out;
}

}  // namespace vesk::core::fields_detail

// Makes the preprocessor scan its argument once more, so that __VA_ARGS__ has been split into
// separate arguments before VESK_FIELDS_GET or the next VESK_FIELDS_n receives it.
#define VESK_FIELDS_EXPAND(x) x
// Yields its 33rd argument. The field names come first and push the descending list of
// VESK_FIELDS_n to the right. With three fields, the 33rd argument is VESK_FIELDS_3. With more
// than 32 fields, the 33rd argument is a field name, and the expansion does not compile.
#define VESK_FIELDS_GET(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, \
                        _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, NAME, ...)                     \
    NAME
// The end of the chain: one member access, with no comma after it.
#define VESK_FIELDS_1(s, a) s.a
// Each VESK_FIELDS_n writes the member for its first name and hands the remaining names to
// VESK_FIELDS_{n-1}. The result is the members separated by commas, in the order the names were
// listed.
#define VESK_FIELDS_2(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_1(s, __VA_ARGS__))
#define VESK_FIELDS_3(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_2(s, __VA_ARGS__))
#define VESK_FIELDS_4(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_3(s, __VA_ARGS__))
#define VESK_FIELDS_5(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_4(s, __VA_ARGS__))
#define VESK_FIELDS_6(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_5(s, __VA_ARGS__))
#define VESK_FIELDS_7(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_6(s, __VA_ARGS__))
#define VESK_FIELDS_8(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_7(s, __VA_ARGS__))
#define VESK_FIELDS_9(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_8(s, __VA_ARGS__))
#define VESK_FIELDS_10(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_9(s, __VA_ARGS__))
#define VESK_FIELDS_11(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_10(s, __VA_ARGS__))
#define VESK_FIELDS_12(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_11(s, __VA_ARGS__))
#define VESK_FIELDS_13(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_12(s, __VA_ARGS__))
#define VESK_FIELDS_14(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_13(s, __VA_ARGS__))
#define VESK_FIELDS_15(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_14(s, __VA_ARGS__))
#define VESK_FIELDS_16(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_15(s, __VA_ARGS__))
#define VESK_FIELDS_17(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_16(s, __VA_ARGS__))
#define VESK_FIELDS_18(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_17(s, __VA_ARGS__))
#define VESK_FIELDS_19(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_18(s, __VA_ARGS__))
#define VESK_FIELDS_20(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_19(s, __VA_ARGS__))
#define VESK_FIELDS_21(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_20(s, __VA_ARGS__))
#define VESK_FIELDS_22(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_21(s, __VA_ARGS__))
#define VESK_FIELDS_23(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_22(s, __VA_ARGS__))
#define VESK_FIELDS_24(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_23(s, __VA_ARGS__))
#define VESK_FIELDS_25(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_24(s, __VA_ARGS__))
#define VESK_FIELDS_26(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_25(s, __VA_ARGS__))
#define VESK_FIELDS_27(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_26(s, __VA_ARGS__))
#define VESK_FIELDS_28(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_27(s, __VA_ARGS__))
#define VESK_FIELDS_29(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_28(s, __VA_ARGS__))
#define VESK_FIELDS_30(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_29(s, __VA_ARGS__))
#define VESK_FIELDS_31(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_30(s, __VA_ARGS__))
#define VESK_FIELDS_32(s, a, ...) s.a, VESK_FIELDS_EXPAND(VESK_FIELDS_31(s, __VA_ARGS__))
// Picks VESK_FIELDS_n by the number of names and applies it to the object and the names.
// VESK_FIELDS_LIST(s_, text, start, end) becomes s_.text, s_.start, s_.end. That list is what
// fields() passes to the visitor and what field_refs() ties.
#define VESK_FIELDS_LIST(s, ...)                                                                                       \
    VESK_FIELDS_EXPAND(VESK_FIELDS_GET(__VA_ARGS__, VESK_FIELDS_32, VESK_FIELDS_31, VESK_FIELDS_30, VESK_FIELDS_29,    \
                                       VESK_FIELDS_28, VESK_FIELDS_27, VESK_FIELDS_26, VESK_FIELDS_25, VESK_FIELDS_24, \
                                       VESK_FIELDS_23, VESK_FIELDS_22, VESK_FIELDS_21, VESK_FIELDS_20, VESK_FIELDS_19, \
                                       VESK_FIELDS_18, VESK_FIELDS_17, VESK_FIELDS_16, VESK_FIELDS_15, VESK_FIELDS_14, \
                                       VESK_FIELDS_13, VESK_FIELDS_12, VESK_FIELDS_11, VESK_FIELDS_10, VESK_FIELDS_9,  \
                                       VESK_FIELDS_8, VESK_FIELDS_7, VESK_FIELDS_6, VESK_FIELDS_5, VESK_FIELDS_4,      \
                                       VESK_FIELDS_3, VESK_FIELDS_2, VESK_FIELDS_1)(s, __VA_ARGS__))

// Declares the fields of `State` in order (up to 32). Use it in the namespace
// of `State`.
#define VESK_FIELDS(State, ...)                                                                                  \
    template <class VeskArchive_>                                                                                \
    inline void fields(VeskArchive_& ar_, State& s_) {                                                           \
        ar_(VESK_FIELDS_LIST(s_, __VA_ARGS__));                                                                  \
    }                                                                                                            \
    constexpr auto field_refs(State& s_) { return std::tie(VESK_FIELDS_LIST(s_, __VA_ARGS__)); }                 \
    constexpr auto field_refs(const State& s_) { return std::tie(VESK_FIELDS_LIST(s_, __VA_ARGS__)); }           \
    constexpr auto field_names(const State*) {                                                                   \
        return ::vesk::core::fields_detail::split_names<::vesk::core::fields_detail::count_names(#__VA_ARGS__)>( \
            #__VA_ARGS__);                                                                                       \
    }
