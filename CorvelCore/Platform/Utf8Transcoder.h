#pragma once
// Turns text in any character set ICU knows (Shift_JIS, GB18030, EUC-KR,
// UTF-32 …) into UTF-8, piece by piece, for readers whose parser knows fewer
// sets. A sequence cut between two pieces is carried over.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

class Utf8Transcoder {
public:
    /// Nothing when ICU does not know the name.
    static std::optional<Utf8Transcoder> open(std::string_view name);

    Utf8Transcoder(Utf8Transcoder&&) noexcept;
    Utf8Transcoder& operator=(Utf8Transcoder&&) noexcept;
    ~Utf8Transcoder();

    /// Appends the UTF-8 of `bytes` to `out`; `last` ends the text (a
    /// sequence still open then is an error). False when the bytes hold a
    /// sequence that is no character of the set.
    bool append(std::string_view bytes, bool last, std::string& out);

private:
    struct State;
    explicit Utf8Transcoder(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

} // namespace corvel
