// The build identity: the build-number reading table and the texts with
// missing values.
#include <gtest/gtest.h>

#include "Corvel/Shell/AppInfo.h"
#include "Corvel/Shell/VersionBadge.h"

namespace corvel {
namespace {

// Reads the whole text as a signed 64-bit number or gives 0, so a result of 0 does not tell a real
// "0" from an unreadable text.
TEST(AppInfo, BuildNumberReadingTable)
{
    // The limits are exact: 9223372036854775807 is read, and one more gives 0 instead of being
    // held to the maximum.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"212", 212}, {"+212", 212}, {"-3", -3}, {"0", 0}, {"212a", 0}, {" 212", 0}, {"212 ", 0}, {"+", 0}, {"-", 0},
        {"", 0}, {"?", 0}, {"1.4", 0}, {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0}, {"123456789012345678901234567890", 0}, {"+-1", 0},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(AppInfo::parseBuildNumber(text), number) << '"' << text << '"';
}

TEST(AppInfo, MissingTextsReadAsQuestionMarks)
{
    using AppInfo::Bundle;
    EXPECT_EQ(AppInfo::versionString(Bundle{"1.4", "212"}), "1.4 (212)");
    EXPECT_EQ(AppInfo::buildNumber(Bundle{"1.4", "212"}), 212);
    EXPECT_EQ(AppInfo::versionString(Bundle{"1.4", std::nullopt}), "1.4 (?)");
    EXPECT_EQ(AppInfo::buildString(Bundle{"1.4", std::nullopt}), "?");
    // A missing build shows as "?" in texts but counts as 0 as a number.
    EXPECT_EQ(AppInfo::buildNumber(Bundle{"1.4", std::nullopt}), 0);
    EXPECT_EQ(AppInfo::versionString(Bundle{}), "? (?)");
}

TEST(AppInfo, ThisBuildCarriesTheProjectVersionAndItsBuildNumber)
{
    const AppInfo::Bundle bundle = AppInfo::bundle();
    // Both fields are optional and are dereferenced below, so the test stops here if either is
    // absent.
    ASSERT_TRUE(bundle.shortVersion && bundle.build);
    EXPECT_EQ(AppInfo::versionString(), *bundle.shortVersion + " (" + *bundle.build + ")");
    EXPECT_EQ(VersionBadge::badgeText().toStdString(), "ALPHA " + AppInfo::versionString());
}

} // namespace
} // namespace corvel
