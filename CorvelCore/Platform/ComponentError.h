#pragma once
// The error convention of the whole core: each component has an enumeration of
// failure kinds and throws ComponentError<Kind>, which carries the kind and an
// optional detail (a file name, the offending value...). The enumeration comes
// with a function `std::string_view errorKindName(Kind)` found by ADL, which
// gives the case name for what() and for logs.

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace corvel {

template <typename Kind>
class ComponentError : public std::exception {
public:
    explicit ComponentError(Kind kind, std::string detail = {})
        : kind_(kind), detail_(std::move(detail))
    {
        message_ = std::string(errorKindName(kind_));
        if (!detail_.empty()) {
            message_ += ": ";
            message_ += detail_;
        }
    }

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const ComponentError& a, const ComponentError& b)
    {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_;
    }

private:
    Kind kind_;
    std::string detail_;
    std::string message_;
};

} // namespace corvel
