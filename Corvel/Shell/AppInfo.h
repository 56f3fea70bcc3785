#pragma once
// The identity of the running build: its build string, build number and
// version string. The short version and the build come from the build
// configuration (the project version and CORVEL_BUILD_NUMBER, default 1);
// the rules below hold for any pair of texts, each possibly absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::AppInfo {

/// The two texts a build carries.
struct Bundle {
    std::optional<std::string> shortVersion; ///< "1.4"
    std::optional<std::string> build;        ///< "212"
};

/// This build's texts.
Bundle bundle();

/// The build text, or "?" when absent.
std::string buildString(const Bundle& bundle);
/// An optional "+" or "-" and one or more decimal digits within the signed
/// 64-bit range, nothing else; any other text gives 0.
std::int64_t parseBuildNumber(std::string_view text);
std::int64_t buildNumber(const Bundle& bundle);
/// "1.4 (212)"; "?" in place of each absent text.
std::string versionString(const Bundle& bundle);

inline std::string buildString() { return buildString(bundle()); }
inline std::int64_t buildNumber() { return buildNumber(bundle()); }
inline std::string versionString() { return versionString(bundle()); }
/// The short version, or the empty text when absent (the feed's "v" item).
inline std::string shortVersion() { return bundle().shortVersion.value_or(std::string()); }

} // namespace corvel::AppInfo
