/*
 * Converts text from a named character set to UTF-8 through two ICU converters and a UTF-16 pivot
 * buffer between them. Opening prepares both converters; each append then feeds one piece and
 * leaves incomplete input in the shared state for the next. Pieces must therefore arrive in order,
 * with `last` set on the final one.
 */
#include "CorvelCore/Platform/Utf8Transcoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace corvel {

struct Utf8Transcoder::State {
    UConverter* source = nullptr;
    UConverter* utf8 = nullptr;
    UChar pivot[1024];
    // These point into `pivot` and mark what is not yet written out. The state lives on the heap,
    // so moving the transcoder leaves them valid.
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    bool started = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (source)
            ucnv_close(source);
        if (utf8)
            ucnv_close(utf8);
    }
};

Utf8Transcoder::Utf8Transcoder(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
Utf8Transcoder::Utf8Transcoder(Utf8Transcoder&&) noexcept = default;
Utf8Transcoder& Utf8Transcoder::operator=(Utf8Transcoder&&) noexcept = default;
Utf8Transcoder::~Utf8Transcoder() = default;

std::optional<Utf8Transcoder> Utf8Transcoder::open(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    // ICU needs a terminated name, which a string_view does not promise.
    const std::string terminated(name);
    auto state = std::make_unique<State>();
    UErrorCode status = U_ZERO_ERROR;
    state->source = ucnv_open(terminated.c_str(), &status);
    if (U_FAILURE(status) || !state->source)
        return std::nullopt;
    state->utf8 = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status) || !state->utf8)
        return std::nullopt;
    // A sequence that is no character must fail the text, not become U+FFFD.
    ucnv_setToUCallBack(state->source, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return Utf8Transcoder(std::move(state));
}

bool Utf8Transcoder::append(std::string_view bytes, bool last, std::string& out)
{
    State& s = *state_;
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    for (;;) {
        char buffer[16384];
        char* target = buffer;
        // Reset on each turn, because ICU does nothing when handed a failing status.
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(s.utf8, s.source, &target, buffer + sizeof buffer, &source, sourceEnd, s.pivot,
                       &s.pivotSource, &s.pivotTarget, s.pivot + sizeof s.pivot / sizeof s.pivot[0],
                       s.started ? 0 : 1, last ? 1 : 0, &status);
        s.started = true;
        // Appended before the status is checked, so on failure `out` keeps the text converted so
        // far.
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        // Only the output buffer was full; `source` has advanced, and the next turn continues from
        // there.
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        return U_SUCCESS(status);
    }
}

} // namespace corvel
