#pragma once
// Console lines ("Corvel: …") and the categorised system log, both on standard
// error, one whole line per write so that threads never interleave. Secrets and
// personal data (coordinates of the user's places) are never passed here.

#include <string>
#include <string_view>

namespace corvel {

/// Writes `line` and a line break to standard error as one write.
void consoleLine(std::string_view line);

/// A logger of the system log under the bundle identifier "com.velmont.Corvel".
class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}
    void info(std::string_view message) const;
    void error(std::string_view message) const;
    const std::string& category() const noexcept { return category_; }

private:
    std::string category_;
};

} // namespace corvel
