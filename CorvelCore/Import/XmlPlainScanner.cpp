#include "CorvelCore/Import/XmlPlainScanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel {

namespace {

constexpr bool isXmlBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII names only: a name with any other character is left to expat. By
// table, as every byte of every name is tested.
constexpr std::uint8_t nameStart = 1;
constexpr std::uint8_t nameRest = 2;
constexpr std::array<std::uint8_t, 256> nameBytes = [] {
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
constexpr std::array<bool, 256> valueSpecials = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c >= 0x80 || c < 0x20 || c == '<' || c == '&';
    return t;
}();

// The bytes of text that need a second look: references, carriage returns,
// the "]]>" that text may not hold, control characters and non-ASCII.
constexpr std::array<bool, 256> textSpecials = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n') || c == '&' || c == ']';
    return t;
}();

bool special(char c) noexcept { return textSpecials[static_cast<unsigned char>(c)]; }

// The three searches every tag and text runs, 16 bytes at a time: each gives
// the first byte at or after p, before end, of its kind, or end. The block
// search reads up to 15 bytes past end (the scanner's padding), and a byte
// found there counts as none.
#if defined(__SSE2__)
using Block = __m128i;

Block load(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
Block bytesOf(char c) noexcept { return _mm_set1_epi8(c); }
Block is(Block v, char c) noexcept { return _mm_cmpeq_epi8(v, bytesOf(c)); }
// Bytes from lo up to lo + count (no wrap): moved so that the range starts at
// the least signed byte, one signed compare tells them.
Block within(Block v, char lo, int count) noexcept
{
    const Block moved = _mm_sub_epi8(v, bytesOf(static_cast<char>(static_cast<unsigned char>(lo) ^ 0x80)));
    return _mm_cmplt_epi8(moved, bytesOf(static_cast<char>(-128 + count)));
}
// Signed bytes below 0x20: the control characters, and every byte of 0x80 and up.
Block controlOrHigh(Block v) noexcept { return _mm_cmplt_epi8(v, bytesOf(0x20)); }
Block any(Block a, Block b) noexcept { return _mm_or_si128(a, b); }
unsigned bits(Block v) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

template <typename Found>
const char* firstOf(const char* p, const char* end, Found found) noexcept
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
const char* nameEnd(const char* p, const char* end) noexcept
{
    return firstOf(p, end, [](Block v) {
        const Block letter = within(_mm_or_si128(v, bytesOf(0x20)), 'a', 26);
        const Block digit = within(v, '0', 10);
        const Block marks = any(any(is(v, '_'), is(v, ':')), any(is(v, '.'), is(v, '-')));
        return ~bits(any(any(letter, digit), marks)) & 0xFFFFu;
    });
}

// The first '<' or byte of text that needs a second look (textSpecials).
const char* plainTextEnd(const char* p, const char* end) noexcept
{
    return firstOf(p, end, [](Block v) {
        const Block control = _mm_andnot_si128(any(is(v, '\t'), is(v, '\n')), controlOrHigh(v));
        return bits(any(any(control, is(v, '<')), any(is(v, '&'), is(v, ']'))));
    });
}

// The first `quote` or byte of a value that needs a second look (valueSpecials).
const char* valueEnd(const char* p, const char* end, char quote) noexcept
{
    return firstOf(p, end, [quote](Block v) {
        return bits(any(any(controlOrHigh(v), is(v, quote)), any(is(v, '<'), is(v, '&'))));
    });
}

// Whether the n bytes at a and b are alike; both may be read up to the end
// of their last block of 16.
bool sameBytes(const char* a, const char* b, std::size_t n) noexcept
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
void copyName(char* to, const char* from, std::size_t n) noexcept
{
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), load(from + i));
    const Block places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const Block kept = _mm_cmplt_epi8(places, bytesOf(static_cast<char>(n - i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(load(from + i), kept));
}
#else
const char* nameEnd(const char* p, const char* end) noexcept
{
    while (p < end && continuesXmlName(*p))
        ++p;
    return p;
}

const char* plainTextEnd(const char* p, const char* end) noexcept
{
    while (p < end && *p != '<' && !special(*p))
        ++p;
    return p;
}

const char* valueEnd(const char* p, const char* end, char quote) noexcept
{
    while (p < end && *p != quote && !valueSpecials[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool sameBytes(const char* a, const char* b, std::size_t n) noexcept { return std::memcmp(a, b, n) == 0; }
void copyName(char* to, const char* from, std::size_t n) noexcept
{
    std::memcpy(to, from, n);
    to[n] = '\0';
}
#endif

char* nameEnd(char* p, char* end) noexcept { return const_cast<char*>(nameEnd(static_cast<const char*>(p), end)); }

// The length of the well-formed UTF-8 sequence at p of a character XML
// allows (no surrogate, U+FFFE or U+FFFF), or 0.
std::size_t sequenceLength(const char* at, const char* end) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const auto left = static_cast<std::size_t>(end - at);
    const auto follows = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char b = p[0];
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 0;
    if (b == 0xE0)
        return follows(1, 0xA0) && follows(2) ? 3 : 0;
    if (b == 0xED)
        return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
    if (b == 0xEF)
        return follows(1) && follows(2) && !(p[1] == 0xBF && p[2] >= 0xBE) ? 3 : 0;
    if (b >= 0xE1 && b <= 0xEE)
        return follows(1) && follows(2) ? 3 : 0;
    if (b == 0xF0)
        return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return follows(1) && follows(2) && follows(3) ? 4 : 0;
    if (b == 0xF4)
        return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

// Every character XML allows, line breaks and tabs included.
bool allowedCharacters(const char* p, const char* end) noexcept
{
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        const std::size_t n = sequenceLength(p, end);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

bool allowedCodePoint(std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::uint32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The text a reference between '&' and ';' stands for: the five entities
// every document has, or a character by number.
bool appendReference(std::string_view name, std::string& out)
{
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else {
        if (name.size() < 2 || name[0] != '#')
            return false;
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return false;
        std::uint32_t c = 0;
        for (const char d : digits) {
            std::uint32_t v = 0;
            if (d >= '0' && d <= '9') v = static_cast<std::uint32_t>(d - '0');
            else if (hex && d >= 'a' && d <= 'f') v = static_cast<std::uint32_t>(d - 'a' + 10);
            else if (hex && d >= 'A' && d <= 'F') v = static_cast<std::uint32_t>(d - 'A' + 10);
            else return false;
            c = c * (hex ? 16 : 10) + v;
            if (c > 0x10FFFF)
                return false;
        }
        if (!allowedCodePoint(c))
            return false;
        appendUtf8(c, out);
    }
    return true;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The XML declaration's content after "<?xml", up to "?>": version 1.0, an
// optional UTF-8 encoding, an optional standalone, in this order.
bool plainDeclaration(const char* p, const char* end)
{
    const auto blanks = [&] {
        const char* from = p;
        while (p < end && isXmlBlank(*p))
            ++p;
        return p > from;
    };
    enum class Pseudo { absent, read, bad };
    std::string_view value;
    const auto pseudo = [&](std::string_view name) {
        if (static_cast<std::size_t>(end - p) < name.size() || std::memcmp(p, name.data(), name.size()) != 0)
            return Pseudo::absent;
        p += name.size();
        blanks();
        if (p == end || *p != '=')
            return Pseudo::bad;
        ++p;
        blanks();
        if (p == end || (*p != '"' && *p != '\''))
            return Pseudo::bad;
        const char quote = *p++;
        const char* from = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return Pseudo::bad;
        value = std::string_view(from, static_cast<std::size_t>(p - from));
        ++p;
        return Pseudo::read;
    };
    if (!blanks() || pseudo("version") != Pseudo::read || value != "1.0")
        return false;
    bool separated = blanks();
    if (separated) {
        const Pseudo encoding = pseudo("encoding");
        if (encoding == Pseudo::bad || (encoding == Pseudo::read && !equalsIgnoringAsciiCase(value, "utf-8")))
            return false;
        if (encoding == Pseudo::read)
            separated = blanks();
    }
    if (separated) {
        const Pseudo standalone = pseudo("standalone");
        if (standalone == Pseudo::bad || (standalone == Pseudo::read && value != "yes" && value != "no"))
            return false;
        if (standalone == Pseudo::read)
            blanks();
    }
    return p == end;
}

// The first "a" followed by "b" at or after p, or null.
const char* findPair(const char* p, const char* end, char a, char b) noexcept
{
    while (p < end) {
        const auto* hit = static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(end - p)));
        if (!hit || hit + 1 >= end)
            return nullptr;
        if (hit[1] == b)
            return hit;
        p = hit + 1;
    }
    return nullptr;
}

} // namespace

bool XmlPlainScanner::text(const char* p, const char* end)
{
    if (depth_ == 0) {
        // Outside the root only blanks may stand.
        for (; p < end; ++p)
            if (!isXmlBlank(*p))
                return false;
        return true;
    }
    bool rewrite = false;
    for (const char* q = p; q < end;) {
        if (!special(*q)) {
            ++q;
            continue;
        }
        const auto c = static_cast<unsigned char>(*q);
        if (c == '&' || c == '\r') {
            rewrite = true;
            ++q;
        } else if (c == ']') {
            if (q + 2 < end && q[1] == ']' && q[2] == '>')
                return false;
            ++q;
        } else if (c >= 0x80) {
            const std::size_t n = sequenceLength(q, end);
            if (n == 0)
                return false;
            q += n;
        } else {
            return false;
        }
    }
    if (p == end)
        return true;
    if (!rewrite) {
        if (wantsText_)
            handler_.characters(std::string_view(p, static_cast<std::size_t>(end - p)));
        return true;
    }
    decoded_.clear();
    for (const char* q = p; q < end;) {
        if (*q == '\r') {
            decoded_ += '\n';
            q += q + 1 < end && q[1] == '\n' ? 2 : 1;
        } else if (*q == '&') {
            const auto* semicolon = static_cast<const char*>(std::memchr(q, ';', static_cast<std::size_t>(end - q)));
            if (!semicolon || !appendReference(std::string_view(q + 1, static_cast<std::size_t>(semicolon - q - 1)), decoded_))
                return false;
            q = semicolon + 1;
        } else {
            const char* run = q;
            while (run < end && *run != '\r' && *run != '&')
                ++run;
            decoded_.append(q, static_cast<std::size_t>(run - q));
            q = run;
        }
    }
    if (wantsText_)
        handler_.characters(decoded_);
    return true;
}

XmlPlainScanner::Outcome XmlPlainScanner::startTag(char* p, char* end, std::size_t& used)
{
    char* name = p + 1;
    if (!startsXmlName(*name))
        return Outcome::giveUp;
    char* q = corvel::nameEnd(name + 1, end);
    if (q == end)
        return Outcome::more;
    char* const nameEnd = q;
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
        q = corvel::nameEnd(q + 1, end);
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
    // The open name is copied first, while its end still stands as read.
    const auto length = static_cast<std::size_t>(nameEnd - name);
    if (openNames_.size() < openEnd_ + length + 1 + padding)
        openNames_.resize(2 * (openEnd_ + length + 1 + padding));
    copyName(openNames_.data() + openEnd_, name, length);
    nameStarts_[depth_++] = openEnd_;
    openEnd_ += length + 1;
    *nameEnd = '\0';
    if (attributes_.size() < 2 * count + 1)
        attributes_.resize(2 * count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        *all[i].nameEnd = '\0';
        *all[i].valueEnd = '\0';
        attributes_[2 * i] = all[i].name;
        attributes_[2 * i + 1] = all[i].value;
    }
    attributes_[2 * count] = nullptr;
    rootOpened_ = true;
    handler_.startElement(name, XmlAttributes(attributes_.data()));
    if (stopped_)
        return Outcome::giveUp;
    return selfClosing ? closeElement() : Outcome::done;
}

XmlPlainScanner::Outcome XmlPlainScanner::closeElement()
{
    handler_.endElement(openName());
    openEnd_ = nameStarts_[--depth_];
    rootClosed_ = depth_ == 0;
    return stopped_ ? Outcome::giveUp : Outcome::done;
}

XmlPlainScanner::Outcome XmlPlainScanner::endTag(char* p, char* end, std::size_t& used)
{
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

XmlPlainScanner::Outcome XmlPlainScanner::markup(char* p, char* end, bool last, std::size_t& used)
{
    const auto incomplete = [last] { return last ? Outcome::giveUp : Outcome::more; };
    if (end - p < 2)
        return incomplete();
    if (p[1] == '/') {
        const Outcome o = endTag(p, end, used);
        return o == Outcome::more ? incomplete() : o;
    }
    if (p[1] == '?') {
        const char* close = findPair(p + 2, end, '?', '>');
        if (!close)
            return incomplete();
        const char* target = p + 2;
        const char* targetEnd = target;
        while (targetEnd < close && continuesXmlName(*targetEnd))
            ++targetEnd;
        if (targetEnd == target || !startsXmlName(*target) || (targetEnd < close && !isXmlBlank(*targetEnd)))
            return Outcome::giveUp;
        if (equalsIgnoringAsciiCase(std::string_view(target, static_cast<std::size_t>(targetEnd - target)), "xml")) {
            if (!atDocumentStart_ || std::memcmp(target, "xml", 3) != 0 || !plainDeclaration(targetEnd, close))
                return Outcome::giveUp;
        } else if (!allowedCharacters(targetEnd, close)) {
            return Outcome::giveUp;
        }
        used = static_cast<std::size_t>(close + 2 - p);
        return Outcome::done;
    }
    if (p[1] == '!') {
        if (end - p < 4)
            return incomplete();
        if (p[2] == '-' && p[3] == '-') {
            // "--" may only end the comment.
            const char* dashes = findPair(p + 4, end, '-', '-');
            if (!dashes || dashes + 2 >= end)
                return incomplete();
            if (dashes[2] != '>' || !allowedCharacters(p + 4, dashes))
                return Outcome::giveUp;
            used = static_cast<std::size_t>(dashes + 3 - p);
            return Outcome::done;
        }
        static constexpr std::string_view cdata = "<![CDATA[";
        if (static_cast<std::size_t>(end - p) < cdata.size())
            return incomplete();
        if (std::string_view(p, cdata.size()) != cdata || depth_ == 0)
            return Outcome::giveUp;
        const char* from = p + cdata.size();
        const char* close = from;
        for (;;) {
            close = findPair(close, end, ']', ']');
            if (!close || close + 2 >= end)
                return incomplete();
            if (close[2] == '>')
                break;
            ++close;
        }
        if (!allowedCharacters(from, close))
            return Outcome::giveUp;
        if (wantsText_ && close > from) {
            decoded_.clear();
            for (const char* q = from; q < close; ++q) {
                if (*q == '\r') {
                    decoded_ += '\n';
                    if (q + 1 < close && q[1] == '\n')
                        ++q;
                } else {
                    decoded_ += *q;
                }
            }
            handler_.characters(decoded_);
            if (stopped_)
                return Outcome::giveUp;
        }
        used = static_cast<std::size_t>(close + 3 - p);
        return Outcome::done;
    }
    const Outcome o = startTag(p, end, used);
    return o == Outcome::more ? incomplete() : o;
}

std::optional<std::size_t> XmlPlainScanner::scan(char* bytes, std::size_t size, bool last)
{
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
                if (stopped_)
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
            if (!text(p, next) || stopped_)
                return giveUp();
            p = next;
            continue;
        }
        std::size_t used = 0;
        // Start and end tags, nearly every token, go straight to their reader.
        Outcome o = Outcome::more;
        if (end - p >= 2 && p[1] == '/')
            o = endTag(p, end, used);
        else if (end - p >= 2 && startsXmlName(p[1]))
            o = startTag(p, end, used);
        else
            o = markup(p, end, last, used);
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
