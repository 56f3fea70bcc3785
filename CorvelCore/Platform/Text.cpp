/*
 * Works on UTF-8 text along two paths. Case mapping, normalisation and trimming convert to ICU's
 * UTF-16 string and back, while validation, counting and truncation walk the bytes directly.
 * Search builds on the folding and lowercasing functions, and comparison on a collator made from
 * the locale name found in the environment. The collators and the break iterator are kept per
 * thread and built on first use. Several functions fall back to the input or to a simpler rule
 * when ICU reports an error.
 */
#include "CorvelCore/Platform/Text.h"

#include <cstdlib>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utext.h>

namespace corvel::Text {

namespace {

icu::UnicodeString fromUtf8(std::string_view s)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u)
{
    std::string out;
    u.toUTF8String(out);
    return out;
}

const icu::Normalizer2* nfdNormalizer()
{
    UErrorCode err = U_ZERO_ERROR;
    return icu::Normalizer2::getNFDInstance(err);
}

const icu::Normalizer2* nfcNormalizer()
{
    UErrorCode err = U_ZERO_ERROR;
    return icu::Normalizer2::getNFCInstance(err);
}

// Collators are not safe to share between threads while comparing; each
// thread keeps its own for the user's locale.
icu::Collator* threadCollator(icu::Collator::ECollationStrength strength)
{
    // The slot is chosen by whether the strength is PRIMARY, and the strength is set only when the
    // slot is filled. The locale is likewise read once per slot, so a later change of the
    // environment does not reach a collator already made.
    thread_local std::unique_ptr<icu::Collator> secondary;
    thread_local std::unique_ptr<icu::Collator> primary;
    auto& slot = strength == icu::Collator::PRIMARY ? primary : secondary;
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        slot.reset(icu::Collator::createInstance(icu::Locale(userLocaleName().c_str()), err));
        if (U_FAILURE(err) || !slot) {
            err = U_ZERO_ERROR;
            slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), err));
        }
        if (slot)
            slot->setStrength(strength);
    }
    return slot.get();
}

} // namespace

namespace {

bool isAscii(std::string_view text) noexcept
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string foldDiacritics(std::string_view text)
{
    // Plain ASCII carries no mark and decomposes to itself; lists fold
    // thousands of such titles.
    if (isAscii(text))
        return std::string(text);
    UErrorCode err = U_ZERO_ERROR;
    // Decomposition splits "é" into "e" and U+0301, so the accent becomes a code point of its own
    // that the loop can drop.
    const icu::UnicodeString decomposed = nfdNormalizer()->normalize(fromUtf8(text), err);
    if (U_FAILURE(err))
        return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Spacing and enclosing marks have other categories and stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    err = U_ZERO_ERROR;
    // Composing again rejoins what the decomposition split but the loop kept, such as the jamo of
    // a Hangul syllable.
    const icu::UnicodeString composed = nfcNormalizer()->normalize(kept, err);
    return toUtf8(U_FAILURE(err) ? kept : composed);
}

std::string lowercased(std::string_view text)
{
    // The root locale lowers ASCII letters to ASCII letters and nothing else.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = fromUtf8(text);
    // The root locale keeps "I" to "i" whatever the user's language; Turkish rules would give a
    // dotless "ı".
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view text)
{
    icu::UnicodeString u = fromUtf8(text);
    // Full case mapping can lengthen the text: "ß" becomes "SS".
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string nfc(std::string_view text)
{
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeString n = nfcNormalizer()->normalize(fromUtf8(text), err);
    return U_FAILURE(err) ? std::string(text) : toUtf8(n);
}

std::string trimmed(std::string_view text)
{
    const icu::UnicodeString u = fromUtf8(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end) {
        const UChar32 c = u.char32At(start);
        if (!u_isUWhiteSpace(c))
            break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        // Steps back one whole code point, so a surrogate pair is never tested by its second half
        // alone. For text that is all white space, `start` has already reached `end` and this loop
        // does not run.
        const int32_t prev = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(prev)))
            break;
        end = prev;
    }
    return toUtf8(u.tempSubStringBetween(start, end));
}

