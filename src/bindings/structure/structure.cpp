// Submodule `structure`: heading features, line labels and heading
// candidates of a plain-text document, and the citation density of a text.
#include "bindings/structure/structure.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/record.hpp"
#include "bindings/util/registry.hpp"
#include "core/base/names.hpp"
#include "core/layout/decoder.hpp"
#include "core/layout/enumerator.hpp"
#include "core/layout/heading.hpp"
#include "core/layout/structure.hpp"
#include "core/text/quoted.hpp"

#include <cstddef>
#include <cstdio>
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

// A score as reprs show it: a sign and three decimals ('+0.600').
void append_score(std::string& out, float score) {
    // 64 bytes is enough for any float. The largest float prints with 39 integer digits, a sign, a
    // point and three decimals: 44 characters plus the terminator.
    char buf[64];
    // The + flag forces a sign on every score: 0.6 gives "+0.600" and -0.25 gives "-0.250".
    std::snprintf(buf, sizeof buf, "%+.3f", static_cast<double>(score));
    out += buf;
}

// Gives, for example, "HeadingFeatureVector(score=+0.600, short_line=1, allcaps=0, …)".
// std::to_string prints the flags as integers.
std::string feature_repr(const layout::HeadingFeatureVector& f) {
    std::string out = "HeadingFeatureVector(score=";
    append_score(out, f.score);
    // All six flags must have the same type, or the initializer list of pairs cannot deduce a
    // single element type.
    for (const auto& [name, flag] : {std::pair{", short_line=", f.short_line},
                                     {", allcaps=", f.case_allcaps},
                                     {", has_enumerator=", f.has_enumerator},
                                     {", hierarchy_keyword=", f.hierarchy_keyword},
                                     {", table_row=", f.table_row_shape},
                                     {", boilerplate=", f.boilerplate}}) {
        out += name;
        out += std::to_string(flag);
    }
    out += ')';
    return out;
}

// Whether a candidate's line has an enumerator, whose kind has a name.
bool has_kind(const layout::HeadingCandidate& c) {
    // Any kind value at or past the end of kEnumeratorKindNames counts as no enumerator.
    return static_cast<size_t>(c.enumerator_kind) < layout::kEnumeratorKindNames.size();
}

std::string candidate_repr(const layout::HeadingCandidate& c) {
    // Gives, for example, "HeadingCandidate(line=3, score=+0.720, hier=1, numeric=0, atx=0,
    // kind=None)".
    std::string out = "HeadingCandidate(line=" + std::to_string(c.line) + ", score=";
    append_score(out, c.score);
    out += ", hier=" + std::to_string(c.hierarchy_level);
    out += ", numeric=" + std::to_string(c.numeric_depth);
    out += ", atx=" + std::to_string(c.atx_depth);
    out += ", kind=";
    if (has_kind(c)) {
        out += "Some(";
        // A named kind prints as Some( followed by its name quoted by append_quoted and a closing
        // parenthesis.
        core::append_quoted(out, core::value_name(layout::kEnumeratorKindNames, c.enumerator_kind));
        out += ')';
    } else {
        out += "None";
    }
    out += ')';
    return out;
}

// Runs the road over the text with the interpreter lock released. The
// options are read first, scoring before decoding, then the lexicon.
layout::StructureLabels label(Text text, std::optional<std::string_view> enum_lexicon,
                              std::optional<CustomPairs>&& custom, PyObject* scoring, PyObject* decoder,
                              layout::StructureStage stage) {
    // Reading the option dicts touches Python objects, so both configs must be built before nogil
    // releases the lock.
    const layout::ScoringConfig scoring_options = scoring_config(scoring);
    const layout::DecoderConfig decoder_options = decoder_config(decoder);
    // custom is moved into the lexicon. The lexicon lives until label returns, which covers the
    // nogil call that uses lexicon.get().
    const layout::ChosenEnumeratorLexicon lexicon(enum_lexicon, std::move(custom), layout::kStructureLexiconTexts);
    // stage tells label_structure which results to produce: features, labels or heading
    // candidates.
    return nogil(
        [&] { return layout::label_structure(text.s, lexicon.get(), scoring_options, decoder_options, stage); });
}

