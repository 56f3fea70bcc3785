// The raid film's title and end cards and the writing of a still clip.

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <fmt/format.h>

#include "CorvelRender/Media/VideoWriter.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel {

std::string_view errorKindName(RaidVideoErrorKind kind) noexcept
{
    return kind == RaidVideoErrorKind::noStages ? "noStages" : "writerFailed";
}

std::string_view errorDescription(RaidVideoErrorKind kind) noexcept
{
    return kind == RaidVideoErrorKind::noStages ? "Aucune étape avec un tracé exploitable dans ce raid."
                                                : "Échec de l'écriture de la vidéo du raid.";
}

namespace RaidVideoExporter {

using Film::filmFont;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor grey(double level, double alpha = 1)
{
    const int v = static_cast<int>(std::lround(level * 255));
    QColor c(v, v, v);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

std::string cardSubtitle(const std::string& dateText, const std::optional<std::string>& place)
{
    if (place && !place->empty())
        return dateText + "  \u00B7  " + *place;
    return dateText;
}

namespace {

/// Words that open a family name without being it ("de La Rochefoucauld", "van Dyck").
bool isParticle(const QString& word)
{
    static const QStringList particles{"de", "du", "des", "la", "le", "les", "d'", "d\u2019", "van", "von", "der",
                                       "den", "di", "da", "del", "della", "dos", "das", "ten", "ter", "zu", "y", "e"};
    return particles.contains(word.toLower());
}

/// The first letter of a word, a leading "d'" or "l'" passed ("d'Artagnan": A).
QString firstLetter(QString word)
{
    for (const QString& elided : {QStringLiteral("d'"), QStringLiteral("d\u2019"), QStringLiteral("l'"), QStringLiteral("l\u2019")})
        if (word.size() > elided.size() && word.startsWith(elided, Qt::CaseInsensitive))
            word = word.mid(elided.size());
    return word.left(word.front().isHighSurrogate() ? 2 : 1);
}

} // namespace

std::string initials(const std::string& name)
{
    const QStringList words = qs(name).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return "?";
    QString letters = firstLetter(words.front());
    if (words.size() > 1) {
        // The family name: from its first particle when it has one, else the last word; its letter is
        // that of its first word that is no particle.
        qsizetype family = words.size() - 1;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (isParticle(words[i])) {
                family = i;
                break;
            }
        while (family + 1 < words.size() && isParticle(words[family]))
            ++family;
        letters += firstLetter(words[family]);
    }
    return letters.toUpper().toStdString();
}

std::vector<RaidVideoParticipant> shownParticipants(const std::vector<RaidVideoParticipant>& participants)
{
    const auto n = std::min(participants.size(), maxParticipants);
    return {participants.begin(), participants.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::string footerText(const std::string& siteName) { return "Réalisé avec " + siteName; }

QImage renderCard(const RaidVideoConfig& config, const CardDrawing& drawing)
{
    if (config.width <= 0 || config.height <= 0)
        return {};
    QImage card = Film::newFrameImage(config.width, config.height);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing(painter, config, config.width, config.height, Film::scaleUnit(config.width, config.height));
    return card;
}

void drawCardBackground(QPainter& painter, const QImage& cover, double W, double H, double dimming)
{
    if (cover.isNull() || cover.width() <= 0 || cover.height() <= 0) {
        painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.1F, 0.12F, 0.16F));
        return;
    }
    const double k = std::max(W / cover.width(), H / cover.height());
    const double w = cover.width() * k, h = cover.height() * k;
    painter.drawImage(QRectF((W - w) / 2, (H - h) / 2, w, h), cover);
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0, 0, 0, static_cast<float>(dimming)));
}

namespace {

/// The name on one line, else on two split at the space that makes them most even, within `room`; empty when neither fits.
std::vector<QString> nameLines(const QString& name, const QFontMetricsF& fm, double room)
{
    if (fm.horizontalAdvance(name) <= room)
        return {name};
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    std::vector<QString> best;
    double bestWidth = room;
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString a = words.mid(0, i).join(u' '), b = words.mid(i).join(u' ');
        if (const double w = std::max(fm.horizontalAdvance(a), fm.horizontalAdvance(b)); w <= bestWidth) {
            bestWidth = w;
            best = {std::move(a), std::move(b)};
        }
    }
    return best;
}

struct Grid {
    std::size_t columns = 0;
    double step = 0, disc = 0, room = 0, rowGap = 0, lineHeight = 0;
    QFont font;
    std::vector<std::vector<QString>> lines; ///< each name's lines
    std::vector<double> rowHeights;

