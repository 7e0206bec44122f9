// Submodule `segmentation`: the single ordered registration list of its
// members (the order of __all__).
#include "bindings/segmentation/enumerator.hpp"
#include "bindings/segmentation/lines.hpp"
#include "bindings/segmentation/normalize.hpp"
#include "bindings/segmentation/punkt.hpp"
#include "bindings/util/registry.hpp"

namespace vesk::bind {

void register_segmentation(py::Submodule& m) {
    m.cls<PunktParametersHandle>();
    m.cls<LineRecordObject>().cls<NormalizedTextObject>();
    m.cls<EnumeratorObject>();
    register_extract_line_records(m);
    register_normalize(m);
    register_parse_enumerator(m);
}

}  // namespace vesk::bind
