#include "core/base/errors.hpp"
#include "core/base/files.hpp"
#include "core/fst/detail/automaton.hpp"
#include "core/fst/detail/builder.hpp"
#include "core/fst/fst.hpp"
#include "core/unicode/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::core::fst {
namespace {

struct Texts {
    const char* build;
    const char* finalize;
    const char* load;
};
constexpr Texts kSetTexts{"FST build error: ", "FST finalize error: ", "FST load error: "};
constexpr Texts kMapTexts{"FST map build error: ", "FST map finalize error: ", "FST map load error: "};

template <class Feed>
Image build_with(FstKind kind, const Texts& texts, Feed&& feed) {
    Builder b(kind);
    try {
        feed(b);
    } catch (const Error& e) {
        throw_value(texts.build + e.text());
    }
    std::string bytes;
    try {
        bytes = b.finish();
    } catch (const Error& e) {
        throw_value(texts.finalize + e.text());
    }
    auto img = Image::open(std::move(bytes));
    if (!img) throw_value(std::string(texts.load) + std::string(kFstErrorText));
    return std::move(*img);
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) out.push_back(unicode::decode_next(s.data(), s.size(), i));
    return out;
}

// Big-endian integer of the bytes [from, from + 8) of k, zero-padded: it
// orders like those bytes.
uint64_t packed_bytes(std::string_view k, size_t from) noexcept {
    uint64_t h = 0;
    for (size_t i = from; i < from + 8; ++i) h = (h << 8) | (i < k.size() ? static_cast<uint8_t>(k[i]) : 0);
    return h;
}

// A key with its first sixteen bytes as two integers that order like the
// bytes themselves.
struct SortItem {
    uint64_t head;
    uint64_t tail;
    std::string_view key;
};

// The keys sorted by bytes (repeats kept). The comparisons are integer
// compares on contiguous memory; only keys that agree on sixteen bytes (or
// differ only by trailing NUL bytes) read their strings. The items are first
// spread by their first two bytes (one counting pass), so each sort that
// follows is small and stays in cache.
std::vector<SortItem> sorted_keys(const std::vector<std::string_view>& keys) {
    constexpr size_t kBuckets = size_t{1} << 16;
    constexpr int kShift = 48;  // the first two bytes of head
    std::vector<SortItem> items;
    items.reserve(keys.size());
    std::vector<size_t> starts(kBuckets + 1, 0);
    // The keys' bytes lie wherever their owners put them: each is asked for
    // a few keys ahead, so that the loads overlap instead of waiting in turn.
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + kAhead < keys.size()) __builtin_prefetch(keys[i + kAhead].data());
        const std::string_view k = keys[i];
        items.push_back(SortItem{packed_bytes(k, 0), packed_bytes(k, 8), k});
        ++starts[(items.back().head >> kShift) + 1];
    }
    for (size_t b = 0; b < kBuckets; ++b) starts[b + 1] += starts[b];
    std::vector<SortItem> spread(items.size());
    {
        std::vector<size_t> next(starts.begin(), starts.end() - 1);
        for (const SortItem& it : items) spread[next[it.head >> kShift]++] = it;
    }
    const auto less = [](const SortItem& a, const SortItem& b) {
        if (a.head != b.head) return a.head < b.head;
        if (a.tail != b.tail) return a.tail < b.tail;
        return a.key < b.key;
    };
    for (size_t b = 0; b < kBuckets; ++b)
        if (starts[b + 1] - starts[b] > 1) std::sort(spread.begin() + starts[b], spread.begin() + starts[b + 1], less);
    return spread;
}

}  // namespace

Image build_set(const std::vector<std::string_view>& keys) {
    const std::vector<SortItem> sorted = sorted_keys(keys);
    // The builder passes over a repeated key.
    return build_with(FstKind::Set, kSetTexts, [&](Builder& b) {
        constexpr size_t kAhead = 16;
        for (size_t i = 0; i < sorted.size(); ++i) {
            if (i + kAhead < sorted.size()) __builtin_prefetch(sorted[i + kAhead].key.data());
            b.insert(sorted[i].key);
        }
    });
}

void sort_key_value_entries(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::string_view(a.first) < std::string_view(b.first);
    });
}

Image build_map(const std::vector<Entry>& entries) {
    std::vector<Entry> sorted(entries);
    if (sorted.size() >= 2) sort_key_value_entries(sorted);
    // After the stable sort the first pair given for a key comes first: keep it.
    sorted.erase(
        std::unique(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.first == b.first; }),
        sorted.end());
    return build_with(FstKind::Map, kMapTexts, [&](Builder& b) {
        for (const Entry& e : sorted) b.insert(e.first, e.second);
    });
}

namespace {

Image adopt_bytes(std::string bytes, const Texts& texts) {
    auto img = Image::open(std::move(bytes));
    if (!img || !img->validate()) throw_value(std::string(texts.load) + std::string(kFstErrorText));
    return std::move(*img);
}

}  // namespace

Image fst_set_from_bytes(std::string bytes) { return adopt_bytes(std::move(bytes), kSetTexts); }

Image fst_map_from_bytes(std::string bytes) { return adopt_bytes(std::move(bytes), kMapTexts); }

std::vector<std::string> prefix_search(const Image& img, std::string_view prefix) {
    std::vector<std::string> out;
    img.stream(PrefixAutomaton(prefix), [&](std::string_view key) {
        if (unicode::validate_utf8(key.data(), key.size())) out.emplace_back(key);
    });
    return out;
}

std::vector<FuzzyHit> fuzzy_search(const Image& img, std::string_view query, uint32_t max_distance) {
    const std::u32string q = decode(query);
    LevenshteinAutomaton aut(q, max_distance);
    std::vector<FuzzyHit> hits;
    img.stream(aut, [&](std::string_view key) {
        if (!unicode::validate_utf8(key.data(), key.size())) return;
        hits.push_back(FuzzyHit{std::string(key), levenshtein_distance(q, decode(key))});
    });
    std::stable_sort(hits.begin(), hits.end(), compare_fuzzy_hits);
    return hits;
}

void save_image(const std::string& path, std::string_view bytes) {
    try {
        files::write_file_atomic(path, bytes);
    } catch (const Error& e) {
        throw_os("write " + path + ": " + e.text());
    }
}

namespace {

// The whole file, at most max_bytes of it; failures are OSError "read {path}: ...".
std::string read_image_file(const std::string& path, uint64_t max_bytes) {
    files::CappedRead data;
    try {
        data = files::read_file_capped(path, max_bytes);
    } catch (const Error& e) {
        throw_os("read " + path + ": " + e.text());
    }
    if (data.size > max_bytes) throw_os("read " + path + ": " + files::load_limit_text(data.size, max_bytes));
    return std::string(data.bytes.view());
}

}  // namespace

Image load_set_file(const std::string& path, uint64_t max_bytes) {
    std::string bytes = read_image_file(path, max_bytes);
    try {
        return fst_set_from_bytes(std::move(bytes));
    } catch (const Error& e) {
        throw_os(e.text());
    }
}

Image load_map_file(const std::string& path, uint64_t max_bytes) {
    return fst_map_from_bytes(read_image_file(path, max_bytes));
}

}  // namespace vesk::core::fst
