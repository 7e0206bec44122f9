// Submodule `content_type`.
#include <cstddef>

#include "bindings/util/bind.hpp"
#include "bindings/util/dict.hpp"
#include "bindings/util/registry.hpp"
#include "core/detect/detect.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace detect = core::detect;

namespace {

// The three result strings of every row, and of data no row accepts (the
// last entry), made once when the submodule is created: a detection then
// only builds its dict.
struct ResultStrings {
    PyObject* mime_type;
    PyObject* extension;
    PyObject* group;
};

constexpr size_t kResultCount = detect::kFileTypeCount + 1;

struct ResultTable {
    DictKeys<3> keys{{"mime_type", "extension", "group"}};
    ResultStrings rows[kResultCount];

    ResultTable() {
        const auto& types = detect::file_types();
        for (size_t i = 0; i < detect::kFileTypeCount; ++i)
            rows[i] = {str(types[i].mime_type).release(), str(types[i].extension).release(),
                       str(types[i].group).release()};
        rows[detect::kFileTypeCount] = {str("").release(), str("").release(), str(detect::kUnknownGroup).release()};
    }
};

const ResultTable& result_table() {
    static const ResultTable table;
    return table;
}

Ref result_dict(size_t index) {
    const ResultTable& t = result_table();
    const ResultStrings& r = t.rows[index];
    return t.keys.make({r.mime_type, r.extension, r.group});
}

}  // namespace

VESK_FN(py_detect_fn, "py_detect(data)", "Detect the content type of a bytes-like object via magic-bytes signature.",
        [](Bytes data) { return result_dict(detect::detect(data.s).value_or(detect::kFileTypeCount)); });

void register_content_type(py::Submodule& m) {
    result_table();
    m.fn<py_detect_fn>();
}

}  // namespace vesk::bind
