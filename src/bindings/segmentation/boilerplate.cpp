// BoilerplateRun and py_detect_boilerplate of submodule `segmentation`.
#include "bindings/segmentation/boilerplate.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/persist.hpp"
#include "core/base/names.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/text/quoted.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::bind {
using namespace vesk::py;
namespace layout = vesk::core::layout;

namespace {

// The repr shows only the kind name, the occurrence count and the quoted canonical text;
// line_indices, fingerprint and language_hint are left out.
std::string boilerplate_run_repr(const layout::BoilerplateRun& r) {
    std::string out = "BoilerplateRun(kind=";
    core::append_quoted(out, core::value_name(layout::kBoilerplateKindNames, r.kind));
    out += ", occurrences=" + std::to_string(r.occurrences) + ", canonical=";
    core::append_quoted(out, r.canonical_text);
    out += ")";
    return out;
}

}  // namespace

// The zero-argument constructor is what lets unpickling create an object first and fill it
// afterwards through SetState.
VESK_CTOR(boilerplate_run_new, "BoilerplateRun()",
          "One detected run of repeated boilerplate.\n\n"
          "Made by py_detect_boilerplate. A new object is an empty run of kind \"unknown\";\n"
          "unpickling fills it through __setstate__.",
          [] { return layout::BoilerplateRun{}; });

VESK_FN(py_detect_boilerplate_fn,
        "py_detect_boilerplate(text, *, lines_per_page=50, header_zone_lines=3, footer_zone_lines=3, "
        "min_occurrences=3, min_rate=0.5, skip_near_dup=False, near_dup_threshold=0.75, num_perm=64, "
        "shingle_size=4, zone_dominance=0.7, drop_empty=True)",
        "Detect boilerplate runs in `text`. Returns a list of `BoilerplateRun`.\n\n"
        "All keyword arguments default to the values documented on the Python\n"
        "wrapper. The function rebuilds line records internally, so the caller\n"
        "does not have to construct a list of `LineRecord` objects.",
        [](Text text, Options<layout::BoilerplateConfig> config) {
            // Keyword arguments missing from the call take the config's defaults, and detection
            // runs on the text's bytes with the GIL released.
            return nogil([&] { return layout::detect_boilerplate(text.s, *config); });
        });

// Only the function is registered here; the BoilerplateRun class is set up by VESK_CLASS_BUILD
// below.
void register_detect_boilerplate(py::Submodule& m) { m.fn<py_detect_boilerplate_fn>(); }

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::layout::BoilerplateRun, b) {
    using namespace vesk::bind;
    using Run = vesk::core::layout::BoilerplateRun;
    // Every field is a read-only getter; GetState and SetState together with the empty constructor
    // support pickling.
    b.ctor<boilerplate_run_new>()
        .get<&Run::line_indices>("line_indices", "Indices into the line-record list that produced this run.")
        .get<&Run::canonical_text>("canonical_text", "Normalized canonical form of the recurring line.")
        .get<&Run::occurrences>("occurrences", "Number of lines in the run (the length of line_indices).")
        .get<&Run::fingerprint>("fingerprint",
                                "64-bit fingerprint of the canonical text.\n\n"
                                "For page-number runs, of the page-number label instead\n"
                                "('page-numbers/bottom/arabic/12').")
        .get<[](const Run& r) { return vesk::py::name_str<layout::kBoilerplateKindNames>(r.kind); }>(
            "kind", "What the run is: \"page_number\", \"caption\", \"header\", \"footer\" or \"unknown\".")
        .get<&Run::language_hint>(
            "language_hint",
            "The language of the caption word that matched, for caption runs; None for other runs.\n\n"
            "One of \"english\", \"german\", \"french\", \"spanish\", \"italian\", \"portuguese\".")
        .method<vesk::py::GetState<Run>>()
        .method<vesk::py::SetState<Run>>()
        .repr<boilerplate_run_repr>();
}
