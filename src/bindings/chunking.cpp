// Submodule `chunking`: token-budget packing of units given as NumPy arrays.
#include <cstdint>
#include <tuple>
#include <utility>

#include "bindings/util/bind.hpp"
#include "bindings/util/ndarray.hpp"
#include "bindings/util/registry.hpp"
#include "core/chunking/chunking.hpp"

namespace vesk::bind {
using namespace vesk::py;
namespace ch = core::chunking;

namespace {

using U32 = NdVector<uint32_t>;
using U32Out = ArrayOut<uint32_t>;

// The groups as five parallel uint32 arrays, one per field.
auto group_arrays(ch::PackedGroups g) {
    // g is taken by value and its five fields are moved out one by one, in the order the docstring
    // lists them: starts, ends, unit starts, unit ends, token sums.
    return std::make_tuple(U32Out::vector(std::move(g.starts)), U32Out::vector(std::move(g.ends)),
                           U32Out::vector(std::move(g.unit_starts)), U32Out::vector(std::move(g.unit_ends)),
                           U32Out::vector(std::move(g.token_sums)));
}

}  // namespace

// Docstring sections that the two packers share.
#define UNIT_ARGS                                                               \
    "    starts: 1-D uint32 array of per-unit start offsets (in characters).\n" \
    "    ends: 1-D uint32 array of per-unit end offsets (in characters).\n"     \
    "    token_counts: 1-D uint32 array of per-unit token counts.\n"
// Shared by both packers: a max_tokens of zero is refused, as each Raises section states.
#define MAX_TOKENS_ARG "    max_tokens: soft ceiling on the token sum of a chunk; must be > 0.\n"
// Ends with a blank line, so the Raises section that follows in each docstring begins after a gap.
#define GROUPS_RETURNED                                                       \
    "Returns:\n"                                                              \
    "    (group_starts, group_ends, group_unit_starts, group_unit_ends,\n"    \
    "    group_token_sums): arrays of equal length, one element per group.\n" \
    "\n"

// overlap_units is a Def, so leaving it out gives its default of 0, which means no overlap.
VESK_FN(pack_units_fn, "pack_units(starts, ends, token_counts, max_tokens, overlap_units=0)",
        "Pack ordered units into chunks under a token budget.\n"
        "\n"
        "The packing runs with the interpreter lock released and returns five\n"
        "parallel uint32 arrays describing the groups.\n"
        "\n"
        "Args:\n" UNIT_ARGS MAX_TOKENS_ARG
        "    overlap_units: number of trailing units to repeat in the next group;\n"
        "        0 for no overlap.\n"
        "\n" GROUPS_RETURNED
        "Raises:\n"
        "    ValueError: invalid configuration (zero max_tokens, mismatched\n"
        "        lengths of the parallel arrays).",
        [](U32 starts, U32 ends, U32 token_counts, uint32_t max_tokens, Def<uint32_t> overlap_units) {
            // group_arrays runs on the value nogil returns, so the arrays are built after the
            // released section, not inside it.
            return group_arrays(nogil([&] {
                return ch::pack_units(starts.elements(), ends.elements(), token_counts.elements(), max_tokens,
                                      *overlap_units);
            }));
        });

// Takes no overlap argument. adj_sim is float32 and drop_threshold a float. For example, with n =
// 4 units, adj_sim has 3 entries; if adj_sim[1] is below drop_threshold, a cut is placed before
// unit 2.
VESK_FN(semantic_pack_fn, "semantic_pack(starts, ends, token_counts, adj_sim, max_tokens, drop_threshold)",
        "Pack ordered units under a token budget *and* semantic-shift cuts.\n"
        "\n"
        "Follows pack_units for the budget rule and also inserts a boundary\n"
        "before unit i whenever the neighbour similarity at position i - 1 falls\n"
        "below drop_threshold. The caller computes adj_sim with cosine_adjacent\n"
        "of submodule similarity; only the greedy boundary scan runs here, with\n"
        "the interpreter lock released.\n"
        "\n"
        "Args:\n" UNIT_ARGS
        "    adj_sim: 1-D float32 array of length n - 1 (0 when n <= 1) of\n"
        "        neighbour cosine similarities.\n" MAX_TOKENS_ARG
        "    drop_threshold: similarity below which a topic shift is declared and\n"
        "        a cut forced; must lie in [-1, 1].\n"
        "\n" GROUPS_RETURNED
        "Raises:\n"
        "    ValueError: zero max_tokens, drop_threshold outside [-1, 1],\n"
        "        mismatched lengths of the parallel arrays, or an adj_sim length\n"
        "        other than n - 1.",
        [](U32 starts, U32 ends, U32 token_counts, NdVector<float> adj_sim, uint32_t max_tokens, float drop_threshold) {
            // The four input arrays are read by reference inside the lambda, and the result is
            // converted by the same group_arrays path that pack_units_fn uses.
            return group_arrays(nogil([&] {
                return ch::semantic_pack(starts.elements(), ends.elements(), token_counts.elements(),
                                         adj_sim.elements(), max_tokens, drop_threshold);
            }));
        });

#undef UNIT_ARGS
#undef MAX_TOKENS_ARG
#undef GROUPS_RETURNED

// Registers both packers on the submodule.
void register_chunking(py::Submodule& m) { m.fn<pack_units_fn>().fn<semantic_pack_fn>(); }

}  // namespace vesk::bind
