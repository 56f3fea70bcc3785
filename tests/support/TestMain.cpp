// Test entry: sets the process locale from the environment (fr_FR.UTF-8 under
// CTest), as the application does, so that any number written or read through
// the C locale functions shows up as a French comma.
#include <clocale>

#include <gtest/gtest.h>

#include "tests/support/TimeZoneScope.h"

#ifdef CORVEL_FULL_LEAK_STACKS
// The allocations' stacks are unwound in full (see tests/CMakeLists.txt).
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv)
{
    corvel::test::keepTimeZoneVariable();
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
