/*
 * Checks the JSON helpers from both sides: writing keeps insertion order and gives no text for a
 * non-finite number, and reading gives an empty optional when a field is absent or of another
 * kind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CorvelCore/Platform/Json.h"

using namespace corvel;

TEST(Json, KeepsFieldOrderAndRefusesNonFiniteNumbers)
{
    Json j;
    j["zeta"] = 1;
    j["alpha"] = 2.5;
    EXPECT_EQ(*JsonText::dump(j), R"({"zeta":1,"alpha":2.5})");
    // The NaN sits in an object inside an array, so the refusal has to reach nested values.
    Json bad = Json::array({Json{{"x", std::numeric_limits<double>::quiet_NaN()}}});
    EXPECT_FALSE(JsonText::dump(bad));
    bad = Json{{"x", Json::array({1.0, INFINITY})}};
    EXPECT_FALSE(JsonText::dumpBytes(bad));
}

TEST(Json, LenientReads)
{
    const auto j = JsonText::parse(std::string_view(R"({"n":3,"s":"é","b":true,"f":2.5})"));
    ASSERT_TRUE(j);
    EXPECT_EQ(JsonText::integer(*j, "n"), 3);
    // 2.5 is not truncated to 2.
    EXPECT_EQ(JsonText::integer(*j, "f"), std::nullopt);
    EXPECT_EQ(JsonText::number(*j, "f"), 2.5);
    EXPECT_EQ(JsonText::string(*j, "s"), "é");
    EXPECT_EQ(JsonText::string(*j, "n"), std::nullopt);
    EXPECT_EQ(JsonText::boolean(*j, "b"), true);
    EXPECT_EQ(JsonText::number(*j, "missing"), std::nullopt);
    EXPECT_FALSE(JsonText::parse(std::string_view(R"({"n":3} trailing)")));
    EXPECT_FALSE(JsonText::parse(std::string_view("")));
}
