// Near-duplicate boilerplate: lines that recur with small changes (a running
// header with a changing chapter, a footer with a changing date). Every line
// no earlier stage took is signed with MinHash over character shingles and
// indexed in a banded LSH index; lines are then clustered greedily in line
// order, each unvisited line taking the unvisited lines estimated at least
// near_dup_threshold alike.
//
// Lines with one text have one signature, so the index holds texts, each
// signed once: a text is a candidate of a query exactly when its lines are,
// with the same estimate, and a text that reaches the threshold brings all
// its unvisited lines into the cluster at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/memory.hpp"
#include "core/base/string_map.hpp"
#include "core/hashing/lsh.hpp"
#include "core/hashing/minhash.hpp"
#include "core/layout/boilerplate.hpp"
#include "core/layout/detail/boilerplate.hpp"

namespace vesk::core::layout::detail {

namespace {

// The base seed of the detector's permutations ("vesknlp" in ASCII).
constexpr uint64_t kSeedBase = 0x007665736b6e6c70ULL;

// Refuses, before any work, signatures that cannot fit in memory: num_perm
// values per distinct text, held twice (here and in the index), and the
// index's band maps (at most one per permutation). A request that large would
// otherwise run until the machine runs out of memory.
void check_signatures_fit(uint64_t num_perm, size_t texts) {
    using u128 = unsigned __int128;
    if (exceeds_memory(static_cast<u128>(num_perm) * (16 * static_cast<u128>(texts) + 64))) throw_memory();
}

// The distinct texts of the lines to sign, and the lines of each text in
// ascending order (lines_of[first[t] .. first[t + 1])).
struct Texts {
    std::vector<std::string_view> text;
    std::vector<uint32_t> text_of;  // by line; only the lines to sign are set
    std::vector<uint32_t> first;
    std::vector<uint32_t> lines_of;

    Texts(const Detection& d, const std::vector<uint32_t>& lines) : text_of(d.keys.size()) {
        StringViewMap<uint32_t> number_of;
        number_of.reserve(lines.size());
        std::vector<uint32_t> count;
        for (uint32_t line : lines) {
            const auto [it, added] = number_of.try_emplace(d.keys[line].text, static_cast<uint32_t>(text.size()));
            if (added) {
                text.push_back(it->first);
                count.push_back(0);
            }
            text_of[line] = it->second;
            ++count[it->second];
        }
        first.assign(text.size() + 1, 0);
        for (size_t t = 0; t < text.size(); ++t) first[t + 1] = first[t] + count[t];
        lines_of.resize(lines.size());
        for (uint32_t line : lines) lines_of[first[text_of[line]]++] = line;  // ascending within each text
        for (size_t t = text.size(); t > 0; --t) first[t] = first[t - 1];
        first[0] = 0;
    }

    std::span<const uint32_t> lines_of_text(uint32_t t) const {
        return std::span<const uint32_t>(lines_of).subspan(first[t], first[t + 1] - first[t]);
    }
};

}  // namespace

std::vector<BoilerplateRun> near_duplicate_runs(const Detection& d, const std::vector<bool>& claimed) {
    const BoilerplateConfig& c = d.config;
    size_t remaining = 0;
    std::vector<uint32_t> lines;  // the lines to sign: keyed, unclaimed, not empty
    for (size_t i = 0; i < d.keys.size(); ++i) {
        if (!d.keys[i].present || claimed[i]) continue;
        ++remaining;
        if (!d.keys[i].text.empty()) lines.push_back(static_cast<uint32_t>(i));
    }
    if (remaining < c.min_occurrences || lines.empty()) return {};
    if (c.shingle_size == 0) throw_value(std::string(hashing::kZeroWindowText));

    const Texts texts(d, lines);
    const size_t n_texts = texts.text.size();
    check_signatures_fit(c.num_perm, n_texts);
    const auto width = static_cast<size_t>(c.num_perm);
    const hashing::MinHasher hasher{c.num_perm, kSeedBase};
    // An estimate is a share of agreeing values, never above 1: past that
    // threshold (or at NaN) no pair can pass, every line stays alone and no
    // run is found, so the signatures and the comparisons are not needed.
    if (!(c.near_dup_threshold <= 1.0)) return {};
    std::vector<uint64_t> values;
    values.reserve(n_texts * width);
    for (std::string_view t : texts.text) {
        const hashing::SignatureValues s = hashing::minhash_char_shingle_signature(hasher, t, c.shingle_size);
        values.insert(values.end(), s.begin(), s.end());
    }
    auto signature = [&](uint32_t t) { return std::span<const uint64_t>(values.data() + t * width, width); };

    const auto [bands, rows] = hashing::lsh_params_for_threshold(c.num_perm, c.near_dup_threshold);
    hashing::MinHashIndex index({bands, rows});
    index.reserve(n_texts);
    for (uint32_t t = 0; t < n_texts; ++t) index.insert(t, signature(t));

    // Clusters in line order. The candidates of a query are ranked by
    // estimate, highest first, then by line; visited lines are dropped before
    // they are estimated. A text that reaches the threshold gives up all its
    // unvisited lines, after which it is done.
    std::vector<bool> visited(d.keys.size(), false);
    std::vector<bool> done(n_texts, false);
    std::vector<std::vector<uint32_t>> clusters;
    std::vector<std::pair<double, uint32_t>> ranked;
    for (uint32_t line : lines) {
        if (visited[line]) continue;
        const std::span<const uint64_t> query = signature(texts.text_of[line]);
        ranked.clear();
        for (uint32_t t : index.candidates(query)) {
            if (done[t]) continue;
            const double estimate = hashing::signature_agreement(signature(t), query);
            if (!(c.near_dup_threshold <= estimate)) continue;
            for (uint32_t member : texts.lines_of_text(t))
                if (!visited[member]) ranked.emplace_back(estimate, member);
            done[t] = true;
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        std::vector<uint32_t> cluster;
        cluster.reserve(ranked.size() + 1);
        for (const auto& [estimate, member] : ranked) cluster.push_back(member);
        if (std::find(cluster.begin(), cluster.end(), line) == cluster.end()) cluster.push_back(line);
        for (uint32_t member : cluster) visited[member] = true;
        if (cluster.size() >= 2) clusters.push_back(std::move(cluster));
    }

    std::vector<BoilerplateRun> runs;
    for (std::vector<uint32_t>& cluster : clusters) {
        const uint32_t representative = cluster.front();
        if (auto run = accept_group(d, std::move(cluster), representative, d.keys[representative].fingerprint))
            runs.push_back(std::move(*run));
    }
    return runs;
}

}  // namespace vesk::core::layout::detail