    double height() const
    {
        double h = 0;
        for (double r : rowHeights)
            h += r;
        return h + rowGap * static_cast<double>(rowHeights.empty() ? 0 : rowHeights.size() - 1);
    }
};

/// The names in rows of `columns`, at `pixels`, their discs smaller when that makes the rows fit `free`;
/// nothing when a name fits neither whole nor on two lines (with `cut`, such a name is cut with an ellipsis instead).
std::optional<Grid> grid(const std::vector<RaidVideoParticipant>& shown, std::size_t columns, int pixels, double W,
                         double s, bool cut, double free)
{
    Grid g;
    g.columns = columns;
    const double d0 = 70 * s, gap0 = 26 * s;
    const double c = static_cast<double>(columns);
    g.font = filmFont(pixels, QFont::Medium);
    const QFontMetricsF fm(g.font);
    double widest = 0;
    for (const RaidVideoParticipant& p : shown)
        widest = std::max(widest, fm.horizontalAdvance(qs(p.name)));
    // Columns as wide as the widest name needs, within the card's width; the discs
    // keep their share of a column when there is too little room for them all.
    g.step = std::min(std::max(d0 + gap0, widest + gap0), 0.94 * W / c);
    g.disc = std::min(d0, g.step * d0 / (d0 + gap0));
    g.room = g.step - std::min(gap0, g.step * gap0 / (d0 + gap0));
    g.rowGap = 14 * s;
    g.lineHeight = fm.height();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QString name = qs(shown[i].name);
        std::vector<QString> lines = nameLines(name, fm, g.room);
        if (lines.empty()) {
            if (!cut)
                return std::nullopt;
            lines = {fm.elidedText(name, Qt::ElideRight, g.room)};
        }
        if (i % columns == 0)
            g.rowHeights.push_back(0);
        g.rowHeights.back() = std::max(g.rowHeights.back(), g.disc + 6 * s + static_cast<double>(lines.size()) * g.lineHeight);
        g.lines.push_back(std::move(lines));
    }
    // Rows taller than the free height take smaller discs, down to 0.6 of theirs.
    if (const double excess = g.height() - free; excess > 0 && !g.rowHeights.empty()) {
        const double less = excess / static_cast<double>(g.rowHeights.size());
        if (g.disc - less >= 0.6 * d0) {
            g.disc -= less;
            for (double& h : g.rowHeights)
                h -= less;
        }
    }
    return g;
}

} // namespace

std::vector<ParticipantSlot> participantSlots(const std::vector<RaidVideoParticipant>& participants, double W, double s,
                                              double anchor, double top, double bottom)
{
    const std::vector<RaidVideoParticipant> shown = shownParticipants(participants);
    std::vector<ParticipantSlot> placed;
    if (shown.empty() || !(W > 0))
        return placed;
    const std::size_t n = shown.size();
    const double free = bottom - top;
    // The largest size at which every name is whole (on one line or two), on the fewest rows the
    // free height takes at that size; down to two thirds of it, then the names are cut on one row.
    const int largest = std::max(1, static_cast<int>(std::lround(17 * s)));
    const int least = std::max(1, static_cast<int>(std::ceil(17 * s * 2 / 3)));
    std::optional<Grid> chosen;
    for (int pixels = largest; pixels >= least && !chosen; --pixels)
        for (std::size_t rows = 1; rows <= n && !chosen; ++rows) {
            const std::size_t columns = (n + rows - 1) / rows;
            if (rows > 1 && (n + rows - 2) / (rows - 1) == columns)
                continue; // the same grid as with a row fewer
            if (auto g = grid(shown, columns, pixels, W, s, false, free); g && g->height() <= free + 1e-6)
                chosen = std::move(g);
        }
    if (!chosen)
        chosen = grid(shown, n, least, W, s, true, free);
    const Grid& g = *chosen;
    // The first row's discs stand on `anchor` when the rows fit below it, else the rows stand in the
    // middle of the free height.
    const bool belowAnchor = anchor + (g.height() - g.disc) <= bottom;
    const double blockTop = belowAnchor ? anchor - g.disc : std::max(top, (top + bottom - g.height()) / 2);
    double rowTop = blockTop;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t row = i / g.columns, column = i % g.columns;
        const std::size_t inRow = std::min(g.columns, n - row * g.columns);
        if (column == 0 && row > 0)
            rowTop += g.rowHeights[row - 1] + g.rowGap;
        ParticipantSlot slot;
        slot.centre = W / 2 - (static_cast<double>(inRow) - 1) * g.step / 2 + static_cast<double>(column) * g.step;
        slot.disc = g.disc;
        slot.top = rowTop;
        slot.font = g.font;
        slot.lines = g.lines[i];
        for (const QString& line : slot.lines)
            slot.nameWidth = std::max(slot.nameWidth, QFontMetricsF(g.font).horizontalAdvance(line));
        placed.push_back(std::move(slot));
    }
    return placed;
}

