/*
 * Checks and decodes what stands between element tags: text, comments, processing instructions,
 * the XML declaration and CDATA sections. scan() passes text to checkedText() by way of text(),
 * and markup that opens no start or end tag to markup(). Either may refuse its input, upon which
 * scan() gives up for good. Text that needs no change is told as a view of the scanned bytes;
 * rewritten text lies in decoded_, which both methods share, so it must be delivered before the
 * next of them runs. sequenceLength() judges non-ASCII here and in attribute values alike.
 */
#include "CorvelCore/Import/XmlPlainScanner.h"

#include "CorvelCore/Import/XmlPlainScanner+Scan.h"

namespace corvel {

// The length of the well-formed UTF-8 sequence at p of a character XML
// allows (no surrogate, U+FFFE or U+FFFF), or 0.
std::size_t xmlplain::sequenceLength(const char* at, const char* end) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const auto left = static_cast<std::size_t>(end - at);
    // Tests the bound before the byte, so a sequence cut off by `end` gives 0 just like a
    // malformed one. Callers must therefore pass bytes that hold the whole character.
    const auto follows = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    const unsigned char b = p[0];
    if (b >= 0xC2 && b <= 0xDF)
        return follows(1) ? 2 : 0;
    // A second byte below 0xA0 would spell a character under U+0800, which has a shorter form.
    if (b == 0xE0)
        return follows(1, 0xA0) && follows(2) ? 3 : 0;
    // ED A0 and up would encode the surrogates from U+D800.
    if (b == 0xED)
        return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF.
    if (b == 0xEF)
        return follows(1) && follows(2) && !(p[1] == 0xBF && p[2] >= 0xBE) ? 3 : 0;
    // This range takes in 0xED, so the narrower test for it has to come first.
    if (b >= 0xE1 && b <= 0xEE)
        return follows(1) && follows(2) ? 3 : 0;
    // Below 0x90 the character would be under U+10000 and fit three bytes.
    if (b == 0xF0)
        return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return follows(1) && follows(2) && follows(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (b == 0xF4)
        return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
    return 0;
}

namespace {

// Every character XML allows, line breaks and tabs included.
bool allowedCharacters(const char* p, const char* end) noexcept
{
    using namespace xmlplain;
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

// The same set of characters sequenceLength() and allowedCharacters() accept, for those given by
// number: the gaps are the surrogates, U+FFFE and U+FFFF.
bool allowedCodePoint(std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point allowedCodePoint() has passed, as nothing is checked here. U+20AC takes the
// third branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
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
        // Only a small 'x' marks hexadecimal; in "#X41" the 'X' is then refused as a digit.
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
            // Testing the limit after each digit keeps this from overflowing: c is at most
            // 0x10FFFF before the step, so at most 0x10FFFFF after it. "#x41" runs 4, then 4 * 16
            // + 1 = 65, 'A'.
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
    using namespace xmlplain;
    // Moves p, which all steps below share, and tells whether there was at least one blank.
    const auto blanks = [&] {
        const char* from = p;
        while (p < end && isXmlBlank(*p))
            ++p;
        return p > from;
    };
    // After `absent` p has not moved, so the next name can be tried at the same place; after `bad`
    // it may have, and the declaration is refused.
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
        // Each read replaces the last value, so it must be compared before pseudo() is called
        // again.
        value = std::string_view(from, static_cast<std::size_t>(p - from));
        ++p;
        return Pseudo::read;
    };
    if (!blanks() || pseudo("version") != Pseudo::read || value != "1.0")
        return false;
    // A further pseudo-attribute needs a blank before it. In version="1.0"encoding="utf-8" there
    // is none, both steps below are skipped, and the leftover bytes fail the final test.
    bool separated = blanks();
    if (separated) {
        const Pseudo encoding = pseudo("encoding");
        if (encoding == Pseudo::bad || (encoding == Pseudo::read && !equalsIgnoringAsciiCase(value, "utf-8")))
            return false;
        // When no encoding was there, `separated` stays true: the blanks already passed serve for
        // standalone.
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
        // A hit on the last byte counts as none, since its partner may still follow in the next
        // block.
        if (!hit || hit + 1 >= end)
            return nullptr;
        if (hit[1] == b)
            return hit;
        p = hit + 1;
    }
    return nullptr;
}

} // namespace

// Gives nothing when the text must be refused, and an empty view for blanks outside the root,
// which text() does not pass on. The run has to reach the next '<' or the document's end, as a
// reference, a "]]>" or a character cut short would be misjudged.
std::optional<std::string_view> XmlPlainScan::checkedText(const char* p, const char* end)
{
    using namespace xmlplain;
    if (depth_ == 0) {
        // Outside the root only blanks may stand.
        for (; p < end; ++p)
            if (!isXmlBlank(*p))
                return std::nullopt;
        return std::string_view();
    }
    // The first pass only validates and notes whether anything changes, so that most text is never
    // copied.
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
                return std::nullopt;
            ++q;
        } else if (c >= 0x80) {
            const std::size_t n = sequenceLength(q, end);
            if (n == 0)
                return std::nullopt;
            q += n;
        } else {
            // What remains are control characters XML forbids, NUL among them.
            return std::nullopt;
        }
    }
    if (!rewrite)
        return std::string_view(p, static_cast<std::size_t>(end - p));
    decoded_.clear();
    for (const char* q = p; q < end;) {
        if (*q == '\r') {
            decoded_ += '\n';
            // "\r\n" and a lone "\r" both become one "\n". A carriage return written as "&#13;"
            // goes through appendReference() and stays as it is.
            q += q + 1 < end && q[1] == '\n' ? 2 : 1;
        } else if (*q == '&') {
            const auto* semicolon = static_cast<const char*>(std::memchr(q, ';', static_cast<std::size_t>(end - q)));
            // Decoded text is not looked at again, so "&amp;lt;" yields the four characters
            // "&lt;".
            if (!semicolon || !appendReference(std::string_view(q + 1, static_cast<std::size_t>(semicolon - q - 1)), decoded_))
                return std::nullopt;
            q = semicolon + 1;
        } else {
            const char* run = q;
            while (run < end && *run != '\r' && *run != '&')
                ++run;
            decoded_.append(q, static_cast<std::size_t>(run - q));
            q = run;
        }
    }
    return std::string_view(decoded_);
}

