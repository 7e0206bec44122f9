// Lexicon arguments.
//
// The `lexicon` argument of readability.analyze and quality.analyze_text:
// None, an FstSet or a Lexicon, of which a pass without the GIL asks only
// exact membership. The object is checked after every argument is converted,
// and borrowed shared for the whole pass through the form that cannot report
// an error: when a writer holds it, the call fails at once with an internal
// fault whose text begins "Already mutably borrowed".
//
// A lexicon named by a str among a fixed list of names (`TableName`).
#pragma once

#include <optional>
#include <string_view>

#include "bindings/util/borrow.hpp"
#include "bindings/util/convert.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/fst_set_class.hpp"
#include "bindings/util/klass.hpp"
#include "bindings/util/lexicon_class.hpp"
#include "bindings/util/py.hpp"
#include "core/base/errors.hpp"
#include "core/fst/fst.hpp"
#include "core/lexicon/lexicon.hpp"
#include "core/metrics/word_lookup.hpp"

namespace vesk::py {

// A str that names an entry of Table, a constexpr std::array of
// std::string_view (layout::kEnumeratorLexiconNames): read like any str as
// a view of its UTF-8, which the core looks up among the names and refuses
// with its own texts. A literal name in the calling code is the interned
// name itself: that object is recognised by its address, without reading
// its text, and its view is the table's own entry, which the core's lookup
// of names recognises by its address in turn.
template <const auto& Table>
struct TableName {
    std::string_view s;
    constexpr operator std::string_view() const { return s; }
};

template <const auto& Table>
struct From<TableName<Table>> {
    static constexpr bool keeps_view = true;
    static constexpr bool runs_no_python = true;
    static TableName<Table> convert(PyObject* o, CallArena&) {
        static const Names<Table.size()> names(Table);
        for (size_t i = 0; i < Table.size(); ++i)
            if (names.get(i) == o) return {Table[i]};
        return {utf8_of(o)};
    }
};

inline constexpr const char* kLexiconTypeText =
    "lexicon must be None, a vesk_nlp_core.matching.FstSet, or a vesk_nlp_core.lexicon.Lexicon";

// A shared borrow held for a whole pass; a conflict is an internal fault.
inline SharedBorrow borrow_for_pass(BorrowFlag& flag) {
    try {
        return SharedBorrow(flag);
    } catch (const core::Error& e) {
        core::throw_fault(e.text());
    }
}

// Returns pass(std::optional<core::metrics::WordLookup>) with the membership
// test of `lexicon` (none for None), the object borrowed around the call.
// Each accepted class is one branch: its type check, its borrow, its test.
template <class Pass>
decltype(auto) with_word_lookup(const std::optional<Obj>& lexicon, Pass&& pass) {
    using core::metrics::WordLookup;
    if (!lexicon) return pass(std::optional<WordLookup>());
    PyObject* o = lexicon->p;
    if (PyObject_TypeCheck(o, type_object<core::fst::FstSet>())) {
        auto* inst = instance_of<core::fst::FstSet>(o);
        const SharedBorrow held = borrow_for_pass(inst->flag);
        const core::fst::Image& set = inst->value.image;
        const auto contains = [&set](std::string_view word) { return set.contains(word); };
        return pass(std::optional<WordLookup>(contains));
    }
    if (PyObject_TypeCheck(o, type_object<core::lexicon::Lexicon>())) {
        auto* inst = instance_of<core::lexicon::Lexicon>(o);
        const SharedBorrow held = borrow_for_pass(inst->flag);
        const core::lexicon::Lexicon& lex = inst->value;
        // A headword equal to the word byte for byte.
        const auto contains = [&lex](std::string_view word) { return lex.contains(word); };
        return pass(std::optional<WordLookup>(contains));
    }
    raise(PyExc_TypeError, kLexiconTypeText);
}

}  // namespace vesk::py
