// Field lists: one declaration gives the visitor, the tied members and the names.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "core/base/fields.hpp"

namespace ffix {
struct Entry {
    int id = 0;
    std::string long_name;
    double w0 = 0;
};
// Spacing and a line break as a declaration may have them.
VESK_FIELDS(Entry, id, long_name, w0)
}  // namespace ffix

namespace {

constexpr auto kNames = field_names(static_cast<const ffix::Entry*>(nullptr));
static_assert(kNames.size() == 3 && kNames[0] == "id" && kNames[1] == "long_name" && kNames[2] == "w0");

TEST(Fields, OneListGivesVisitorMembersAndNames) {
    ffix::Entry e{1, "a", 0.5};
    std::string seen;
    auto visit = [&](int& id, std::string& name, double& w) { seen = std::to_string(id) + name + std::to_string(w); };
    fields(visit, e);
    EXPECT_EQ(seen, "1a0.500000");

    field_refs(e) = std::make_tuple(7, std::string("b"), 2.0);
    EXPECT_EQ(e.id, 7);
    EXPECT_EQ(e.long_name, "b");
    EXPECT_EQ(e.w0, 2.0);
    const ffix::Entry& c = e;
    EXPECT_EQ(&std::get<1>(field_refs(c)), &e.long_name);
}

}  // namespace