// `used` is set only with `done`, and `cdataText` only for a CDATA section with content when text
// is wanted. On `more` nothing has been consumed, and scan() offers the token again from its '<'.
XmlPlainScan::Outcome XmlPlainScan::markup(char* p, char* end, bool last, std::size_t& used, std::string_view& cdataText)
{
    using namespace xmlplain;
    const auto incomplete = [last] { return last ? Outcome::giveUp : Outcome::more; };
    if (end - p < 2)
        return incomplete();
    if (p[1] == '?') {
        const char* close = findPair(p + 2, end, '?', '>');
        if (!close)
            return incomplete();
        const char* target = p + 2;
        const char* targetEnd = target;
        while (targetEnd < close && continuesXmlName(*targetEnd))
            ++targetEnd;
        // The target must end at a blank or at the "?>"; a non-ASCII name stops the loop early and
        // is given up here.
        if (targetEnd == target || !startsXmlName(*target) || (targetEnd < close && !isXmlBlank(*targetEnd)))
            return Outcome::giveUp;
        if (equalsIgnoringAsciiCase(std::string_view(target, static_cast<std::size_t>(targetEnd - target)), "xml")) {
            // The match ignoring case makes the target three bytes long, so memcmp stays within it
            // and turns away "XML" or "Xml". scan() clears atDocumentStart_ after the first token
            // or text, so a later declaration is refused.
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
            // The byte after the dashes decides, so it must be there too. The search starts behind
            // "<!--", whose own dashes thus cannot close the comment.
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
        // Any other "<!", a document type included, ends the plain read here, as does CDATA
        // outside the root.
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
            // One step, not two, since pairs may overlap: in "]]]>" the first pair is followed by
            // ']', the second by '>', and the content keeps one ']'.
            ++close;
        }
        if (!allowedCharacters(from, close))
            return Outcome::giveUp;
        // References mean nothing inside CDATA, so only line breaks are rewritten, to "\n" as in
        // text.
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
            cdataText = decoded_;
        }
        used = static_cast<std::size_t>(close + 3 - p);
        return Outcome::done;
    }
    // Reached by '<' before anything but '?' or '!', such as a blank or a non-ASCII name.
    return Outcome::giveUp;
}

template class XmlPlainScanner<XmlHandler>;

} // namespace corvel
