// The PunktTrainer class of submodule `segmentation`.
#include <string>
#include <utility>
#include <vector>

#include "bindings/segmentation/punkt.hpp"
#include "core/persist/container.hpp"
#include "core/punkt/model_files.hpp"
#include "core/punkt/trainer.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace punkt = vesk::core::punkt;

namespace {

// Maps the Python flag to the trainer's reporting level: True gives Verbosity::Report, False gives
// Verbosity::Quiet.
punkt::Verbosity verbosity(bool verbose) { return verbose ? punkt::Verbosity::Report : punkt::Verbosity::Quiet; }

}  // namespace

// Each call builds a fresh, default-constructed Trainer; the docstring example shows the usual
// order of calls: abbreviations first, then training.
VESK_CTOR(punkt_trainer_new, "PunktTrainer()",
          "Punkt trainer: learn sentence boundary parameters from text.\n\n"
          "Example:\n"
          "    trainer = PunktTrainer()\n"
          "    trainer.add_abbreviations([\"Dr.\", \"Mr.\", \"U.S.\"])\n"
          "    params = trainer.train(\"Training text here...\")\n"
          "    tokenizer = PunktTokenizer(params)",
          [] { return punkt::Trainer{}; });

VESK_METHOD(punkt_trainer_train, "train($self, text, verbose=False)", "Train on text and return learned parameters.",
            [](punkt::Trainer& self, Text text, Def<bool> verbose) {
                // The training pass runs inside nogil, so it must not touch Python objects. The
                // returned parameters are wrapped into a Python object only after nogil returns,
                // with the lock held again.
                return create_punkt_parameters_object(nogil([&] { return self.train(text.s, verbosity(*verbose)); }));
            });

// The file is read with the GIL held, as the caller may expect of a small
// list; its size is capped like every other load.
VESK_METHOD(punkt_trainer_load_abbreviations_from_json, "load_abbreviations_from_json($self, path)",
            "Load abbreviations from a JSON file (list of strings).", [](punkt::Trainer& self, std::string path) {
                // The byte cap comes from max_load_bytes_from_env and is passed to
                // read_abbreviation_list, which reads the whole list before anything is added.
                const std::vector<std::string> abbreviations =
                    punkt::read_abbreviation_list(path, core::persist::max_load_bytes_from_env());
                // The file path is passed as the source label of these abbreviations;
                // add_abbreviations passes the fixed label "direct" instead.
                self.add_provided_abbreviations(abbreviations, path);
                // Returns the number of entries read_abbreviation_list gave back, which is not
                // necessarily the number the trainer newly holds.
                return abbreviations.size();
            });

VESK_METHOD(punkt_trainer_add_abbreviations, "add_abbreviations($self, abbreviations)",
            "Add abbreviations directly (marked as provided/ground truth).",
            [](punkt::Trainer& self, std::vector<std::string> abbreviations) {
                // Returns nothing to Python; the strings are marked as provided under the label
                // "direct".
                self.add_provided_abbreviations(abbreviations, "direct");
            });

// Each chunk is fed with the lock released and nothing is returned; parameters come only from
// finalize_training, called after the last chunk.
VESK_METHOD(punkt_trainer_train_incremental, "train_incremental($self, text)",
            "Train incrementally on a chunk of text.",
            [](punkt::Trainer& self, Text text) { nogil([&] { self.train_incremental(text.s); }); });

VESK_METHOD(punkt_trainer_finalize_training, "finalize_training($self, verbose=False)",
            "Finalize training after all chunks and return parameters.", [](punkt::Trainer& self, Def<bool> verbose) {
                // Like train, but it turns the state built up by earlier train_incremental calls
                // into parameters.
                return create_punkt_parameters_object(nogil([&] { return self.finalize(verbosity(*verbose)); }));
            });

}  // namespace vesk::bind

VESK_CLASS_BUILD(vesk::core::punkt::Trainer, b) {
    using namespace vesk::bind;
    // Binds the constructor and the five methods above to the Python class.
    b.ctor<punkt_trainer_new>()
        .method<punkt_trainer_train>()
        .method<punkt_trainer_load_abbreviations_from_json>()
        .method<punkt_trainer_add_abbreviations>()
        .method<punkt_trainer_train_incremental>()
        .method<punkt_trainer_finalize_training>();
}