// Takes the vector non-const so that each record can be moved into its Python wrapper; afterwards
// the vector holds moved-from records.
Ref feature_list(std::vector<layout::HeadingFeatureVector>& features) {
    return list_of(features, [](layout::HeadingFeatureVector& f) { return wrap(std::move(f)); });
}

Ref label_list(const std::vector<layout::LineLabel>& labels) {
    // Each label becomes its name string from kLineLabelNames.
    return list_of(labels, [](layout::LineLabel l) { return name_str<layout::kLineLabelNames>(l); });
}

// An absent dict becomes null, which scoring_config and decoder_config read as every default.
PyObject* dict_or_null(const std::optional<Dict>& d) { return d ? d->p : nullptr; }

}  // namespace

// Only exposes the record's own heading_emit_cost.
VESK_METHOD(feature_emit_cost, "heading_emit_cost($self)",
            "The cost of labelling the line a heading: 1 - score, clamped to [0, 2].",
            [](const layout::HeadingFeatureVector& self) { return self.heading_emit_cost(); });

VESK_METHOD(candidate_picked_depth, "picked_depth($self)",
            "The depth to nest the heading at.\n\n"
            "The ATX depth if not 0, else the hierarchy level if not 0, else the numeric depth + 6\n"
            "(at most 255) if not 0, so that keyword headings sit above numbered ones; else 0.",
            [](const layout::HeadingCandidate& self) { return self.picked_depth(); });

VESK_FN(py_score_heading_features_fn,
        "py_score_heading_features(text, *, enum_lexicon=None, custom_enum_lexicon=None, **scoring_kwargs)",
        "One HeadingFeatureVector per line of `text`.\n\n"
        "Every keyword other than enum_lexicon and custom_enum_lexicon is a scoring\n"
        "option (heading_lexicon, custom_heading_lexicon, hierarchy_lexicon,\n"
        "custom_hierarchy_lexicon, threshold, short_line_chars, long_prose_chars,\n"
        "max_heading_indent, inline_colon_max_left_chars, definition_head_chars,\n"
        "definition_verbs, form_field_brackets, weights); other keywords are ignored.\n"
        "enum_lexicon names the enumerator keywords (None means english_legal_us);\n"
        "custom_enum_lexicon, a list of (pattern, kind) tuples, replaces it.",
        [](Text text, std::optional<std::string_view> enum_lexicon, std::optional<CustomPairs>&& custom_enum_lexicon,
           Kwargs scoring_kwargs) {
            // The keyword dict serves as the scoring dict, and the decoder is passed null, so
            // every decoder option keeps its default.
            layout::StructureLabels r = label(text, enum_lexicon, std::move(custom_enum_lexicon),
                                              scoring_kwargs.dict.get(), nullptr, layout::StructureStage::Features);
            // Only the features of the result are returned; they are moved into their Python
            // wrappers.
            return feature_list(r.features);
        });

VESK_FN(py_decode_line_labels_fn,
        "py_decode_line_labels(text, *, enum_lexicon=None, custom_enum_lexicon=None, scoring=None, decoder=None)",
        "One label per line of `text`.\n\n"
        "Each label is one of \"blank\", \"heading\", \"body\", \"list_item\", \"table_row\",\n"
        "\"metadata\" and \"boilerplate\".\n\n"
        "scoring holds the options of py_score_heading_features; decoder holds\n"
        "force_blank_label, force_boilerplate_label, emissions (a dict of emission\n"
        "weights), transitions (7 rows of 7 costs, previous label by current label) and\n"
        "post_decode (a dict of the rules applied after decoding).",
        [](Text text, std::optional<std::string_view> enum_lexicon, std::optional<CustomPairs>&& custom_enum_lexicon,
           const std::optional<Dict>& scoring, const std::optional<Dict>& decoder) {
            // The Labels stage is asked for, and only the labels are turned into Python strings.
            const layout::StructureLabels r =
                label(text, enum_lexicon, std::move(custom_enum_lexicon), dict_or_null(scoring), dict_or_null(decoder),
                      layout::StructureStage::Labels);
            return label_list(r.labels);
        });

