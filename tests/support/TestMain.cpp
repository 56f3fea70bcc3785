// Test entry: sets the process locale from the environment (fr_FR.UTF-8 under
// CTest), as the application does, so that any number written or read through
// the C locale functions shows up as a French comma.
#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
