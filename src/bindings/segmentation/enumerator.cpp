// Enumerator and py_parse_enumerator of submodule `segmentation`.
#include "bindings/segmentation/enumerator.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/lexicon_arg.hpp"
#include "bindings/util/persist.hpp"
#include "core/base/names.hpp"
#include "core/layout/enumerator.hpp"
#include "core/text/offsets.hpp"
#include "core/text/quoted.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

using CustomPairs = std::vector<std::pair<std::string, std::string>>;

// prefix_end is read from chars[2], the character offset, so the repr matches the prefix_end
// property rather than the parser's byte offset.
std::string enumerator_repr(const EnumeratorObject& o) {
    std::string out = "Enumerator(kind=";
    core::append_quoted(out, core::value_name(layout::kEnumeratorKindNames, o.record.kind));
    out += ", value=" + std::to_string(o.record.value);
    out += ", depth=" + std::to_string(o.record.depth);
    out += ", prefix_end=" + std::to_string(o.chars[2]) + ")";
    return out;
}

}  // namespace

VESK_CTOR(enumerator_new, "Enumerator()",
          "One detected enumerator at the start of a line.\n\n"
          "Made by py_parse_enumerator; offsets are character offsets into the line that\n"
          "was parsed. A new object holds kind \"decimal\" and zeros.",
          [] {
              // The kind is set explicitly to Decimal, so a fresh object names the kind "decimal".
              EnumeratorObject o;
              o.record.kind = layout::EnumeratorKind::Decimal;
              return o;
          });

// segments is worked out from the stored record on each call rather than kept as a field.
VESK_METHOD(enumerator_segments_fn, "segments($self)",
            "The numbers of a dotted decimal.\n\n"
            "For kinds \"decimal\" and \"paren_decimal\" with depth above 1, the depth top bytes of\n"
            "value, most significant first (1.2.3 gives [1, 2, 3]); otherwise [value].",
            [](const EnumeratorObject& self) { return layout::enumerator_segments(self.record); });

VESK_FN(py_parse_enumerator_fn, "py_parse_enumerator(line, *, lexicon=None, custom_lexicon=None)",
        "The enumerator at the start of one line, or None.\n\n"
        "Strip leading white space first: the parser anchors at byte 0 (' 1. x' has\n"
        "none). None means that the line has no enumerator-shaped prefix ('1.', '1.2.3',\n"
        "'(a)', '(iv)', 'IV.', 'b.', '§ 5', a keyword and a number, '## ', a bullet).\n\n"
        "lexicon names the keywords (None means english_legal_us):\n"
        "  english_legal_us  Section, Sec., Chapter, Subchapter, Subpart, Subtitle, Title,\n"
        "                    Part, Appendix, Schedule, Article, Paragraph\n"
        "  french_legal      Article, Chapitre, Titre, Section, Annexe, Paragraphe, Livre,\n"
        "                    Préambule\n"
        "  german_legal      Artikel, Kapitel, Titel, Abschnitt, Anhang, Paragraph, Buch, Teil\n"
        "  spanish_legal     Artículo, Capítulo, Título, Sección, Anexo, Libro, Parte\n"
        "  italian_legal     Articolo, Capo, Capitolo, Titolo, Sezione, Allegato, Libro, Parte\n"
        "  portuguese_legal  Artigo, Capítulo, Título, Secção, Seção, Anexo, Livro, Parte\n"
        "  markdown_atx      no keywords: Markdown ATX heading markers ('## Title') instead\n"
        "Keywords match with ASCII letters in either case.\n\n"
        "custom_lexicon takes a list of (pattern, kind) tuples, kind one of the kind names\n"
        "(\"section_word\", \"chapter_word\", ...); it wins when both are given, and lexicon\n"
        "is then ignored.",
        [](Utf8 line, std::optional<TableName<layout::kEnumeratorLexiconNames>> lexicon,
           std::optional<CustomPairs>&& custom_lexicon) -> std::optional<EnumeratorObject> {
            // custom_lexicon is moved into the chooser, which prefers it over `lexicon` when both
            // are given.
            const layout::ChosenEnumeratorLexicon lex(lexicon, std::move(custom_lexicon), layout::kParseLexiconTexts);
            // The parser works on the line's bytes exactly as given, so leading spaces are not
            // skipped.
            const layout::Enumerator e = layout::parse_enumerator(line.s, lex.get());
            // With no enumerator, the function returns None and no offsets are converted.
            if (!e.found()) return std::nullopt;
            // Counts the characters before each offset: the walk reads no
            // further than the heading text's start.
            core::CharOffsetWalker chars(line.s, /*ascii=*/false);
            // Each byte offset becomes a character count narrowed to uint32_t.
            const auto c = [&](uint32_t byte) { return static_cast<uint32_t>(chars(byte)); };
            // A braced list is evaluated left to right, so the walker receives raw_start, raw_end
            // and prefix_end in increasing order. For "§ 5 Foo", "§" is two bytes: the byte
            // offsets 0, 4 and 5 become the character offsets 0, 3 and 4.
            return EnumeratorObject{e, {c(e.raw_start), c(e.raw_end), c(e.prefix_end)}};
        });

