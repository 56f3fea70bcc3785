#include "CorvelRender/Pdf/PdfTextLayer.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>

namespace corvel::PdfTextLayer {

namespace {

// The innermost living Document of this thread, which mark() draws for; null when there is none,
// and mark() then does nothing.
thread_local Document* currentDocument = nullptr;

QFont standInFont(double pointSize)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleStrategy(QFont::NoFontMerging);
    // Qt reports a point size of -1 for a font sized in pixels, and setPointSizeF() needs a
    // positive value.
    f.setPointSizeF(pointSize > 0 ? pointSize : 10);
    return f;
}

/// The characters that can stand in, in order: each the lowest character of
/// its glyph in the font (the one Qt's map gives for that glyph), drawn
/// alone as itself (letters, digits, symbols of scripts without shaping, not
/// mirrored). Empty when the font is not the one expected.
const std::vector<char16_t>& candidates()
{
    // Built once, at the first call, and then shared by all threads without locking because it
    // never changes.
    static const std::vector<char16_t> list = [] {
        std::vector<char16_t> out;
        const QRawFont font = QRawFont::fromFont(standInFont(10));
        // Font matching may return another family when this one is not installed. The empty list
        // then makes standInFor() give nothing, so nothing is marked.
        if (!font.isValid() || font.familyName() != QStringLiteral("DejaVu Sans Mono"))
            return out;
        QString all;
        // Surrogates are left out so that each QChar is a whole character and the glyph list can
        // be paired with it index by index.
        for (char32_t u = 1; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF)
                all.append(QChar(static_cast<char16_t>(u)));
        const QList<quint32> glyphs = font.glyphIndexesForString(all);
        if (glyphs.size() != all.size())
            return out;
        std::vector<bool> seen;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const quint32 glyph = glyphs[i];
            if (glyph == 0)
                continue;
            if (glyph >= seen.size())
                seen.resize(glyph + 1, false);
            // Characters come in ascending order, so the first to reach a glyph is the lowest. The
            // glyph is marked as seen before the filters below: if its lowest character is
            // refused, no later one takes its place.
            if (seen[glyph])
                continue;
            seen[glyph] = true;
            const QChar c = all[i];
            const char16_t u = c.unicode();
            // For example a space fails drawnAlone, "!" passes every test, and "(" is refused
            // because it is mirrored.
            const bool plainScript = u < 0x0590 || (u >= 0x2100 && u < 0x2C00);
            const bool drawnAlone = c.isLetterOrNumber() || c.isSymbol() || c.isPunct();
            const QChar::Direction d = c.direction();
            const bool leftToRight = d == QChar::DirL || d == QChar::DirON || d == QChar::DirEN || d == QChar::DirET;
            if (plainScript && drawnAlone && !c.hasMirrored() && leftToRight)
                out.push_back(u);
        }
        return out;
    }();
    return list;
}

std::string hex16(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(4, '0');
    // Fills from the last digit backwards and keeps the low 16 bits: 0x41 gives "0041".
    for (int i = 3; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return out;
}

unsigned parseHex(const std::string& text) { return static_cast<unsigned>(std::stoul(text, nullptr, 16)); }

/// The code → character pairs of a ToUnicode map as Qt writes it (ranges,
/// each to a first character or to a list of them; single entries).
std::map<unsigned, unsigned> readMap(const std::string& cmap)
{
    std::map<unsigned, unsigned> out;
    static const std::regex range(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(<[0-9A-Fa-f]+>|\[[^\]]*\]))");
    static const std::regex single(R"(<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>)");
    static const std::regex item(R"(<([0-9A-Fa-f]+)>)");
    // Ranges are read before single entries, so a single entry replaces what a range gave for the
    // same code.
    for (const auto& [begin, end, isRange] : {std::tuple{"beginbfrange", "endbfrange", true},
                                               std::tuple{"beginbfchar", "endbfchar", false}}) {
        for (std::size_t at = cmap.find(begin); at != std::string::npos; at = cmap.find(begin, at)) {
            at += std::string_view(begin).size();
            const std::size_t stop = cmap.find(end, at);
            if (stop == std::string::npos)
                break;
            const std::string section = cmap.substr(at, stop - at);
            if (isRange) {
                // "<0003> <0005> <0041>" gives 3→0x41, 4→0x42, 5→0x43, while "<0003> <0004>
                // [<0041> <0061>]" gives 3→0x41, 4→0x61.
                for (std::sregex_iterator m(section.begin(), section.end(), range), e; m != e; ++m) {
                    const unsigned first = parseHex((*m)[1]), last = parseHex((*m)[2]);
                    const std::string to = (*m)[3];
                    if (to.front() == '<') {
                        const unsigned start = parseHex(to.substr(1, to.size() - 2));
                        // The second condition limits a range to 65536 codes, and also ends the
                        // loop when last is the highest unsigned value and code wraps to 0.
                        for (unsigned code = first; code <= last && code - first < 0x10000; ++code)
                            out[code] = start + (code - first);
                    } else {
                        unsigned code = first;
                        for (std::sregex_iterator i(to.begin(), to.end(), item); i != e && code <= last; ++i, ++code)
                            out[code] = parseHex((*i)[1]);
                    }
                }
            } else {
                for (std::sregex_iterator m(section.begin(), section.end(), single), e; m != e; ++m)
                    out[parseHex((*m)[1])] = parseHex((*m)[2]);
            }
            at = stop;
        }
    }
    return out;
}

std::string utf16Hex(const QString& text)
{
    // A ToUnicode target is UTF-16, so a character beyond the basic plane becomes its two
    // surrogates: U+1F600 gives "D83DDE00".
    std::string out;
    for (const QChar c : text)
        out += hex16(c.unicode());
    return out;
}

} // namespace

