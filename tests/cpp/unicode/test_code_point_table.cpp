// The table by code point: values on both sides of every edge that its two
// levels and the UTF-8 widths have, many pages at once, values that leave no
// trace in the next user of a thread's table, users that share a thread or
// keep a copy, and the order in which the values are handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"
#include "core/unicode/code_point_table.hpp"

namespace {

using vesk::core::unicode::CodePointTable;
using vesk::core::unicode::TableUse;
using Table = CodePointTable<uint32_t>;

constexpr char32_t kPage = Table::kPageSize;

// Code points at the edges: of the first pages, of one byte, ASCII, Latin-1
// and two bytes in UTF-8, around a page edge among the Greek letters, the
// ends of the ideographs, the planes, the last scalar value, and the largest
// value that four bytes can decode to.
const std::vector<char32_t> kEdges = {
    0,     1,     kPage - 1, kPage,  0x7F,   0x80,    0xFF,    0x100,   0x3BF,    0x3C0,
    0x7FF, 0x800, 0x4E00,    0x9FFF, 0xFFFF, 0x10000, 0x1F600, 0xFFFFF, 0x10FFFF, 0x1FFFFF,
};

std::string hex(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A value of c that is never zero.
uint32_t value_of(char32_t c) { return (static_cast<uint32_t>(c) * 2654435761u) | 1u; }

// Every code point of `set` holds its value; its neighbours, the largest
// char32_t and the values past the decodable ones hold none.
template <class View>
void expect_holds(const View& view, const std::vector<char32_t>& set) {
    std::map<char32_t, bool> held;
    for (char32_t c : set) held[c] = true;
    for (char32_t c : set) {
        EXPECT_EQ(view.get(c), value_of(c)) << hex(c);
        for (char32_t n : {c - 1, c + 1})
            if (!held.count(n)) {
                EXPECT_EQ(view.get(n), 0u) << hex(n);
            }
    }
    for (const char32_t c : {char32_t{0x200000}, char32_t{0x1234567}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(view.get(c), 0u) << hex(c);
}

std::vector<char32_t> spread(size_t count, char32_t step, char32_t from = 0) {
    std::vector<char32_t> out;
    for (size_t k = 0; k < count; ++k) out.push_back(from + static_cast<char32_t>(k) * step);
    return out;
}

TEST(CodePointTable, ValuesAtTheEdgesOfPagesAndWidths) {
    Table t;
    EXPECT_EQ(t.view().get(0), 0u);
    EXPECT_EQ(t.view().get(0x10FFFF), 0u);
    // Added from the top down and from the bottom up: the top level grows
    // at once and step by step.
    for (const bool down : {true, false}) {
        Table table;
        std::vector<char32_t> edges = kEdges;
        if (down) std::reverse(edges.begin(), edges.end());
        for (char32_t c : edges) table.at(c) = value_of(c);
        expect_holds(table.view(), kEdges);
    }
}

// Far more pages than one text of a word or two takes, one code point on
// each and several on some, which makes the table grow while it fills.
TEST(CodePointTable, ManyPagesAtOnce) {
    std::vector<char32_t> set = spread(5000, 0x1A3, 7);  // a page each, up to U+1FF5FC
    for (char32_t c : spread(40, 1, 0x4E00)) set.push_back(c);
    Table t;
    for (char32_t c : set) t.at(c) = value_of(c);
    expect_holds(t.view(), set);
}

// Each use of the thread's table sees none of the values of the uses before
// it, however many pages those made: more than the table keeps between uses,
// then a few, then values on the same pages as earlier ones.
TEST(CodePointTable, ThreadTableKeepsNothingFromOneUseToTheNext) {
    const std::vector<std::vector<char32_t>> uses = {
        spread(3000, 0x233, 3), kEdges, spread(64, 0x1D, 0x4E00), spread(64, 0x1D, 0x4E01),
        {0x3B1, 0x3C9},         {},     spread(32, 1, 0x3A0),
    };
    std::vector<char32_t> before;
    for (const auto& set : uses) {
        Table::Lease lease;
        Table::View view = lease.done();
        for (char32_t c : before) EXPECT_EQ(view.get(c), 0u) << hex(c);
        if (!set.empty()) {
            Table& table = lease.get();
            for (char32_t c : before) EXPECT_EQ(table.view().get(c), 0u) << hex(c);
            for (char32_t c : set) table.at(c) = value_of(c);
            view = lease.done();
        }
        expect_holds(view, set);
        before.insert(before.end(), set.begin(), set.end());
    }
}

// Two users on one thread at once: the second gets a table of its own, and
// neither sees the other's values; a kept copy outlives its lease's table,
// which the next user empties and fills again.
TEST(CodePointTable, UsersThatShareAThreadOrKeepACopy) {
    const std::vector<char32_t> first = spread(50, 0x101, 0x80), second = spread(50, 0x101, 0x81);
    Table::View kept_view;
    {
        Table::Lease kept(TableUse::Kept);
        {
            Table::Lease a, b;
            for (char32_t c : first) a.get().at(c) = value_of(c);
            for (char32_t c : second) b.get().at(c) = value_of(c);
            EXPECT_NE(&a.get(), &b.get());
            expect_holds(a.done(), first);
            expect_holds(b.done(), second);
        }
        Table& building = kept.get();  // the thread's table, free again
        for (char32_t c : kEdges) building.at(c) = value_of(c);
        kept_view = kept.done();
        expect_holds(kept_view, kEdges);
        Table::Lease next;
        for (char32_t c : first) next.get().at(c) = value_of(c);
        expect_holds(next.done(), first);
        expect_holds(kept_view, kEdges);
        for (char32_t c : first) {
            if (std::find(kEdges.begin(), kEdges.end(), c) == kEdges.end()) {
                EXPECT_EQ(kept_view.get(c), 0u) << hex(c);
            }
        }
    }
    // A kept lease that took no value, and one whose copy starts at the page
    // of the Greek letters: what lies below reads no value.
    Table::Lease empty(TableUse::Kept);
    EXPECT_EQ(empty.done().get(0x41), 0u);
    Table::Lease greek(TableUse::Kept);
    const std::vector<char32_t> letters = spread(25, 1, 0x3B1);
    for (char32_t c : letters) greek.get().at(c) = value_of(c);
    const Table::View view = greek.done();
    expect_holds(view, letters);
    for (const char32_t c : {U'\0', U'A', U'\u0390', U'\u03AF', U'\u0400'}) EXPECT_EQ(view.get(c), 0u) << hex(c);
}

TEST(CodePointTable, ThreadsFillTablesOfTheirOwn) {
    std::vector<std::vector<char32_t>> sets(4);
    for (size_t k = 0; k < sets.size(); ++k) sets[k] = spread(300, 0x3F + static_cast<char32_t>(k), 0x100 + k);
    std::vector<std::thread> threads;
    std::vector<int> good(sets.size(), 0);
    for (size_t k = 0; k < sets.size(); ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 200; ++round) {
                Table::Lease lease;
                const auto mine = [&](char32_t c) { return value_of(c) ^ static_cast<uint32_t>(round << 1); };
                for (char32_t c : sets[k]) lease.get().at(c) = mine(c);
                const Table::View view = lease.done();
                bool ok = true;
                for (char32_t c : sets[k]) ok &= view.get(c) == mine(c);
                for (char32_t c : sets[(k + 1) % sets.size()])
                    if (std::find(sets[k].begin(), sets[k].end(), c) == sets[k].end()) ok &= view.get(c) == 0;
                good[k] += ok;
            }
        });
    for (std::thread& t : threads) t.join();
    for (int g : good) EXPECT_EQ(g, 200);
}

// What no decoder of UTF-8 gives is refused rather than taken into memory:
// a code point beyond 21 bits, and more pages than 16-bit numbers count,
// which the scalar values (0x110000 / 32 pages) never take.
TEST(CodePointTable, RefusesWhatNoTextHolds) {
    Table t;
    EXPECT_THROW(t.at(0x200000), vesk::core::InternalFault);
    for (char32_t page = 0; page < UINT16_MAX; ++page) t.at(page * kPage) = value_of(page * kPage);
    EXPECT_THROW(t.at(UINT16_MAX * kPage), vesk::core::InternalFault);
    EXPECT_EQ(t.view().get(1234 * kPage), value_of(1234 * kPage));
}

TEST(CodePointTable, EachGivesTheValuesInCodePointOrder) {
    Table t;
    std::vector<char32_t> set = kEdges;
    for (char32_t c : spread(70, 0x3FF, 0x20001)) set.push_back(c);
    std::vector<char32_t> shuffled = set;
    std::reverse(shuffled.begin(), shuffled.end());
    std::rotate(shuffled.begin(), shuffled.begin() + 17, shuffled.end());
    for (char32_t c : shuffled) t.at(c) = value_of(c);
    std::vector<std::pair<char32_t, uint32_t>> got, want;
    t.each([&](char32_t c, uint32_t v) { got.emplace_back(c, v); });
    std::sort(set.begin(), set.end());
    for (char32_t c : set) want.emplace_back(c, value_of(c));
    EXPECT_EQ(got, want);
}

}  // namespace
