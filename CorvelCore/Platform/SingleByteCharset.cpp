#include "CorvelCore/Platform/SingleByteCharset.h"

#include <memory>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

namespace corvel::SingleByteCharset {

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};

} // namespace

std::optional<Table> table(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    const std::string terminated(name);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(terminated.c_str(), &status));
    if (U_FAILURE(status) || !converter || ucnv_getMaxCharSize(converter.get()) != 1)
        return std::nullopt;
    // A byte without a mapping must stay an error, not become U+FFFD or SUB.
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;

    Table result{};
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        UChar out[4];
        status = U_ZERO_ERROR;
        ucnv_reset(converter.get());
        const int32_t n = ucnv_toUChars(converter.get(), out, 4, &byte, 1, &status);
        // A byte of a single-byte set is one BMP character or nothing.
        result[static_cast<std::size_t>(b)] = U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(out[0]) ? out[0] : -1;
    }
    return result;
}

} // namespace corvel::SingleByteCharset