bool beyondBasicPlane(QStringView cluster)
{
    for (const QChar c : cluster)
        if (c.isSurrogate())
            return true;
    return false;
}

Document::Document() : outer_(currentDocument) { currentDocument = this; }
// Documents of one thread must end in the reverse order of their making, and on that thread, or
// currentDocument would point at the wrong one.
Document::~Document() { currentDocument = outer_; }

std::optional<char16_t> Document::standInFor(const QString& cluster)
{
    if (const auto it = standIns_.find(cluster); it != standIns_.end())
        return it->second;
    const std::vector<char16_t>& list = candidates();
    if (nextCandidate_ >= list.size())
        return std::nullopt;
    // Each candidate is handed out once, which keeps the two maps exact inverses of each other.
    const char16_t standIn = list[nextCandidate_++];
    standIns_.emplace(cluster, standIn);
    clusters_.emplace(standIn, cluster);
    return standIn;
}

std::optional<QByteArray> Document::finish(const QByteArray& pdf) const
{
    if (!marked())
        return pdf;
    const std::string text = pdf.toStdString();
    // The stand-ins' font and its map: the one Type0 font of that name.
    static const std::regex font(R"(/BaseFont /DejaVuSansMono\s*/Encoding /Identity-H\s*/DescendantFonts \[\d+ 0 R\]\s*/ToUnicode (\d+) 0 R)");
    std::smatch found;
    if (!std::regex_search(text, found, font))
        return std::nullopt;
    const std::string object = found[1];
    // The leading newline keeps object 12 from being found inside "112 0 obj".
    const std::string header = "\n" + object + " 0 obj";
    const std::size_t at = text.find(header);
    // A failed search passes npos on to the next, so the one test below covers all three.
    const std::size_t streamAt = at == std::string::npos ? at : text.find("stream\n", at);
    const std::size_t streamEnd = streamAt == std::string::npos ? streamAt : text.find("endstream", streamAt);
    if (streamEnd == std::string::npos)
        return std::nullopt;
    const std::map<unsigned, unsigned> codes = readMap(text.substr(streamAt + 7, streamEnd - streamAt - 7));

    std::vector<std::pair<unsigned, std::string>> entries;
    std::size_t mapped = 0;
    for (const auto& [code, character] : codes) {
        if (code == 0)
            continue;
        const auto cluster = character < 0x10000 ? clusters_.find(static_cast<char16_t>(character)) : clusters_.end();
        if (cluster != clusters_.end()) {
            ++mapped;
            // If "A" stands for U+1F600 and has code 0x24, the entry becomes <0024> <D83DDE00>.
            entries.emplace_back(code, utf16Hex(cluster->second));
        } else if (character > 0 && character < 0x10000) {
            entries.emplace_back(code, hex16(character));
        }
    }
    // Every stand-in drawn must be read as its cluster.
    if (mapped != clusters_.size())
        return std::nullopt;
    std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                       "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap block may hold at most 100 entries: 250 are written as 100, 100 and 50.
    for (std::size_t i = 0; i < entries.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k)
            cmap += "<" + hex16(entries[k].first) + "> <" + entries[k].second + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    // The trailer to carry on, and where the last cross-reference table starts.
    const std::size_t trailer = text.rfind("trailer");
    const std::size_t startxref = text.rfind("startxref");
    if (trailer == std::string::npos || startxref == std::string::npos || startxref < trailer)
        return std::nullopt;
    // Searching back from startxref finds the end of the outer dictionary, past the ends of any
    // nested in it.
    const std::size_t open = text.find("<<", trailer), close = text.rfind(">>", startxref);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    const std::string dictionary = text.substr(open + 2, close - open - 2);
    std::size_t previous = 0;
    try {
        previous = std::stoul(text.substr(startxref + 9));
    } catch (const std::exception&) {
        return std::nullopt;
    }

    std::string update = text.ends_with('\n') ? std::string() : std::string("\n");
    // Offsets count from the start of the whole file, including the newline that may have been
    // added.
    const std::size_t objectAt = text.size() + update.size();
    // The object keeps its number, so the font's reference stays valid and readers take this later
    // definition over the first.
    update += object + " 0 obj\n<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap
        + "endstream\nendobj\n";
    const std::size_t xrefAt = text.size() + update.size();
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // "n", a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", objectAt);
    // This table lists the one replaced object; /Prev leads readers to the earlier table for the
    // others.
    update += "xref\n" + object + " 1\n" + line + "trailer\n<<" + dictionary + "/Prev " + std::to_string(previous)
        + "\n>>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    return pdf + QByteArray::fromStdString(update);
}

void mark(QPainter& painter, const QString& cluster, QPointF baseline, double width)
{
    // Written as a negation so that a NaN width is refused too.
    if (!currentDocument || !(width > 0))
        return;
    const auto standIn = currentDocument->standInFor(cluster);
    if (!standIn)
        return;
    const QFont f = standInFont(painter.font().pointSizeF());
    const QString shown{QChar(*standIn)};
    const double advance = QFontMetricsF(f, painter.device()).horizontalAdvance(shown);
    if (!(advance > 0))
        return;
    painter.save();
    painter.setFont(f);
    painter.setPen(QColor(0, 0, 0, 0));
    painter.translate(baseline);
    // Stretches the character over the cluster's width: a width of 30 and an advance of 12 give a
    // factor of 2.5. Translating first keeps the baseline point itself unscaled.
    painter.scale(width / advance, 1);
    painter.drawText(QPointF(0, 0), shown);
    painter.restore();
}

} // namespace corvel::PdfTextLayer
