// The Punkt classes of submodule `segmentation`.
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "bindings/segmentation/punkt.hpp"
#include "bindings/util/persist.hpp"
#include "core/persist/container.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/parameters.hpp"
#include "core/punkt/states.hpp"

namespace vesk::bind {
namespace {

// A parameter set built here is moved into a shared pointer to const, so every handle and
// tokenizer that later shares it can only read it.
PunktParametersHandle hold(core::punkt::Parameters&& params) {
    return PunktParametersHandle{std::make_shared<const core::punkt::Parameters>(std::move(params))};
}

}  // namespace
}  // namespace vesk::bind

// The state of a parameter set is its JSON text.
template <>
struct vesk::py::StateCodec<vesk::bind::PunktParametersHandle> {
    using Input = Bytes;
    // The error kind is not used; the state is just the JSON text of the shared set.
    static std::string encode(const bind::PunktParametersHandle& h, core::ErrorKind) {
        return core::punkt::to_json(*h.params);
    }
    // Decoding builds a new shared set from the state, and the handle then points at it.
    // Tokenizers built from the earlier set keep that one.
    static bind::PunktParametersHandle decode(std::string_view state) {
        return bind::hold(core::punkt::parameters_from_state(state));
    }
};

namespace vesk::bind {
using namespace vesk::py;
namespace punkt = vesk::core::punkt;

// Each PunktParameters() call gets its own new empty set.
VESK_CTOR(punkt_parameters_new, "PunktParameters()",
          "Punkt model parameters (abbreviations, collocations, sentence starters, decision weights).\n\n"
          "Supports JSON and compressed (.npkt.gz) serialization.",
          [] { return hold(punkt::empty_parameters()); });

// Pickling goes through the StateCodec specialisation above, encoding to JSON and decoding from
// the state bytes.
VESK_METHOD(punkt_parameters_getstate, "__getstate__($self)", "", &get_state<PunktParametersHandle>);
VESK_METHOD(punkt_parameters_setstate, "__setstate__($self, state)", "", &set_state<PunktParametersHandle>);

VESK_STATIC(punkt_parameters_load, "load(path)", "Load from compressed file (.npkt.gz).", [](std::string path) {
    // The limits cap the file size read and the decompressed size that load_model accepts.
    const core::persist::Limits limits = core::persist::limits_from_env();  // read with the GIL held
    return nogil([&] { return hold(punkt::load_model(path, limits.max_load_bytes, limits.max_decompressed_bytes)); });
});

// The embedded model comes back already shared, so it is wrapped directly without hold.
VESK_STATIC(punkt_parameters_default_embedded, "default_embedded()",
            "Load the default Punkt model embedded in this `_native` shared object.\n\n"
            "The model (about 0.3 MB of gzip-compressed JSON, trained on public-domain\n"
            "English prose with a list of common English abbreviations) is built into\n"
            "the module, so sentence and paragraph segmentation work right after\n"
            "installation, with no model files. `PunktParameters.load(path)` remains the\n"
            "way to use a custom-trained model.",
            [] { return nogil([] { return PunktParametersHandle{punkt::embedded_model()}; }); });

VESK_METHOD(punkt_parameters_save, "save($self, path)", "Save to compressed file (.npkt.gz).",
            [](const PunktParametersHandle& self, std::string path) {
                // Saving only reads the immutable set, so it runs with the GIL released.
                nogil([&] { punkt::save_model(path, *self.params); });
            });

// Parsing JSON from a str keeps the GIL.
VESK_STATIC(punkt_parameters_from_json, "from_json(json)", "Load from JSON string.",
            [](Text json) { return hold(punkt::from_json(json.s)); });

VESK_METHOD(punkt_parameters_to_json, "to_json($self)", "Serialize to JSON string.",
            [](const PunktParametersHandle& self) { return punkt::to_json(*self.params); });

py::Ref create_punkt_parameters_object(core::punkt::SharedParameters params) {
    // The new object takes over the given pointer and shares the set with every other holder;
    // nothing is copied.
    return wrap(PunktParametersHandle{std::move(params)});
}

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::bind::PunktParametersHandle, b) {
    using namespace vesk::bind;
    using vesk::bind::PunktParametersHandle;
    using vesk::py::str;
    // The getters read the shared set on each access, and the list getters build new lists each
    // time. len() equals num_abbreviations.
    b.ctor<punkt_parameters_new>()
        .method<punkt_parameters_getstate>()
        .method<punkt_parameters_setstate>()
        .static_method<punkt_parameters_load>()
        .static_method<punkt_parameters_default_embedded>()
        .method<punkt_parameters_save>()
        .static_method<punkt_parameters_from_json>()
        .method<punkt_parameters_to_json>()
        .get<[](const PunktParametersHandle& h) { return h.params->abbrev_types.size(); }>("num_abbreviations")
        .get<[](const PunktParametersHandle& h) { return h.params->collocations.size(); }>("num_collocations")
        .get<[](const PunktParametersHandle& h) { return h.params->sent_starters.size(); }>("num_sent_starters")
        .get<[](const PunktParametersHandle& h) {
            // abbrev_types is walked as key/value pairs, and only the keys are exposed.
            return vesk::py::list_of(h.params->abbrev_types, [](const auto& kv) { return str(kv.first); });
        }>("abbreviations")
        .get<[](const PunktParametersHandle& h) {
            // Each collocation pair becomes a two-item tuple of str.
            return vesk::py::list_of(h.params->collocations, [](const auto& pair) {
                return vesk::py::to_py(std::make_tuple(str(pair.first), str(pair.second)));
            });
        }>("collocations")
        .get<[](const PunktParametersHandle& h) {
            return vesk::py::list_of(h.params->sent_starters, [](const std::string& s) { return str(s); });
        }>("sent_starters")
        .len<[](const PunktParametersHandle& h) { return h.params->abbrev_types.size(); }>()
        .repr<[](const PunktParametersHandle& h) {
            return "PunktParameters(abbreviations=" + std::to_string(h.params->abbrev_types.size()) +
                   ", collocations=" + std::to_string(h.params->collocations.size()) +
                   ", starters=" + std::to_string(h.params->sent_starters.size()) + ")";
        }>();
}
