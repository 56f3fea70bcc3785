#include <gtest/gtest.h>

#include "CorvelCore/Platform/SharedLibrary.h"

using namespace corvel;

namespace {

using Cosine = double(double);

double cosineStandIn(double) { return 0; }

TEST(SharedLibrary, FindsAFunctionOfALibraryTheProgramDoesNotNeedToLink)
{
    // The maths library is loaded here already: opening it again is the case of
    // a library the program links, found at no cost.
    const SharedLibrary maths("libm.so.6");
    ASSERT_TRUE(maths);
    Cosine* cosine = nullptr;
    ASSERT_TRUE(maths.find(cosine, "cos"));
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
}

TEST(SharedLibrary, AMissingLibraryOrFunctionIsNullNotACrash)
{
    const SharedLibrary absent("libcorvel-absent.so.0");
    EXPECT_FALSE(absent);
    EXPECT_EQ(absent.function<Cosine>("cos"), nullptr);

    const SharedLibrary maths("libm.so.6");
    Cosine* missing = &cosineStandIn;
    EXPECT_FALSE(maths.find(missing, "corvel_no_such_function"));
    EXPECT_EQ(missing, nullptr);
}

} // namespace
