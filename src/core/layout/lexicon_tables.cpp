// The built-in keyword tables. Every accented entry is typed precomposed
// (NFC): a line spelled with combining accents matches none of them. Since
// only ASCII letters fold, a keyword holding a non-ASCII letter is listed in
// each case that must match ('Título', 'título', 'TÍTULO').
#include "core/layout/enumerator.hpp"
#include "core/layout/heading_lexicons.hpp"
#include "core/layout/lexicon_tables.hpp"

#include <iterator>
#include <span>
#include <string_view>

namespace vesk::core::layout {

namespace {

using K = EnumeratorKind;

// ------------------------------------------------------- enumerator keywords

constexpr EnumeratorKeyword kEnglishLegalUs[] = {
    {"Section", K::SectionWord},    {"Sec.", K::SectionWord},    {"Chapter", K::ChapterWord},
    {"Subchapter", K::SubpartWord}, {"Subpart", K::SubpartWord}, {"Subtitle", K::ChapterWord},
    {"Title", K::ChapterWord},      {"Part", K::ChapterWord},    {"Appendix", K::ChapterWord},
    {"Schedule", K::ChapterWord},   {"Article", K::SubpartWord}, {"Paragraph", K::SubpartWord},
};

// Préambule is an accented keyword, so it is listed in three cases; each ASCII keyword needs one
// spelling, folding covering 'ARTICLE' and 'article'.
constexpr EnumeratorKeyword kFrenchLegal[] = {
    {"Article", K::SubpartWord},   {"Chapitre", K::ChapterWord},  {"Titre", K::ChapterWord},
    {"Section", K::SectionWord},   {"Annexe", K::ChapterWord},    {"Paragraphe", K::SubpartWord},
    {"Livre", K::ChapterWord},     {"Préambule", K::ChapterWord}, {"préambule", K::ChapterWord},
    {"PRÉAMBULE", K::ChapterWord},
};

// All ASCII, so one spelling per keyword covers every case; 'Paragraph' is shared with
// english_legal_us under the same kind.
constexpr EnumeratorKeyword kGermanLegal[] = {
    {"Artikel", K::SubpartWord},   {"Kapitel", K::ChapterWord}, {"Titel", K::ChapterWord},
    {"Abschnitt", K::SectionWord}, {"Anhang", K::ChapterWord},  {"Paragraph", K::SubpartWord},
    {"Buch", K::ChapterWord},      {"Teil", K::ChapterWord},
};

// Each accented keyword appears capitalised, in lower case and in upper case; Anexo, Libro and
// Parte are ASCII and listed once.
constexpr EnumeratorKeyword kSpanishLegal[] = {
    {"Artículo", K::SubpartWord}, {"artículo", K::SubpartWord}, {"ARTÍCULO", K::SubpartWord},
    {"Capítulo", K::ChapterWord}, {"capítulo", K::ChapterWord}, {"CAPÍTULO", K::ChapterWord},
    {"Título", K::ChapterWord},   {"título", K::ChapterWord},   {"TÍTULO", K::ChapterWord},
    {"Sección", K::SectionWord},  {"sección", K::SectionWord},  {"SECCIÓN", K::SectionWord},
    {"Anexo", K::ChapterWord},    {"Libro", K::ChapterWord},    {"Parte", K::ChapterWord},
};

// All ASCII; Capo and Capitolo are distinct keywords of the same kind.
constexpr EnumeratorKeyword kItalianLegal[] = {
    {"Articolo", K::SubpartWord}, {"Capo", K::ChapterWord},    {"Capitolo", K::ChapterWord},
    {"Titolo", K::ChapterWord},   {"Sezione", K::SectionWord}, {"Allegato", K::ChapterWord},
    {"Libro", K::ChapterWord},    {"Parte", K::ChapterWord},
};

// Both spellings, Secção and Seção, are listed, each in three cases, and both map to SectionWord.
constexpr EnumeratorKeyword kPortugueseLegal[] = {
    {"Artigo", K::SubpartWord},   {"Capítulo", K::ChapterWord}, {"capítulo", K::ChapterWord},
    {"CAPÍTULO", K::ChapterWord}, {"Título", K::ChapterWord},   {"título", K::ChapterWord},
    {"TÍTULO", K::ChapterWord},   {"Secção", K::SectionWord},   {"secção", K::SectionWord},
    {"SECÇÃO", K::SectionWord},   {"Seção", K::SectionWord},    {"seção", K::SectionWord},
    {"SEÇÃO", K::SectionWord},    {"Anexo", K::ChapterWord},    {"Livro", K::ChapterWord},
    {"Parte", K::ChapterWord},
};

// lexicon.cpp picks these tables by position, the EnumeratorLexiconChoice number, not by name, so
// their order must follow the enumerator's.
constexpr EnumeratorTable kEnumeratorTables[] = {
    {"english_legal_us", kEnglishLegalUs}, {"french_legal", kFrenchLegal},   {"german_legal", kGermanLegal},
    {"spanish_legal", kSpanishLegal},      {"italian_legal", kItalianLegal}, {"portuguese_legal", kPortugueseLegal},
};

// ------------------------------------------------------------ heading phrases

constexpr std::string_view kHeadingEnglishLegalUs[] = {
    // clang-format off
    "background", "procedural history", "facts", "findings of fact", "conclusions of law",
    "standard of review", "discussion", "analysis", "order", "conclusion",
    "appendix", "introduction", "summary", "argument", "statement",
    "issue", "issues", "questions presented", "decision", "opinion",
    "syllabus", "holdings", "disposition", "judgment", "memorandum",
    // clang-format on
};

// Phrases must fill a whole line, so each form is its own entry: 'method', 'methods' and
// 'methodology' are three entries, 'acknowledgements' and 'acknowledgments' two.
constexpr std::string_view kHeadingEnglishAcademic[] = {
    // clang-format off
    "abstract", "introduction", "background", "related work", "methods",
    "method", "methodology", "materials and methods", "experiments", "experimental setup",
    "results", "evaluation", "discussion", "conclusion", "conclusions",
    "future work", "limitations", "references", "bibliography", "acknowledgements",
    "acknowledgments", "appendix", "supplementary material", "supplement",
    // clang-format on
};

// 'license' and 'licence', like 'quickstart' and 'quick start', are listed separately, since a
// phrase must fill the line exactly.
constexpr std::string_view kHeadingEnglishSoftware[] = {
    "installation", "install",   "getting started", "quickstart", "quick start",   "usage",           "configuration",
    "config",       "api",       "api reference",   "examples",   "example",       "license",         "licence",
    "contributing", "changelog", "release notes",   "roadmap",    "faq",           "troubleshooting", "requirements",
    "dependencies", "build",     "testing",         "tests",      "documentation", "overview",
};

// Kept in lower case; since 'é' does not fold, 'Préambule' matches its entry but 'PRÉAMBULE' does
// not.
constexpr std::string_view kHeadingFrenchLegal[] = {
    "préambule",    "considérants", "dispositif", "objet",  "définitions", "champ d'application",
    "introduction", "annexe",       "annexes",    "résumé", "conclusion",  "conclusions",
};

// Umlauts fall under the same rule: 'Präambel' matches, an all-capital spelling does not.
constexpr std::string_view kHeadingGermanLegal[] = {
    "präambel",   "erwägungsgründe", "anhang",  "begründung", "geltungsbereich", "definitionen",
    "einleitung", "zusammenfassung", "schluss", "fazit",      "ergebnis",
};

// Multi-word phrases such as 'ámbito de aplicación' must fill the line, with one space between
// words as written here.
constexpr std::string_view kHeadingSpanishLegal[] = {
    "preámbulo",    "considerandos", "disposiciones", "objeto",  "definiciones", "ámbito de aplicación",
    "introducción", "anexo",         "anexos",        "resumen", "conclusión",   "conclusiones",
};

// All ASCII, so every phrase matches in any case.
constexpr std::string_view kHeadingItalianLegal[] = {
    "preambolo",    "considerando", "disposizioni", "oggetto",   "definizioni", "campo di applicazione",
    "introduzione", "allegato",     "allegati",     "riassunto", "conclusione", "conclusioni",
};

// Plural forms such as 'anexos' and 'conclusões' are separate entries, since a phrase must match
// the whole line.
constexpr std::string_view kHeadingPortugueseLegal[] = {
    "preâmbulo",  "considerandos", "disposições", "objeto", "definições", "âmbito de aplicação",
    "introdução", "anexo",         "anexos",      "resumo", "conclusão",  "conclusões",
};

// Looked up by name through table_index, which takes the first equal name, so names must be
// distinct; the count is checked against kHeadingTableCount below.
constexpr HeadingTable kHeadingTables[] = {
    {"english_legal_us", kHeadingEnglishLegalUs},  {"english_academic", kHeadingEnglishAcademic},
    {"english_software", kHeadingEnglishSoftware}, {"french_legal", kHeadingFrenchLegal},
    {"german_legal", kHeadingGermanLegal},         {"spanish_legal", kHeadingSpanishLegal},
    {"italian_legal", kHeadingItalianLegal},       {"portuguese_legal", kHeadingPortugueseLegal},
};

// ---------------------------------------------------------- hierarchy keywords

constexpr HierarchyKeyword kHierarchyEnglishLegalUs[] = {
    {"Title", 1},         {"Subtitle", 2}, {"Chapter", 3},    {"Subchapter", 4}, {"Part", 5},     {"Subpart", 6},
    {"Section", 7},       {"Sec.", 7},     {"§", 7},          {"Subsection", 8}, {"Article", 7},  {"Paragraph", 9},
    {"Subparagraph", 10}, {"Clause", 11},  {"Subclause", 12}, {"Item", 13},      {"Appendix", 1}, {"Schedule", 1},
};

// Depth runs from Livre at 1 to paragraphe at 7, with Annexe back at 1; every spelling of a word
// carries the same depth, so the depth does not depend on which spelling the automaton reports.
constexpr HierarchyKeyword kHierarchyFrenchLegal[] = {
    {"Livre", 1},        {"livre", 1},        {"LIVRE", 1},    {"Titre", 2},   {"titre", 2},   {"TITRE", 2},
    {"Chapitre", 3},     {"chapitre", 3},     {"CHAPITRE", 3}, {"Section", 4}, {"section", 4}, {"SECTION", 4},
    {"Sous-section", 5}, {"sous-section", 5}, {"Article", 6},  {"article", 6}, {"ARTICLE", 6}, {"Paragraphe", 7},
    {"paragraphe", 7},   {"Annexe", 1},       {"annexe", 1},   {"ANNEXE", 1},
};

// '§' shares depth 7 with Paragraph; it is a two-byte UTF-8 keyword whose first byte is recorded
// as it stands. Kapitel at 5 sits below Abschnitt at 4 in this table.
constexpr HierarchyKeyword kHierarchyGermanLegal[] = {
    {"Buch", 1},    {"Teil", 2},      {"Titel", 3}, {"Abschnitt", 4}, {"Kapitel", 5},
    {"Artikel", 6}, {"Paragraph", 7}, {"§", 7},     {"Anhang", 1},
};

// Depths run from Libro at 1 to Párrafo at 6, with Anexo at 1; Artículo at 5 sits directly below
// Sección at 4.
constexpr HierarchyKeyword kHierarchySpanishLegal[] = {
    {"Libro", 1},    {"libro", 1},    {"LIBRO", 1},   {"Título", 2},  {"título", 2},  {"TÍTULO", 2},   {"Capítulo", 3},
    {"capítulo", 3}, {"CAPÍTULO", 3}, {"Sección", 4}, {"sección", 4}, {"SECCIÓN", 4}, {"Artículo", 5}, {"artículo", 5},
    {"ARTÍCULO", 5}, {"Párrafo", 6},  {"párrafo", 6}, {"Anexo", 1},   {"anexo", 1},   {"ANEXO", 1},
};

// Capo holds depth 3, between Titolo at 2 and Sezione at 4.
constexpr HierarchyKeyword kHierarchyItalianLegal[] = {
    {"Libro", 1},     {"libro", 1},     {"LIBRO", 1},    {"Titolo", 2},   {"titolo", 2},
    {"TITOLO", 2},    {"Capo", 3},      {"capo", 3},     {"CAPO", 3},     {"Sezione", 4},
    {"sezione", 4},   {"SEZIONE", 4},   {"Articolo", 5}, {"articolo", 5}, {"ARTICOLO", 5},
    {"Paragrafo", 6}, {"paragrafo", 6}, {"Allegato", 1}, {"allegato", 1}, {"ALLEGATO", 1},
};

// Both spellings, Secção and Seção, sit at depth 4; Parágrafo at 6 is the deepest level.
constexpr HierarchyKeyword kHierarchyPortugueseLegal[] = {
    {"Livro", 1},     {"livro", 1},     {"LIVRO", 1},    {"Título", 2}, {"título", 2}, {"TÍTULO", 2},
    {"Capítulo", 3},  {"capítulo", 3},  {"CAPÍTULO", 3}, {"Secção", 4}, {"secção", 4}, {"SECÇÃO", 4},
    {"Seção", 4},     {"seção", 4},     {"SEÇÃO", 4},    {"Artigo", 5}, {"artigo", 5}, {"ARTIGO", 5},
    {"Parágrafo", 6}, {"parágrafo", 6}, {"Anexo", 1},    {"anexo", 1},  {"ANEXO", 1},
};

// Looked up by name; the count is checked against kHierarchyTableCount below.
constexpr HierarchyTable kHierarchyTables[] = {
    {"english_legal_us", kHierarchyEnglishLegalUs}, {"french_legal", kHierarchyFrenchLegal},
    {"german_legal", kHierarchyGermanLegal},        {"spanish_legal", kHierarchySpanishLegal},
    {"italian_legal", kHierarchyItalianLegal},      {"portuguese_legal", kHierarchyPortugueseLegal},
};

// ------------------------------------------------------------ caption prefixes

constexpr std::string_view kCaptionEnglish[] = {
    "figure ", "fig. ", "fig ", "table ", "exhibit ", "schedule ", "appendix ",
};
// Every prefix ends in one space, so an abbreviation is listed with and without its dot: 'abb. 3'
// and 'abb 3' both match.
constexpr std::string_view kCaptionGerman[] = {
    "abbildung ", "abb. ", "abb ", "tabelle ", "tab. ", "tab ", "anhang ", "anlage ", "schaubild ",
};
// 'figure ', 'fig. ' and 'fig ' also appear in the English list and 'tab. ' in the German one,
// both earlier, so only 'tableau ' and 'annexe ' lead to french.
constexpr std::string_view kCaptionFrench[] = {
    "figure ", "fig. ", "fig ", "tableau ", "tab. ", "annexe ",
};
// Of the shared prefixes, 'fig. ' and 'fig ' resolve to english and 'figura ' to spanish, ahead of
// Italian and Portuguese; 'anexo ' likewise resolves here before the Portuguese list.
constexpr std::string_view kCaptionSpanish[] = {
    "figura ", "fig. ", "fig ", "tabla ", "cuadro ", "anexo ", "apéndice ",
};
// Only prefixes not listed earlier, such as 'tabella ', 'tavola ', 'allegato ' and 'appendice ',
// can lead to italian.
constexpr std::string_view kCaptionItalian[] = {
    "figura ", "fig. ", "fig ", "tabella ", "tavola ", "allegato ", "appendice ",
};
// 'apêndice ' is listed with and without its accent, so a caption typed without the accent still
// matches; 'tabela ' and 'quadro ' are unique to this list.
constexpr std::string_view kCaptionPortuguese[] = {
    "figura ", "fig. ", "fig ", "tabela ", "quadro ", "anexo ", "apêndice ", "apendice ",
};

// The order here decides a shared prefix: English, German, French, Spanish, Italian, Portuguese.
constexpr CaptionLanguage kCaptionLexicon[] = {
    {"english", kCaptionEnglish}, {"german", kCaptionGerman},   {"french", kCaptionFrench},
    {"spanish", kCaptionSpanish}, {"italian", kCaptionItalian}, {"portuguese", kCaptionPortuguese},
};

// -------------------------------------------------- definition verbs, brackets

constexpr std::string_view kDefinitionVerbs[] = {
    " means ",      " means,",     " signifie ",   " signifient ",       " bedeutet ",
    " bezeichnet ", " significa ", " significam ", " ha il significato", " refers to ",
};

// Each pair holds an opening and a closing code point, as char32_t.
constexpr BracketPair kFormFieldBrackets[] = {
    {U'<', U'>'},
    {U'(', U')'},
    {U'[', U']'},
    {U'{', U'}'},
};

// The lexicons build one cell per table, sized by these counts.
static_assert(std::size(kEnumeratorTables) == kEnumeratorTableCount);
// A table added without raising its count, or a count raised without a table, stops the build
// here; the lexicon cells are sized by these counts.
static_assert(std::size(kHeadingTables) == kHeadingTableCount);
static_assert(std::size(kHierarchyTables) == kHierarchyTableCount);

}  // namespace

// Each accessor returns a span over a constexpr array of static storage, so the spans stay valid
// for the whole run.
std::span<const EnumeratorTable> enumerator_tables() noexcept { return kEnumeratorTables; }
std::span<const HeadingTable> heading_tables() noexcept { return kHeadingTables; }
std::span<const HierarchyTable> hierarchy_tables() noexcept { return kHierarchyTables; }
std::span<const CaptionLanguage> caption_lexicon() noexcept { return kCaptionLexicon; }
std::span<const std::string_view> default_definition_verbs() noexcept { return kDefinitionVerbs; }
std::span<const BracketPair> default_form_field_brackets() noexcept { return kFormFieldBrackets; }

}  // namespace vesk::core::layout
