// The raid film's title and end cards and the writing of a still clip.

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

#include <fmt/format.h>

#include "video/Film/FilmDrawing.h"
#include "video/Film/RaidVideoExporter.h"
#include "video/Film/VideoWriter.h"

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

using TrackVideoExporter::filmFont;
using TrackVideoExporter::toPainter;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor grey(double level, double alpha = 1)
{
    const int v = static_cast<int>(std::lround(level * 255));
    QColor c(v, v, v);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

struct Measured {
    QString text;
    QFont font;
    double width = 0;
    double height = 0;
};

Measured measure(const QString& text, const QFont& font)
{
    const QFontMetricsF fm(font);
    return {text, font, fm.horizontalAdvance(text), fm.height()};
}

/// Draws the text with the lower-left corner of its box at (x, y).
void draw(QPainter& painter, const Measured& m, const QColor& colour, double x, double y, double H)
{
    painter.setFont(m.font);
    painter.setPen(colour);
    painter.drawText(QPointF(x, H - y - QFontMetricsF(m.font).descent()), m.text);
}


} // namespace

std::string cardSubtitle(const std::string& dateText, const std::optional<std::string>& place)
{
    if (place && !place->empty())
        return dateText + "  \u00B7  " + *place;
    return dateText;
}

std::string initials(const std::string& name)
{
    const QStringList words = qs(name).split(u' ', Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        letters += words[i].left(words[i].front().isHighSurrogate() ? 2 : 1);
    return letters.isEmpty() ? "?" : letters.toUpper().toStdString();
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
    QImage card = TrackVideoExporter::newFrameImage(config.width, config.height);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawing(painter, config, config.width, config.height, TrackVideoExporter::scaleUnit(config.width, config.height));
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

std::vector<ParticipantSlot> participantSlots(const std::vector<RaidVideoParticipant>& participants, double W, double s)
{
    const std::vector<RaidVideoParticipant> shown = shownParticipants(participants);
    std::vector<ParticipantSlot> placed;
    if (shown.empty() || !(W > 0))
        return placed;
    const double n = static_cast<double>(shown.size());
    const QFont nameFont = filmFont(17 * s, QFont::Medium);
    double widest = 0;
    for (const RaidVideoParticipant& p : shown)
        widest = std::max(widest, measure(qs(p.name), nameFont).width);
    // Columns as wide as the widest name needs, within the card's width; the discs
    // keep their share of a column when there is too little room for them all.
    const double d0 = 70 * s, gap0 = 26 * s;
    const double step = std::min(std::max(d0 + gap0, widest + gap0), 0.94 * W / n);
    const double d = std::min(d0, step * d0 / (d0 + gap0));
    const double room = step - std::min(gap0, step * gap0 / (d0 + gap0));
    // One size for every name: shrunk for the widest, at most to two thirds; a name
    // still too wide is then cut.
    const double pixels = widest > room ? std::max(17 * s * room / widest, 17 * s * 2 / 3) : 17 * s;
    const QFont font = filmFont(pixels, QFont::Medium);
    double centre = W / 2 - (n - 1) * step / 2;
    for (const RaidVideoParticipant& p : shown) {
        ParticipantSlot slot;
        slot.centre = centre;
        slot.disc = d;
        Measured name = measure(qs(p.name), font);
        if (name.width > room)
            name = measure(QFontMetricsF(font).elidedText(name.text, Qt::ElideRight, room), font);
        slot.name = name.text;
        slot.font = name.font;
        slot.nameWidth = name.width;
        placed.push_back(slot);
        centre += step;
    }
    return placed;
}

namespace {

using TrackVideoExporter::FilmText;

/// The participants' names under their discs, whose lower edge is at y.
void addParticipants(RaidCardLayout& layout, const std::vector<RaidVideoParticipant>& participants, double y,
                     double W, double H, double s)
{
    const QRectF frame(0, 0, W, H);
    for (const ParticipantSlot& slot : participantSlots(participants, W, s)) {
        layout.discs.emplace_back(slot.centre - slot.disc / 2, y, slot.disc, slot.disc);
        const double h = QFontMetricsF(slot.font).height();
        layout.texts.push_back(
            {slot.name, slot.font, Qt::white, QRectF(slot.centre - slot.nameWidth / 2, y - 6 * s - h, slot.nameWidth, h), frame});
    }
}

/// The title's lines, the last with its lower edge at `lower`.
void addTitle(RaidCardLayout& layout, const std::string& title, double pixels, double lower, double W, double H)
{
    const std::vector<FilmText> lines = TrackVideoExporter::fitLines(qs(title), pixels, QFont::Bold, 0.86 * W, 0.5, 3);
    double y = lower;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        layout.texts.insert(layout.texts.begin(), TrackVideoExporter::placedCentred(*it, W / 2, y, Qt::white, QRectF(0, 0, W, H)));
        y += it->box.height();
    }
}

void drawLayout(QPainter& painter, const RaidCardLayout& layout, const std::vector<RaidVideoParticipant>& participants,
                double H, double s)
{
    const std::vector<RaidVideoParticipant> shown = shownParticipants(participants);
    for (std::size_t i = 0; i < layout.discs.size() && i < shown.size(); ++i) {
        const RaidVideoParticipant& p = shown[i];
        const double d = layout.discs[i].width(), x = layout.discs[i].x(), y = layout.discs[i].y();
        const QRectF disc = toPainter(layout.discs[i], H);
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
            const Measured letters = measure(qs(initials(p.name)), filmFont(0.4 * d, QFont::DemiBold));
            draw(painter, letters, Qt::white, x + d / 2 - letters.width / 2, y + d / 2 - letters.height / 2, H);
        }
        painter.restore();
        painter.setPen(QPen(grey(1, 0.9), 2.5 * s));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(disc);
    }
    for (const FilmText& text : layout.texts)
        TrackVideoExporter::drawFilmText(painter, text, H);
}

} // namespace