namespace {

using Film::FilmText;

/// The participants' discs and their names under them, the first row's discs standing on `anchor`
/// where the rows fit between `top` and `bottom`.
void addParticipants(RaidCardLayout& layout, const std::vector<RaidVideoParticipant>& participants, double anchor,
                     double top, double bottom, double W, double H, double s)
{
    const QRectF frame(0, 0, W, H);
    for (const ParticipantSlot& slot : participantSlots(participants, W, s, anchor, top, bottom)) {
        layout.discs.emplace_back(slot.centre - slot.disc / 2, slot.top, slot.disc, slot.disc);
        const QFontMetricsF fm(slot.font);
        double y = slot.top + slot.disc + 6 * s;
        for (const QString& line : slot.lines) {
            const double w = fm.horizontalAdvance(line);
            layout.texts.push_back({line, Film::unboundFont(slot.font), Qt::white, QRectF(slot.centre - w / 2, y, w, fm.height()), frame});
            y += fm.height();
        }
    }
}

/// The title's lines, the last with its lower edge at `lower`.
void addTitle(RaidCardLayout& layout, const std::string& title, double pixels, double lower, double W, double H)
{
    const std::vector<FilmText> lines = Film::fitLines(qs(title), pixels, QFont::Bold, 0.86 * W, 0.5, 3);
    double y = lower;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        y -= it->box.height();
        layout.texts.insert(layout.texts.begin(), Film::placedCentred(*it, W / 2, y, Qt::white, QRectF(0, 0, W, H)));
    }
}

void drawLayout(QPainter& painter, const RaidCardLayout& layout, const std::vector<RaidVideoParticipant>& participants,
                double s)
{
    const std::vector<RaidVideoParticipant> shown = shownParticipants(participants);
    for (std::size_t i = 0; i < layout.discs.size() && i < shown.size(); ++i) {
        const RaidVideoParticipant& p = shown[i];
        const QRectF& disc = layout.discs[i];
        const double d = disc.width(), x = disc.x(), y = disc.y();
        QPainterPath circle;
        circle.addEllipse(disc);
        painter.save();
        painter.setClipPath(circle);
        if (!p.avatar.isNull() && p.avatar.width() > 0 && p.avatar.height() > 0) {
            const double k = std::max(d / p.avatar.width(), d / p.avatar.height());
            const double w = p.avatar.width() * k, h = p.avatar.height() * k;
            painter.drawImage(QRectF(disc.center().x() - w / 2, disc.center().y() - h / 2, w, h), p.avatar);
        } else {
            painter.fillPath(circle, QColor(0, 122, 255, 102)); // the system blue at 0.4
            const QString letters = qs(initials(p.name));
            const QFont font = filmFont(0.4 * d, QFont::DemiBold);
            const QFontMetricsF fm(font);
            const double w = fm.horizontalAdvance(letters), h = fm.height();
            Film::drawFilmText(painter, {letters, Film::unboundFont(font), Qt::white,
                                         QRectF(x + d / 2 - w / 2, y + d / 2 - h / 2, w, h), disc});
        }
        painter.restore();
        painter.setPen(QPen(grey(1, 0.9), 2.5 * s));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc);
    }
    for (const FilmText& text : layout.texts)
        Film::drawFilmText(painter, text);
}

} // namespace