// Only the parser function is registered here; the Enumerator class comes from VESK_CLASS_BUILD
// below.
void register_parse_enumerator(py::Submodule& m) { m.fn<py_parse_enumerator_fn>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::EnumeratorObject, b) {
    using namespace vesk::bind;
    using vesk::bind::EnumeratorObject;
    using vesk::py::char_at;
    // kind, value and depth read the parser's record, while the three offset getters read chars[0]
    // to chars[2], the character offsets, through char_at.
    b.ctor<enumerator_new>()
        .get<[](const EnumeratorObject& o) { return vesk::py::name_str<layout::kEnumeratorKindNames>(o.record.kind); }>(
            "kind",
            "The kind name.\n\n"
            "One of \"roman_upper\", \"roman_lower\", \"alpha_upper\", \"alpha_lower\", \"decimal\",\n"
            "\"paren_alpha\", \"paren_decimal\", \"paren_roman\", \"section\", \"section_word\",\n"
            "\"chapter_word\", \"subpart_word\" or \"bullet\".")
        .get<[](const EnumeratorObject& o) { return o.record.value; }>(
            "value",
            "The enumerator's value.\n\n"
            "A plain number as itself ('7.' gives 7); a dotted decimal of two to four segments\n"
            "(each 0-255) packed one byte per segment from the top, missing segments 0 ('1.2.3'\n"
            "gives 0x01020300); a Roman numeral's value (1-3999); a letter's index in the alphabet\n"
            "(1-26); 0 for a bullet; n << 24 for a Markdown ATX marker of n '#'. Keyword and\n"
            "section-sign forms take the value of their number.")
        .get<[](const EnumeratorObject& o) { return o.record.depth; }>(
            "depth",
            "The number of dotted-decimal segments ('1.2.3' has 3).\n\n"
            "The number of '#' of a Markdown ATX marker; 1 for every other enumerator.")
        .get<char_at<EnumeratorObject, 0>>("raw_start", "Where the enumerator starts: always 0.")
        .get<char_at<EnumeratorObject, 1>>(
            "raw_end", "Where the enumerator itself ends: after its closing period or parenthesis, or its number.")
        .get<char_at<EnumeratorObject, 2>>(
            "prefix_end",
            "Where the heading text begins.\n\n"
            "After the enumerator and the spaces that follow it (spaces and TABs after a bullet);\n"
            "the line length when only spaces follow.")
        .method<enumerator_segments_fn>()
        .method<vesk::py::GetState<EnumeratorObject>>()
        .method<vesk::py::SetState<EnumeratorObject>>()
        .repr<enumerator_repr>();
}