bool isValidUtf8(std::string_view text)
{
    int32_t i = 0;
    const auto n = static_cast<int32_t>(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < n) {
        UChar32 c = 0;
        // U8_NEXT moves `i` past the sequence and makes `c` negative when it is ill-formed, which
        // includes overlong forms, encoded surrogates and a sequence cut off at the end. Empty
        // text is valid.
        U8_NEXT(s, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string sanitizedUtf8(std::string_view text)
{
    if (isValidUtf8(text))
        return std::string(text);
    return toUtf8(fromUtf8(text)); // ICU substitutes U+FFFD for bad sequences
}

std::string userLocaleName()
{
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set and not empty decides alone: with LC_ALL=C the answer is
        // "fr_FR" even if LANG names another locale.
        if (v && *v) {
            std::string name(v);
            // "en_US.UTF-8" becomes "en_US" and "de_DE@euro" becomes "de_DE".
            if (const auto dot = name.find_first_of(".@"); dot != std::string::npos)
                name.resize(dot);
            if (name == "C" || name == "POSIX" || name.empty())
                return "fr_FR";
            return name;
        }
    }
    return "fr_FR";
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    // Secondary strength compares base letters, then accents, and stops before the level where
    // case differs.
    icu::Collator* coll = threadCollator(icu::Collator::SECONDARY);
    UErrorCode err = U_ZERO_ERROR;
    const UCollationResult r = coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), err);
    // If ICU fails, byte order still gives a consistent result of -1, 0 or 1.
    if (U_FAILURE(err))
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

bool localizedStandardContains(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return true;
    // Both sides get the same folding and lowercasing, so a plain byte search suffices: "ÉLEC" and
    // "élec" both become "elec".
    const std::string h = lowercased(foldDiacritics(haystack));
    const std::string n = lowercased(foldDiacritics(needle));
    return h.find(n) != std::string::npos;
}

std::size_t codePointCount(std::string_view text)
{
    std::size_t n = 0;
    for (const char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string_view graphemePrefix(std::string_view text, std::size_t maxCodePoints)
{
    // Where the code points allowed end, in bytes.
    std::size_t limit = 0;
    // Stops at the lead byte of the first code point beyond the allowance. For "aéb" and a maximum
    // of 2, that is the "b" at byte 3.
    for (std::size_t count = 0; limit < text.size(); ++limit)
        if ((static_cast<unsigned char>(text[limit]) & 0xC0) != 0x80 && count++ == maxCodePoints)
            break;
    if (limit >= text.size())
        return text;
    // A break iterator is costly to make and not to be shared between threads.
    thread_local const std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(),
                                                                                            status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    // A failed creation is remembered for the thread, whose calls then cut between code points.
    if (!characters)
        return text.substr(0, limit);
    UErrorCode status = U_ZERO_ERROR;
    UText* utf8 = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return text.substr(0, limit);
    characters->setText(utf8, status);
    // Over a UTF-8 UText the iterator's positions are byte offsets, so `limit` and `cut` need no
    // conversion.
    const std::int32_t offset = static_cast<std::int32_t>(limit);
    const std::int32_t cut = U_FAILURE(status)                 ? offset
                             : characters->isBoundary(offset) ? offset
                                                              : characters->preceding(offset);
    // The iterator holds the text no longer than this call.
    characters->setText(icu::UnicodeString());
    utext_close(utf8);
    // With "a" followed by a flag and a maximum of 2, `limit` is 5, inside the flag, and the
    // boundary before it is 1, leaving "a". A cut of 0 means the first cluster alone exceeds the
    // limit, so it is split at `limit`.
    return text.substr(0, cut > 0 ? static_cast<std::size_t>(cut) : limit);
}

std::string_view truncateUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t cut = maxBytes;
    // `text[cut]` is the first byte left out. If it continues a character, the cut moves back to
    // that character's lead byte: "é" limited to 1 byte gives an empty view.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

} // namespace corvel::Text