RaidCardLayout introLayout(const RaidVideoConfig& config, double W, double H, double s)
{
    RaidCardLayout layout;
    addTitle(layout, config.title, 56 * s, 0.38 * H, W, H);
    // The subtitle never outgrows the title, which shrinks to fit the card.
    const double pixels = std::min(26 * s, 0.85 * layout.texts.back().font.pixelSize());
    const double subtitleTop = 0.38 * H + 14 * s;
    // As many lines as the card holds above a row of participants (their
    // smallest discs and names on two lines), the last cut when more are needed.
    const bool withParticipants = !shownParticipants(config.participants).empty();
    const double lowest = H - 20 * s - (withParticipants ? 24 * s + 0.6 * 70 * s + 6 * s + 2 * 17 * s : 0);
    // At the largest size, down to three quarters, at which it is whole.
    const QString text = qs(cardSubtitle(config.dateText, config.place));
    std::vector<FilmText> lines;
    for (const double least : {1.0, 0.9, 0.8, 0.75}) {
        const double lineHeight = QFontMetricsF(Film::filmFont(std::ceil(pixels * least), QFont::Medium)).height();
        const int maxLines = std::max(1, static_cast<int>(std::floor((lowest - subtitleTop) / lineHeight)));
        lines = Film::wrapLines(text, pixels, QFont::Medium, 0.86 * W, least, maxLines);
        if (!lines.back().text.endsWith(u'\u2026') || text.endsWith(u'\u2026'))
            break;
    }
    double y = subtitleTop;
    for (const FilmText& line : lines) {
        layout.texts.push_back(Film::placedCentred(line, W / 2, y, grey(0.82), QRectF(0, 0, W, H)));
        y += line.box.height();
    }
    addParticipants(layout, config.participants, 0.82 * H, y + 24 * s, H - 20 * s, W, H, s);
    return layout;
}

RaidCardLayout outroLayout(const RaidVideoConfig& config, double W, double H, double s)
{
    RaidCardLayout layout;
    const QRectF frame(0, 0, W, H);
    addTitle(layout, config.title, 44 * s, 0.22 * H, W, H);
    std::vector<QString> values, labels;
    for (const VideoSummaryLine& line : config.summary) {
        values.push_back(qs(line.value));
        labels.push_back(qs(line.label).toUpper());
    }
    // Two columns 0.35 W wide, centred on 0.325 W and 0.675 W; the bundled font's digits share one width.
    const double room = 0.35 * W - 16 * s;
    const std::vector<FilmText> valueTexts = Film::fitAlike(values, 32 * s, QFont::DemiBold, room, 0.6);
    const std::vector<FilmText> labelTexts = Film::fitAlike(labels, 18 * s, QFont::Normal, room, 0.75);
    for (std::size_t k = 0; k < config.summary.size(); ++k) {
        const double cx = 0.15 * W + static_cast<double>(k % 2) * 0.35 * W + 0.175 * W;
        const double top = 0.34 * H + static_cast<double>(k / 2) * 78 * s;
        const double valueH = valueTexts[k].box.height();
        layout.texts.push_back(Film::placedCentred(valueTexts[k], cx, top, Qt::white, frame));
        layout.texts.push_back(Film::placedCentred(labelTexts[k], cx, top + valueH + 6 * s, grey(0.78), frame));
    }
    double lowest = 0.22 * H;
    for (const FilmText& text : layout.texts)
        lowest = std::max(lowest, text.box.bottom());
    const FilmText footer = Film::fitText(qs(footerText(config.siteName)), 20 * s, QFont::Medium, W - 80 * s, 0.7);
    const double footerTop = H - 18 * s - footer.box.height();
    addParticipants(layout, config.participants, 0.88 * H, lowest + 20 * s, footerTop - 12 * s, W, H, s);
    layout.texts.push_back(Film::placedCentred(footer, W / 2, footerTop, grey(0.85), frame));
    return layout;
}

void drawIntroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s)
{
    drawCardBackground(painter, config.coverImage, W, H, 0.55);
    drawLayout(painter, introLayout(config, W, H, s), config.participants, s);
}

void drawOutroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s)
{
    drawCardBackground(painter, config.coverImage, W, H, 0.7);
    drawLayout(painter, outroLayout(config, W, H, s), config.participants, s);
}

void writeStillClip(const QImage& card, int width, int height, const std::filesystem::path& file, double seconds)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (card.isNull())
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, "carton vide");
    std::unique_ptr<VideoWriter> writer;
    try {
        writer = std::make_unique<VideoWriter>(file, width, height);
    } catch (const VideoWriterError& e) {
        Film::logger().error(fmt::format("Carton fixe : écriture en échec — {}", e.what()));
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, e.what());
    }
    const auto frames = static_cast<long long>(seconds * VideoWriter::framesPerSecond);
    // The writer never waits: once it has failed, an append returns at once and the clip ends here.
    for (long long k = 0; k < frames && writer->append(card); ++k) {
    }
    if (!writer->finish()) {
        Film::logger().error(fmt::format("Carton fixe : écriture en échec — {}", writer->errorText()));
        if (writer->diskFull())
            throw TrackVideoError(TrackVideoErrorKind::diskFull, writer->errorText());
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, writer->errorText());
    }
}

} // namespace RaidVideoExporter
} // namespace corvel
