/*
 * Checks that setIfChanged assigns and returns true only when the new value differs from the
 * field's, and emits the given signal just then. The tests with a signal count its emissions
 * through a lambda connected to a probe object and compare that count with the returned booleans;
 * the last test leaves object and signal out.
 */
#include "CorvelQt/SetIfChanged.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Qt/SetIfChangedProbe.h"

namespace corvel {
namespace {

TEST(SetIfChanged, EmitsOnlyOnARealChange)
{
    test::SetIfChangedProbe probe;
    int emitted = 0;
    QObject::connect(&probe, &test::SetIfChangedProbe::countChanged, [&emitted] { ++emitted; });

    EXPECT_FALSE(setIfChanged(probe.count, 0, &probe, &test::SetIfChangedProbe::countChanged));
    EXPECT_EQ(emitted, 0);
    EXPECT_TRUE(setIfChanged(probe.count, 3, &probe, &test::SetIfChangedProbe::countChanged));
    EXPECT_EQ(probe.count, 3);
    EXPECT_EQ(emitted, 1);
    // The second 3 equals the stored one, so the count of emissions stays at 1.
    EXPECT_FALSE(setIfChanged(probe.count, 3, &probe, &test::SetIfChangedProbe::countChanged));
    EXPECT_EQ(emitted, 1);
}

// A null text means "none": setting an empty text over it is a change, and
// the field keeps the exact value it was given.
TEST(SetIfChanged, NullAndEmptyTextsDiffer)
{
    test::SetIfChangedProbe probe;
    int emitted = 0;
    QObject::connect(&probe, &test::SetIfChangedProbe::textChanged, [&emitted] { ++emitted; });

    EXPECT_FALSE(setIfChanged(probe.text, QString(), &probe, &test::SetIfChangedProbe::textChanged));
    EXPECT_TRUE(setIfChanged(probe.text, QStringLiteral(""), &probe, &test::SetIfChangedProbe::textChanged));
    EXPECT_FALSE(probe.text.isNull());
    EXPECT_FALSE(setIfChanged(probe.text, QStringLiteral(""), &probe, &test::SetIfChangedProbe::textChanged));
    EXPECT_TRUE(setIfChanged(probe.text, QString(), &probe, &test::SetIfChangedProbe::textChanged));
    EXPECT_TRUE(probe.text.isNull());
    // Two of the four calls changed the text: null to empty, and empty back to null.
    EXPECT_EQ(emitted, 2);
}

TEST(SetIfChanged, WithoutSignalTellsWhetherTheValueChanged)
{
    std::vector<int> list{1, 2};
    EXPECT_FALSE(setIfChanged(list, std::vector<int>{1, 2}));
    EXPECT_TRUE(setIfChanged(list, std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list, (std::vector<int>{1, 2, 3}));

    std::optional<int> none;
    EXPECT_FALSE(setIfChanged(none, std::optional<int>()));
    // An optional holding 0 differs from an empty one, though 0 is its type's default value.
    EXPECT_TRUE(setIfChanged(none, std::optional<int>(0)));
    EXPECT_EQ(none, 0);
}

} // namespace
} // namespace corvel
