#pragma once
// A written file read back whole, for tests that check what a program wrote.

#include <filesystem>
#include <string>

#include "CorvelCore/Platform/WholeFile.h"

namespace corvel::test {

/// The file's bytes; empty when there is no file to read (a test that checks nothing was written).
inline std::string readText(const std::filesystem::path& file)
{
    try {
        return readWholeFile<std::string>(file);
    } catch (const std::filesystem::filesystem_error&) {
        return {};
    }
}

} // namespace corvel::test
