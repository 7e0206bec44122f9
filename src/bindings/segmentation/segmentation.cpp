// Submodule `segmentation`: the single ordered registration list of its
// members (the order of __all__).
#include "bindings/segmentation/boilerplate.hpp"
#include "bindings/segmentation/enumerator.hpp"
#include "bindings/segmentation/lines.hpp"
#include "bindings/segmentation/normalize.hpp"
#include "bindings/segmentation/punkt.hpp"
#include "bindings/segmentation/segments.hpp"
#include "bindings/util/registry.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/punkt/tokenizer.hpp"
#include "core/punkt/trainer.hpp"

namespace vesk::bind {

// Classes are added before functions, and the order of these calls fixes the order of the
// submodule's members.
void register_segmentation(py::Submodule& m) {
    m.cls<PunktParametersHandle>();
    m.cls<core::punkt::SentenceTokenizer>();
    m.cls<core::punkt::Trainer>();
    m.cls<LineRecordObject>().cls<NormalizedTextObject>();
    m.cls<core::layout::BoilerplateRun>();
    m.cls<EnumeratorObject>();
    // register_segment_functions adds three functions, one after another, between py_segment_lines
    // and py_extract_line_records.
    register_segment_lines(m);
    register_segment_functions(m);
    register_extract_line_records(m);
    register_normalize(m);
    register_detect_boilerplate(m);
    register_parse_enumerator(m);
}

}  // namespace vesk::bind
