#pragma once
// The scanner's events, for the files that instantiate XmlPlainScanner for a
// handler's type (XmlPlainScanner.cpp for XmlHandler, a reader's own file for
// its final type), and the byte searches they inline: every tag and text runs
// them, 16 bytes at a time where SSE2 is there.

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CorvelCore/Import/XmlPlainScanner.h"

namespace corvel::xmlplain {

constexpr bool isXmlBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII names only: a name with any other character is left to expat. By
// table, as every byte of every name is tested.
inline constexpr std::uint8_t nameStart = 1;
inline constexpr std::uint8_t nameRest = 2;
inline constexpr std::array<std::uint8_t, 256> nameBytes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool continues = starts || (c >= '0' && c <= '9') || c == '.' || c == '-';
        t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((starts ? nameStart : 0) | (continues ? nameRest : 0));
    }
    return t;
}();
constexpr bool startsXmlName(char c) noexcept { return (nameBytes[static_cast<unsigned char>(c)] & nameStart) != 0; }
constexpr bool continuesXmlName(char c) noexcept { return (nameBytes[static_cast<unsigned char>(c)] & nameRest) != 0; }

// The bytes of an attribute value that need a second look: those expat
// rewrites or refuses (references, tabs, line breaks, '<'), the other
// control characters, and non-ASCII, whose UTF-8 is checked.
inline constexpr std::array<bool, 256> valueSpecials = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c >= 0x80 || c < 0x20 || c == '<' || c == '&';
    return t;
}();

// The bytes of text that need a second look: references, carriage returns,
// the "]]>" that text may not hold, control characters and non-ASCII.
inline constexpr std::array<bool, 256> textSpecials = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == ']';
    return t;
}();

inline bool special(char c) noexcept { return textSpecials[static_cast<unsigned char>(c)]; }

// The three searches every tag and text runs, 16 bytes at a time: each gives
// the first byte at or after p, before end, of its kind, or end. The block
// search reads up to 15 bytes past end (the scanner's padding), and a byte
// found there counts as none.
#if defined(__SSE2__)
using Block = __m128i;