void drawParticipants(QPainter& painter, const std::vector<RaidVideoParticipant>& participants, double y, double W,
                      double H, double s)
{
    RaidCardLayout layout;
    addParticipants(layout, participants, y, W, H, s);
    drawLayout(painter, layout, participants, H, s);
}

RaidCardLayout introLayout(const RaidVideoConfig& config, double W, double H, double s)
{
    RaidCardLayout layout;
    addTitle(layout, config.title, 56 * s, 0.62 * H, W, H);
    // The subtitle never outgrows the title, which shrinks to fit the card.
    const double pixels = std::min(26 * s, 0.85 * layout.texts.back().font.pixelSize());
    FilmText subtitle =
        TrackVideoExporter::fitText(qs(cardSubtitle(config.dateText, config.place)), pixels, QFont::Medium, 0.86 * W, 0.6);
    layout.texts.push_back(TrackVideoExporter::placedCentred(subtitle, W / 2, 0.62 * H - 14 * s - subtitle.box.height(),
                                                             grey(0.82), QRectF(0, 0, W, H)));
    addParticipants(layout, config.participants, 0.18 * H, W, H, s);
    return layout;
}

RaidCardLayout outroLayout(const RaidVideoConfig& config, double W, double H, double s)
{
    RaidCardLayout layout;
    const QRectF frame(0, 0, W, H);
    addTitle(layout, config.title, 44 * s, 0.78 * H, W, H);
    std::vector<QString> values, labels;
    for (const VideoSummaryLine& line : config.summary) {
        values.push_back(qs(line.value));
        labels.push_back(qs(line.label).toUpper());
    }
    // Two columns 0.35 W wide, centred on 0.325 W and 0.675 W; the bundled font's digits share one width.
    const double room = 0.35 * W - 16 * s;
    const std::vector<FilmText> valueTexts = TrackVideoExporter::fitAlike(values, 32 * s, QFont::DemiBold, room, 0.6);
    const std::vector<FilmText> labelTexts = TrackVideoExporter::fitAlike(labels, 18 * s, QFont::Normal, room, 0.75);
    for (std::size_t k = 0; k < config.summary.size(); ++k) {
        const double cx = 0.15 * W + static_cast<double>(k % 2) * 0.35 * W + 0.175 * W;
        const double top = 0.66 * H - static_cast<double>(k / 2) * 78 * s;
        const double valueH = valueTexts[k].box.height();
        layout.texts.push_back(TrackVideoExporter::placedCentred(valueTexts[k], cx, top - valueH, Qt::white, frame));
        layout.texts.push_back(TrackVideoExporter::placedCentred(
            labelTexts[k], cx, top - valueH - 6 * s - labelTexts[k].box.height(), grey(0.78), frame));
    }
    addParticipants(layout, config.participants, 0.12 * H, W, H, s);
    const FilmText footer = TrackVideoExporter::fitText(qs(footerText(config.siteName)), 20 * s, QFont::Medium, W - 80 * s, 0.7);
    layout.texts.push_back(TrackVideoExporter::placedCentred(footer, W / 2, 18 * s, grey(0.85), frame));
    return layout;
}

void drawIntroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s)
{
    drawCardBackground(painter, config.coverImage, W, H, 0.55);
    drawLayout(painter, introLayout(config, W, H, s), config.participants, H, s);
}

void drawOutroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s)
{
    drawCardBackground(painter, config.coverImage, W, H, 0.7);
    drawLayout(painter, outroLayout(config, W, H, s), config.participants, H, s);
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
        TrackVideoExporter::logger().error(fmt::format("Carton fixe : écriture en échec — {}", e.what()));
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, e.what());
    }
    const auto frames = static_cast<long long>(seconds * VideoWriter::framesPerSecond);
    // The writer never waits: once it has failed, an append returns at once and the clip ends here.
    for (long long k = 0; k < frames && writer->append(card); ++k) {
    }
    if (!writer->finish()) {
        TrackVideoExporter::logger().error(fmt::format("Carton fixe : écriture en échec — {}", writer->errorText()));
        if (writer->diskFull())
            throw TrackVideoError(TrackVideoErrorKind::diskFull, writer->errorText());
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, writer->errorText());
    }
}

} // namespace RaidVideoExporter
} // namespace corvel