VESK_FN(py_label_lines_fn,
        "py_label_lines(text, *, enum_lexicon=None, custom_enum_lexicon=None, scoring=None, decoder=None)",
        "Labels, heading features and heading candidates of every line of `text`.\n\n"
        "Returns a dict: \"labels\" (as py_decode_line_labels), \"features\" (one\n"
        "HeadingFeatureVector per line) and \"candidates\" (one HeadingCandidate per line\n"
        "labelled heading, in line order). The arguments are those of py_decode_line_labels.",
        [](Text text, std::optional<std::string_view> enum_lexicon, std::optional<CustomPairs>&& custom_enum_lexicon,
           const std::optional<Dict>& scoring, const std::optional<Dict>& decoder) {
            layout::StructureLabels r = label(text, enum_lexicon, std::move(custom_enum_lexicon), dict_or_null(scoring),
                                              dict_or_null(decoder), layout::StructureStage::Candidates);
            // Built once, on the first call, and reused on every later call.
            static const DictKeys<3> keys({"labels", "features", "candidates"});
            // The three Ref objects own the lists until the function returns; keys.make gets raw
            // pointers to them, in the same order as the keys.
            const Ref labels = label_list(r.labels), features = feature_list(r.features);
            const Ref candidates =
                list_of(r.candidates, [](layout::HeadingCandidate& c) { return wrap(std::move(c)); });
            return keys.make({labels.get(), features.get(), candidates.get()});
        });

// Runs with the interpreter lock held; no options are read.
VESK_FN(py_citation_density_fn, "py_citation_density(text)",
        "The share of citation-like tokens among the white-space-separated tokens of `text`.\n\n"
        "Citation-like are tokens holding '\u00a7', and abbreviations of 2 to 8 ASCII letters,\n"
        "digits and periods ending in a period ('U.S.C.', 'Art.', 'pp.'). 0.0 without tokens.",
        [](Text text) { return layout::citation_density(text.s); });

// Registers the two classes first, then the four functions.
void register_structure(py::Submodule& m) {
    m.cls<layout::HeadingFeatureVector>();
    m.cls<layout::HeadingCandidate>();
    m.fn<py_score_heading_features_fn>();
    m.fn<py_decode_line_labels_fn>();
    m.fn<py_label_lines_fn>();
    m.fn<py_citation_density_fn>();
}

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::layout::HeadingFeatureVector, b) {
    using namespace vesk::bind;
    b.doc(
        "Per-line heading-feature vector.\n\n"
        "Each field means what the core record of the same name holds, one to one: flags\n"
        "are the ints 0 and 1, score and citation_density floats, hierarchy_depth and\n"
        "atx_depth ints (0: none).");
    // add_field_getters adds one getter for each field of the core record.
    vesk::py::add_field_getters(b);
    b.method<feature_emit_cost>().repr<feature_repr>();
}

VESK_CLASS_BUILD(vesk::core::layout::HeadingCandidate, b) {
    using namespace vesk::bind;
    using C = vesk::core::layout::HeadingCandidate;
    // The record's field line is exposed under the Python name line_index.
    b.get<&C::line>("line_index", "The 0-based index of the line.")
        .get<&C::score>("score", "The line's heading score.")
        .get<&C::hierarchy_level>("hierarchy_level",
                                  "The depth of the line's hierarchy keyword, 1 shallowest; 0: none.")
        .get<&C::numeric_depth>("numeric_depth", "The depth the line's enumerator kind suggests; 0: none.")
        .get<[](const C& c) {
            // Applies the same test as has_kind: a kind outside the names table reads as None
            // instead of a name.
            return has_kind(c) ? vesk::py::name_str<vesk::core::layout::kEnumeratorKindNames>(c.enumerator_kind)
                               : vesk::py::none_ref();
        }>("enumerator_kind", "The kind name of the line's enumerator, or None.")
        .get<&C::atx_depth>("atx_depth", "The '#' count of a Markdown ATX heading, 1 to 6; 0: none.")
        .method<candidate_picked_depth>()
        .repr<candidate_repr>();
}
