#pragma once
// Tests against a Secret Service that never answers: a real keyring daemon
// stopped with SIGSTOP on a session bus of its own (stopped-keyring.sh). The
// test executable runs one of its own tests again under that script, since a
// process's session bus cannot be changed once it is connected.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <sys/wait.h>

#include "tests/support/TempDir.h"

namespace corvel::test {

/// True inside stopped-keyring.sh, where such a child test does its checks.
inline bool inStoppedKeyring()
{
    const char* flag = std::getenv("CORVEL_STOPPED_KEYRING");
    return flag != nullptr && std::string_view(flag) == "1";
}

struct ChildRun {
    int status = -1;    ///< the child's exit status, -1 when it did not exit
    std::string output; ///< its standard output and error
    bool passed() const { return status == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos; }
};

/// Runs this executable's test `name` ("Suite.Test") under stopped-keyring.sh.
inline ChildRun runWithStoppedKeyring(const std::string& name)
{
    const TempDir folder;
    const std::filesystem::path log = folder.path() / "child.log";
    const std::string command = "bash '" CORVEL_TEST_DATA_DIR "/../support/stopped-keyring.sh' '"
                                + std::filesystem::read_symlink("/proc/self/exe").string() + "' --gtest_filter='"
                                + name + "' >'" + log.string() + "' 2>&1";
    const int raw = std::system(command.c_str());
    ChildRun run;
    if (raw != -1 && WIFEXITED(raw))
        run.status = WEXITSTATUS(raw);
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

} // namespace corvel::test
