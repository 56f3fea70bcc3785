/*
 * Measures texts in the bundled font and chooses the size, line breaks and cut that make them fit
 * a width. Everything rests on the one-line fit: the multi-line functions try it first, keep its
 * result when no word was cut, and otherwise split the text and send each line through it again at
 * a settled size. Results are boxes at the origin, which the caller then places. The only shared
 * state is the font family's name, found on first use.
 */
#include "video/Film/FilmText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

// Stays outside the namespaces because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initFilmResources()
{
    Q_INIT_RESOURCE(film);
}

namespace corvel::Film {

namespace {

QString familyName()
{
    // A local static is initialised once even when several threads arrive together, so the fonts
    // are registered a single time.
    static const QString family = [] {
        initFilmResources();
        QString name;
        for (const char* file : {":/film/DejaVuSans.ttf", ":/film/DejaVuSans-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            // The first file that loads gives the name, but the loop goes on: the bold file must
            // be registered too for bold text to find its face.
            if (id >= 0 && name.isEmpty() && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                name = QFontDatabase::applicationFontFamilies(id).front();
        }
        return name.isEmpty() ? QStringLiteral("DejaVu Sans") : name;
    }();
    return family;
}

} // namespace

QFont filmFont(double pixels, QFont::Weight weight)
{
    QFont font(familyName());
    // Qt takes only pixel sizes above zero, hence the least of 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    // Only two faces are bundled, so a medium weight is drawn as normal.
    font.setWeight(weight >= QFont::DemiBold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

FilmText fitText(const QString& text, double pixels, QFont::Weight weight, double width, double least)
{
    QFont font = filmFont(pixels, weight);
    double w = QFontMetricsF(font).horizontalAdvance(text);
    if (w > width && w > 0) {
        // Sizes are whole pixels: start from the proportional size and step down while it is still too wide.
        const int floor = std::max(1, static_cast<int>(std::ceil(pixels * least)));
        // For 40 pixels, a width of 300 and an advance of 400, this starts at 30; with `least` 0.5
        // it can go down to 20.
        int size = std::max(floor, static_cast<int>(std::floor(pixels * width / w)));
        font = filmFont(size, weight);
        w = QFontMetricsF(font).horizontalAdvance(text);
        while (w > width && size > floor) {
            font = filmFont(--size, weight);
            w = QFontMetricsF(font).horizontalAdvance(text);
        }
    }
    QString shown = text;
    if (w > width) {
        // A negative room counts as zero. The cut text is measured again so that the box matches
        // what is drawn.
        shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(width, 0.0));
        w = QFontMetricsF(font).horizontalAdvance(shown);
    }
    return {shown, unboundFont(font), Qt::white, QRectF(0, 0, w, QFontMetricsF(font).height()), {}};
}

namespace {

/// The words split into `count` lines whose longest is the shortest (every split tried: titles are a few words).
std::vector<QString> evenSplit(const QStringList& words, qsizetype count, const QFontMetricsF& fm)
{
    const qsizetype n = words.size();
    std::vector<QString> best;
    double bestWidth = std::numeric_limits<double>::infinity();
    auto line = [&](qsizetype from, qsizetype to) { return words.mid(from, to - from).join(u' '); };
    if (count == 2) {
        for (qsizetype i = 1; i < n; ++i) {
            const QString a = line(0, i), b = line(i, n);
            if (const double w = std::max(fm.horizontalAdvance(a), fm.horizontalAdvance(b)); w < bestWidth) {
                bestWidth = w;
                best = {a, b};
            }
        }
        return best;
    }
    // Any count but 2 comes here and gives three lines. With fewer than three words the loops find
    // no split and the result is empty.
    for (qsizetype i = 1; i + 1 < n; ++i)
        for (qsizetype j = i + 1; j < n; ++j) {
            const QString a = line(0, i), b = line(i, j), c = line(j, n);
            const double w = std::max({fm.horizontalAdvance(a), fm.horizontalAdvance(b), fm.horizontalAdvance(c)});
            if (w < bestWidth) {
                bestWidth = w;
                best = {a, b, c};
            }
        }
    return best;
}

} // namespace

std::vector<FilmText> fitLines(const QString& text, double pixels, QFont::Weight weight, double width, double least,
                               int maxLines)
{
    FilmText one = fitText(text, pixels, weight, width, least);
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    // An unchanged text means that shrinking was enough; a cut one has lost words that more lines
    // may save.
    if (one.text == text || words.size() < 2 || maxLines < 2)
        return {one};
    // On more lines, as large as they fit up to 0.7 × pixels; a third line only when two would be smaller than half.
    const QFont probe = filmFont(0.7 * pixels, weight);
    const QFontMetricsF fm(probe);
    std::vector<FilmText> chosen;
    // The count never exceeds the number of words, so each split has a line to offer and
    // `lines.front()` below is valid.
    for (qsizetype count = 2; count <= std::min<qsizetype>(maxLines, words.size()); ++count) {
        const std::vector<QString> parts = evenSplit(words, count, fm);
        double size = 0.7 * pixels;
        // The lines share the size of the neediest one. The factor lets them shrink to 0.8 of the
        // one-line minimum: for 100 pixels and `least` 0.5, from 70 down to about 40.
        for (const QString& part : parts)
            size = std::min(size, static_cast<double>(fitText(part, 0.7 * pixels, weight, width, least / 0.7 * 0.8).font.pixelSize()));
        std::vector<FilmText> lines;
        for (const QString& part : parts)
            lines.push_back(fitText(part, size, weight, width, 1.0));
        // Only a strictly larger size replaces the earlier choice, so on a tie the fewer lines
        // stay.
        if (chosen.empty() || lines.front().font.pixelSize() > chosen.front().font.pixelSize())
            chosen = std::move(lines);
        if (size >= 0.5 * pixels)
            break;
    }
    return chosen;
}

std::vector<FilmText> wrapLines(const QString& text, double pixels, QFont::Weight weight, double width, double least,
                                int maxLines)
{
    FilmText one = fitText(text, pixels, weight, width, least);
    // The words' places in the text: a line is the text from its first word
    // to its last, so that the spaces between them stay as they were written.
    std::vector<std::pair<qsizetype, qsizetype>> words; // start, end
    // Ends are exclusive, and runs of spaces, leading or trailing ones included, add no word.
    for (qsizetype i = 0; i < text.size();) {
        while (i < text.size() && text[i] == u' ')
            ++i;
        const qsizetype start = i;
        while (i < text.size() && text[i] != u' ')
            ++i;
        if (i > start)
            words.emplace_back(start, i);
    }
    if (one.text == text || words.size() < 2 || maxLines < 2)
        return {one};
    // This is the size at which the single line was still too wide: 26 pixels with `least` 0.75
    // gives 20.
    const QFont font = filmFont(std::max(1.0, std::ceil(pixels * least)), weight);
    const QFontMetricsF fm(font);
    // Greedy: each word on the line while it fits; the last line takes what is left, to be cut.
    std::vector<QString> lines;
    qsizetype from = words.front().first;
    qsizetype to = words.front().second;
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Measured from the line's first word to this one, with the spaces as written, rather than
        // by adding up word widths.
        if (fm.horizontalAdvance(text.mid(from, words[i].second - from)) <= width) {
            to = words[i].second;
        } else if (static_cast<int>(lines.size()) + 1 == maxLines) {
            // On the last allowed line the rest of the text is taken whole, too wide on purpose,
            // so that the fit below ends it with an ellipsis.
            to = words.back().second;
            break;
        } else {
            // The word that did not fit opens the next line unmeasured, so one wider than `width`
            // still gets a line.
            lines.push_back(text.mid(from, to - from));
            from = words[i].first;
            to = words[i].second;
        }
    }
    lines.push_back(text.mid(from, to - from));
    // With a `least` of 1 the fit can't shrink further, only cut, which keeps all lines at one
    // size.
    std::vector<FilmText> fitted;
    for (const QString& line : lines)
        fitted.push_back(fitText(line, font.pixelSize(), weight, width, 1.0));
    return fitted;
}

FilmText placedCentred(FilmText text, double centre, double top, const QColor& colour, const QRectF& within)
{
    // Only the position changes; the box keeps its measured size, so the text must be fitted
    // before it is placed.
    text.box.moveTo(centre - text.box.width() / 2, top);
    text.colour = colour;
    text.within = within;
    return text;
}

std::vector<FilmText> fitAlike(const std::vector<QString>& texts, double pixels, QFont::Weight weight, double width,
                               double least)
{
    // The first pass finds the smallest size needed, the second applies it to all: needs of 32, 32
    // and 27 give 27 throughout.
    double size = pixels;
    for (const QString& text : texts)
        size = std::min(size, static_cast<double>(fitText(text, pixels, weight, width, least).font.pixelSize()));
    std::vector<FilmText> fitted;
    for (const QString& text : texts)
        fitted.push_back(fitText(text, size, weight, width, 1.0));
    return fitted;
}

} // namespace corvel::Film
