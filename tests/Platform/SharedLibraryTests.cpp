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

struct Maths {
    Cosine* cosine = nullptr;
};

// How many times the loader below looked for libm (hidden, it stands for a missing library).
int looked = 0;

LoadedFunctions<Maths>::Loaded loadMaths()
{
    ++looked;
    const SharedLibrary maths("libm.so.6");
    Maths m;
    if (!maths.find(m.cosine, "cos"))
        return MissingLibrary("La bibliothèque mathématique manque : installez le paquet Debian libc6.", "libc6");
    return m;
}

// A library not found is said with the sentence of its loader, and not
// looked for again at every call (a scan of thousands of files asks each
// time); it is looked for again once what can be found changed.
TEST(SharedLibrary, AMissingLibraryIsSaidAndLookedForAgainOnlyOnceSomethingChanged)
{
    LoadedFunctions<Maths> functions(&loadMaths);
    looked = 0;
    hideLibrariesForTesting({"libm.so.6"});
    for (int call = 0; call < 3; ++call) {
        try {
            (void)functions.get();
            ADD_FAILURE() << "found";
        } catch (const MissingLibrary& e) {
            EXPECT_STREQ(e.what(), "La bibliothèque mathématique manque : installez le paquet Debian libc6.");
            EXPECT_EQ(e.packages(), "libc6");
        }
    }
    EXPECT_EQ(looked, 1);
    hideLibrariesForTesting({});
    EXPECT_DOUBLE_EQ(functions.get().cosine(0.0), 1.0);
    EXPECT_DOUBLE_EQ(functions.get().cosine(0.0), 1.0);
    EXPECT_EQ(looked, 2);
}

} // namespace