inline Block load(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Block bytesOf(char c) noexcept { return _mm_set1_epi8(c); }
inline Block is(Block v, char c) noexcept { return _mm_cmpeq_epi8(v, bytesOf(c)); }
// Bytes from lo up to lo + count (no wrap): moved so that the range starts at
// the least signed byte, one signed compare tells them.
inline Block within(Block v, char lo, int count) noexcept
{
    const Block moved = _mm_sub_epi8(v, bytesOf(static_cast<char>(static_cast<unsigned char>(lo) ^ 0x80)));
    return _mm_cmplt_epi8(moved, bytesOf(static_cast<char>(-128 + count)));
}
// Signed bytes below 0x20: the control characters, and every byte of 0x80 and up.
inline Block controlOrHigh(Block v) noexcept { return _mm_cmplt_epi8(v, bytesOf(0x20)); }
inline Block any(Block a, Block b) noexcept { return _mm_or_si128(a, b); }
inline unsigned bits(Block v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

template <typename Found>
inline const char* firstOf(const char* p, const char* end, Found found) noexcept
{
    for (; p < end; p += 16) {
        if (const unsigned m = found(load(p))) {
            const char* at = p + __builtin_ctz(m);
            return at < end ? at : end;
        }
    }
    return end;
}

// The first byte that is no name byte (a letter, digit, '_', ':', '.', '-').
inline const char* nameEnd(const char* p, const char* end) noexcept
{
    return firstOf(p, end, [](Block v) {
        const Block letter = within(_mm_or_si128(v, bytesOf(0x20)), 'a', 26);
        // '-', '.', the digits and ':' are the run from '-' to ':' but '/'.
        const Block run = _mm_andnot_si128(is(v, '/'), within(v, '-', ':' - '-' + 1));
        return ~bits(any(any(letter, run), is(v, '_'))) & 0xFFFFu;
    });
}

// The first '<' or byte of text that needs a second look (textSpecials).
inline const char* plainTextEnd(const char* p, const char* end) noexcept
{
    return firstOf(p, end, [](Block v) {
        const Block control = _mm_andnot_si128(any(is(v, '\t'), is(v, '\n')), controlOrHigh(v));
        return bits(any(any(control, is(v, '<')), any(is(v, '&'), is(v, ']'))));
    });
}

// The first `quote` or byte of a value that needs a second look (valueSpecials).
inline const char* valueEnd(const char* p, const char* end, char quote) noexcept
{
    return firstOf(p, end, [quote](Block v) {
        return bits(any(any(controlOrHigh(v), is(v, quote)), any(is(v, '<'), is(v, '&'))));
    });
}

// Whether the n bytes at a and b are alike; both may be read up to the end
// of their last block of 16.
inline bool sameBytes(const char* a, const char* b, std::size_t n) noexcept
{
    for (; n > 16; n -= 16, a += 16, b += 16)
        if (bits(_mm_cmpeq_epi8(load(a), load(b))) != 0xFFFFu)
            return false;
    const unsigned differ = ~bits(_mm_cmpeq_epi8(load(a), load(b)));
    return (differ & ((1u << n) - 1)) == 0;
}

// Copies the n bytes of a name and a NUL by blocks of 16, the last one
// filled up with NULs: up to the end of the last block is read and written,
// and whole blocks only, so that reading them back as blocks soon after
// waits for no narrower store.
inline void copyName(char* to, const char* from, std::size_t n) noexcept
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), load(from + i));
    const Block places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Block kept = _mm_cmplt_epi8(places, bytesOf(static_cast<char>(n - i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(load(from + i), kept));
}
#else
inline const char* nameEnd(const char* p, const char* end) noexcept
{
    while (p < end && continuesXmlName(*p))
        ++p;
    return p;
}

inline const char* plainTextEnd(const char* p, const char* end) noexcept
{
    while (p < end && *p != '<' && !special(*p))
        ++p;
    return p;
}

inline const char* valueEnd(const char* p, const char* end, char quote) noexcept
{
    while (p < end && *p != quote && !valueSpecials[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

inline bool sameBytes(const char* a, const char* b, std::size_t n) noexcept { return std::memcmp(a, b, n) == 0; }
inline void copyName(char* to, const char* from, std::size_t n) noexcept
{
    std::memcpy(to, from, n);
    to[n] = '\0';
}
#endif

inline char* nameEnd(char* p, char* end) noexcept { return const_cast<char*>(nameEnd(static_cast<const char*>(p), end)); }

// The name behind the first colon of [name, nameEnd), or the whole name: by
// blocks of 16 too (up to 15 bytes past the name's end may be read).
inline const char* localNameOf(const char* name, const char* nameEnd) noexcept
{
#if defined(__SSE2__)
    for (const char* p = name; p < nameEnd; p += 16) {
        if (const unsigned m = bits(is(load(p), ':'))) {
            const char* colon = p + __builtin_ctz(m);
            return colon < nameEnd ? colon + 1 : name;
        }
    }
#else
    for (const char* p = name; p < nameEnd; ++p) {
        if (*p == ':')
            return p + 1;
    }
#endif
    return name;
}

// A handler that takes the local name beside the qualified one, which the
// scanner finds by blocks where the handler would look byte by byte.
template <typename Handler>
concept TakesLocalNames = requires(Handler& h, const char* name, const XmlAttributes& attributes) {
    h.startElement(name, name, attributes);
};


// The length of the well-formed UTF-8 sequence at p of a character XML
// allows (no surrogate, U+FFFE or U+FFFF), or 0.
std::size_t sequenceLength(const char* at, const char* end) noexcept;

} // namespace corvel::xmlplain

namespace corvel {

inline void XmlPlainScan::pushOpenName(const char* name, const char* nameEnd)
{
    const auto length = static_cast<std::size_t>(nameEnd - name);
    if (openNames_.size() < openEnd_ + length + 1 + padding)
        openNames_.resize(2 * (openEnd_ + length + 1 + padding));
    xmlplain::copyName(openNames_.data() + openEnd_, name, length);
    nameStarts_[depth_++] = openEnd_;
    openEnd_ += length + 1;
}

template <typename Handler>
bool XmlPlainScanner<Handler>::text(const char* p, const char* end)
{
    const std::optional<std::string_view> told = checkedText(p, end);
    if (!told)
        return false;
    if (wantsText_ && !told->empty())
        handler_.characters(*told);
    return true;
}

template <typename Handler>
const char* XmlPlainScanner<Handler>::localNameFor(const char* name, const char* nameEnd) noexcept
{
    // Looked for before any NUL is written into the tag: a block read just
    // after a narrow write into it waits for that write.
    if constexpr (xmlplain::TakesLocalNames<Handler>)
        return xmlplain::localNameOf(name, nameEnd);
    else
        return nullptr;
}

template <typename Handler>
void XmlPlainScanner<Handler>::tellStart(const char* name, const char* local, const XmlAttributes& attributes)
{
    if constexpr (xmlplain::TakesLocalNames<Handler>)
        handler_.startElement(name, local, attributes);
    else
        handler_.startElement(name, attributes);
}

template <typename Handler>
XmlPlainScan::Outcome XmlPlainScanner<Handler>::startTag(char* p, char* end, std::size_t& used)
{
    using namespace xmlplain;
    char* name = p + 1;
    if (!startsXmlName(*name))
        return Outcome::giveUp;
    char* const nameEnd = xmlplain::nameEnd(name + 1, end);
    if (nameEnd == end)
        return Outcome::more;
    if (*nameEnd != '>')
        return startTagWithAttributes(p, nameEnd, end, used);
    // Most tags of a track file have no attributes ("<ele>", "<time>", the
    // extensions'): opened at once, without the attributes' machinery.
    if (rootClosed_ || depth_ >= XmlLimits::maximumDepth)
        return Outcome::giveUp;
    used = static_cast<std::size_t>(nameEnd + 1 - p);
    pushOpenName(name, nameEnd);
    const char* local = localNameFor(name, nameEnd);
    *nameEnd = '\0';
    rootOpened_ = true;
    tellStart(name, local, XmlAttributes(noAttributes_));
    return stopped() ? Outcome::giveUp : Outcome::done;
}

template <typename Handler>
XmlPlainScan::Outcome XmlPlainScanner<Handler>::startTagWithAttributes(char* p, char* nameEnd, char* end, std::size_t& used)
{
    using namespace xmlplain;
    char* name = p + 1;
    char* q = nameEnd;
    struct Attribute {
        char* name;
        char* nameEnd;
        char* value;
        char* valueEnd;
    };
    // Most tags have a few attributes: kept on the stack up to then.
    std::array<Attribute, 8> few; // filled up to `count`
    std::vector<Attribute> many;
    std::size_t count = 0;
    bool selfClosing = false;
    char* close = nullptr;
    for (;;) {
        char* blanksFrom = q;
        while (q < end && isXmlBlank(*q))
            ++q;
        if (q == end)
            return Outcome::more;
        if (*q == '>') {
            close = q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return Outcome::more;
            if (q[1] != '>')
                return Outcome::giveUp;
            selfClosing = true;
            close = q;
            break;
        }
        if (q == blanksFrom || !startsXmlName(*q))
            return Outcome::giveUp;
        if (count >= XmlLimits::maximumAttributes)
            return Outcome::giveUp;
        if (count == few.size() && many.empty())
            many.assign(few.begin(), few.end());
        // Filled in place: a copy made as a whole right after its fields
        // were written would wait for them.
        Attribute& a = count < few.size() ? few[count] : many.emplace_back();
        a.name = q;
        q = xmlplain::nameEnd(q + 1, end);
        a.nameEnd = q;
        while (q < end && isXmlBlank(*q))
            ++q;
        if (q == end)
            return Outcome::more;
        if (*q != '=')
            return Outcome::giveUp;
        ++q;
        while (q < end && isXmlBlank(*q))
            ++q;
        if (q == end)
            return Outcome::more;
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            return Outcome::giveUp;
        a.value = ++q;
        // Values with references or line breaks (which expat rewrites) are left
        // to it, as are control characters; non-ASCII must be UTF-8 of
        // characters XML allows.
        for (;;) {
            q = const_cast<char*>(valueEnd(q, end, quote));
            if (q == end)
                return Outcome::more;
            if (*q == quote)
                break;
            // A character cut by the end of the bytes is judged once they follow.
            if (end - q < 4)
                return Outcome::more;
            const std::size_t n = static_cast<unsigned char>(*q) >= 0x80 ? sequenceLength(q, end) : 0;
            if (n == 0)
                return Outcome::giveUp;
            q += n;
        }
        a.valueEnd = q++;
        ++count;
    }
    const Attribute* all = many.empty() ? few.data() : many.data();
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j) {
            const auto li = static_cast<std::size_t>(all[i].nameEnd - all[i].name);
            if (li == static_cast<std::size_t>(all[j].nameEnd - all[j].name) && sameBytes(all[i].name, all[j].name, li))
                return Outcome::giveUp;
        }
    if (rootClosed_ || depth_ >= XmlLimits::maximumDepth)
        return Outcome::giveUp;

    // Every byte of the tag is read: names and values end in place.
    used = static_cast<std::size_t>(close - p) + (selfClosing ? 2 : 1);
    pushOpenName(name, nameEnd);
    const char* local = localNameFor(name, nameEnd);
    *nameEnd = '\0';
    if (attributes_.size() < 2 * count + 1) {
        attributes_.resize(2 * count + 1);
        valueLengths_.resize(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        *all[i].nameEnd = '\0';
        *all[i].valueEnd = '\0';
        attributes_[2 * i] = all[i].name;
        attributes_[2 * i + 1] = all[i].value;
        valueLengths_[i] = static_cast<std::size_t>(all[i].valueEnd - all[i].value);
    }
    attributes_[2 * count] = nullptr;
    rootOpened_ = true;
    tellStart(name, local, XmlAttributes(attributes_.data(), valueLengths_.data()));
    if (stopped())
        return Outcome::giveUp;
    return selfClosing ? closeElement() : Outcome::done;
}

template <typename Handler>
XmlPlainScan::Outcome XmlPlainScanner<Handler>::closeElement()
{
    handler_.endElement(openName());
    openEnd_ = nameStarts_[--depth_];
    rootClosed_ = depth_ == 0;
    return stopped() ? Outcome::giveUp : Outcome::done;
}

template <typename Handler>
XmlPlainScan::Outcome XmlPlainScanner<Handler>::endTag(char* p, char* end, std::size_t& used)
{
    using namespace xmlplain;
    char* name = p + 2;
    if (depth_ == 0)
        return nameEnd(name, end) == end ? Outcome::more : Outcome::giveUp;
    // The name must be the open element's: the same bytes, then no name byte.
    const std::size_t length = openNameLength();
    char* q = name;
    if (static_cast<std::size_t>(end - name) > length && sameBytes(name, openName(), length) && !continuesXmlName(name[length])) {
        q = name + length;
    } else {
        q = nameEnd(name, end);
        if (q == end)
            return Outcome::more;
        return Outcome::giveUp;
    }
    while (q < end && isXmlBlank(*q))
        ++q;
    if (q == end)
        return Outcome::more;
    if (*q != '>')
        return Outcome::giveUp;
    used = static_cast<std::size_t>(q + 1 - p);
    return closeElement();
}

template <typename Handler>
std::optional<std::size_t> XmlPlainScanner<Handler>::scan(char* bytes, std::size_t size, bool last)
{
    using namespace xmlplain;
    const auto giveUp = [this]() -> std::optional<std::size_t> {
        gaveUp_ = true;
        return std::nullopt;
    };
    if (gaveUp_)
        return std::nullopt;
    char* p = bytes;
    char* const end = bytes + size;
    if (!byteOrderMarkSeen_) {
        static constexpr std::string_view mark = "\xEF\xBB\xBF";
        if (size < mark.size() && !last)
            return 0;
        byteOrderMarkSeen_ = true;
        if (size >= mark.size() && std::string_view(p, mark.size()) == mark)
            p += mark.size();
    }
    while (p < end) {
        tokenAt_ = static_cast<std::size_t>(p - bytes);
        if (*p != '<' && depth_ > 0) {
            // Most text is a run of plain bytes up to the next tag, given as it stands.
            auto* stop = const_cast<char*>(plainTextEnd(p, end));
            if (stop < end && *stop == '<') {
                atDocumentStart_ = false;
                if (wantsText_)
                    handler_.characters(std::string_view(p, static_cast<std::size_t>(stop - p)));
                if (stopped())
                    return giveUp();
                p = stop;
                continue;
            }
        }
        if (*p != '<') {
            auto* next = static_cast<char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
            if (!next) {
                if (!last)
                    return static_cast<std::size_t>(p - bytes);
                next = end;
            }
            atDocumentStart_ = false;
            if (!text(p, next) || stopped())
                return giveUp();
            p = next;
            continue;
        }
        std::size_t used = 0;
        // Start and end tags, nearly every token, go straight to their reader.
        Outcome o = Outcome::more;
        if (end - p >= 2 && p[1] == '/') {
            o = endTag(p, end, used);
        } else if (end - p >= 2 && startsXmlName(p[1])) {
            o = startTag(p, end, used);
        } else {
            std::string_view cdata;
            o = markup(p, end, last, used, cdata);
            if (o == Outcome::done && !cdata.empty()) {
                handler_.characters(cdata);
                if (stopped())
                    return giveUp();
            }
        }
        if (o == Outcome::more && last)
            return giveUp();
        if (o == Outcome::giveUp)
            return giveUp();
        if (o == Outcome::more)
            return static_cast<std::size_t>(p - bytes);
        atDocumentStart_ = false;
        p += used;
    }
    return static_cast<std::size_t>(p - bytes);
}

} // namespace corvel
