#pragma once
// The film of a whole raid: a still title card (4.5 s), one track film per
// usable stage (a stage needs at least 2 points; one recorded without
// positions is a still card of its figures, 4.5 s), a still end card (6 s),
// joined end to end with hard cuts.
//
// Every clip is written in the track films' private folder under a fresh
// upper-case UUID ("raid-intro-", "raid-stage-<i>-", "raid-outro-") and
// removed however the film ends. The joining copies the clips' pictures when
// their encoder parameters match and re-encodes them otherwise; the stage
// clips' sounds keep their places on one AAC track (none without sound). A
// clip without a picture or of zero length fails the film (`writerFailed`)
// rather than vanish from it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QPainter>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {

/// One stage of a raid film.
struct RaidVideoStage {
    std::string title;
    std::string dateText;
    Track points; ///< fewer than 2: the stage is left out, unless it has `figures`
    std::vector<std::size_t> partStarts; ///< of `points`: the recording resumed there
    std::vector<TrackVideoMedia> media;
    VideoLayout layout = VideoLayout::defaultLayout(VideoFormat::landscape);
    QImage cover; ///< background of the stage's own title card; null: none
    std::vector<TrackPOI> pois;
    /// The figures of a stage recorded without positions (a swim in a pool, a
    /// ride indoors): with fewer than 2 points it is filmed as a still card of
    /// its title, date and these lines, over its cover, rather than left out.
    std::vector<VideoSummaryLine> figures;
};

struct RaidVideoParticipant {
    std::string name;
    QImage avatar; ///< null or empty: the initials
};

/// The settings of one raid film.
struct RaidVideoConfig {
    int width = 1280;
    int height = 720;
    MediaTransition transition = MediaTransition::fade;
    bool showHeartRate = true;
    bool showStageCards = true;
    MapLayer mapLayer = MapLayer::ignScan25;
    std::string title;
    std::string dateText;
    std::optional<std::string> place;
    std::vector<VideoSummaryLine> summary;
    QImage coverImage;
    std::vector<RaidVideoParticipant> participants; ///< the first 6 are drawn
    /// The product web site's display name in the end card's footer (the export sets it from its environment).
    std::string siteName = "Corvel";
};

enum class RaidVideoErrorKind { noStages, writerFailed };
std::string_view errorKindName(RaidVideoErrorKind kind) noexcept;
using RaidVideoError = ComponentError<RaidVideoErrorKind>;
std::string_view errorDescription(RaidVideoErrorKind kind) noexcept;

namespace RaidVideoExporter {

using Film::ExportEnvironment;
using Film::ProgressFunction;

inline constexpr double introSeconds = 4.5;
inline constexpr double outroSeconds = 6.0;
/// The still card of a stage without positions.
inline constexpr double stillStageSeconds = 4.5;
inline constexpr std::size_t maxParticipants = 6;

/// The stages as the film comes to them: `stage(i)` is asked for on the main thread only once
/// the clip of the stage before is written and what it held released, so that a raid holds one
/// stage's points, pictures and clips at a time whatever their number; none, or fewer than 2
/// points: the stage is left out. `summary`, when set, gives the end card's lines once every
/// stage has been asked for (in place of the configuration's).
struct RaidStageSource {
    std::size_t count = 0;
    std::function<QCoro::Task<std::optional<RaidVideoStage>>(std::size_t index)> stage;
    std::function<std::vector<VideoSummaryLine>()> summary;
};

/// Writes the raid's film to `output` (replacing it). Throws `RaidVideoError`
/// and passes the track film's `TrackVideoError` through. The progress runs
/// 0.05 after the title card, 0.05 + (i + f) × 0.8 / n during stage i of n,
/// 0.86 after the stages, 0.9 after the end card and 1.0 at the end; it is
/// called from the pool's threads. Given as a list, the stages left out are
/// known at once: n counts the others, and without any nothing is written.
QCoro::Task<> exportFilm(std::vector<RaidVideoStage> stages, RaidVideoConfig config, std::filesystem::path output,
                         ProgressFunction progress, ExportEnvironment environment = {});
/// The same with the stages asked for one at a time: n is the source's count (a stage left out
/// takes its share at once), and `noStages` is thrown once every one was asked for.
QCoro::Task<> exportFilm(RaidStageSource stages, RaidVideoConfig config, std::filesystem::path output,
                         ProgressFunction progress, ExportEnvironment environment = {});

/// Joins the clips in order into `output` (replacing it), working in `folder`.
/// Throws `RaidVideoError(writerFailed)` for a clip without a picture or of
/// zero length and when the film cannot be written, `TrackVideoError(diskFull)`
/// when a write found no room. Any thread.
void concatenate(const std::vector<std::filesystem::path>& clips, const std::filesystem::path& output,
                 const std::filesystem::path& folder);
/// Whether `concatenate` copies these clips' pictures as they are (same codec,
/// size, pixel format and codec set-up) rather than re-encoding them.
bool canCopyStreams(const std::vector<std::filesystem::path>& clips);

// The two cards, in the painter's pixels (origin top-left, y downwards),
// sizes multiples of s = min(W, H) / 720.
using CardDrawing = std::function<void(QPainter&, const RaidVideoConfig&, double W, double H, double s)>;
/// A W × H card drawn by `draw`; null for a size that is not positive.
QImage renderCard(const RaidVideoConfig& config, const CardDrawing& draw);
void drawIntroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s);
void drawOutroCard(QPainter& painter, const RaidVideoConfig& config, double W, double H, double s);
void drawCardBackground(QPainter& painter, const QImage& cover, double W, double H, double dimming);
/// One shown participant's place on a card: its column's centre, its disc's
/// top edge and diameter, and its name's lines (one, or two split at a
/// space) in one font for every name, widest line `nameWidth`.
struct ParticipantSlot {
    double centre = 0;
    double top = 0;
    double disc = 0;
    std::vector<QString> lines;
    QFont font;
    double nameWidth = 0;
};
/// The shown participants in rows within the free height between `top` and `bottom`: at the
/// largest size (17s, down to two thirds of it) at which every name is whole, on one line or
/// two, on the fewest rows that take it (their discs down to 0.6 of their size); only when no
/// size does, on one row with the names cut. The first row's discs stand on `anchor` when the
/// rows fit below it, else the rows stand in the middle of the free height.
std::vector<ParticipantSlot> participantSlots(const std::vector<RaidVideoParticipant>& participants, double W, double s,
                                              double anchor, double top, double bottom);
/// A card's texts with their boxes and the participants' discs, as the card
/// draws them: the titles shrunk or on two lines, the subtitle never larger
/// than the title, the figures fitted to their columns, all within the card.
struct RaidCardLayout {
    std::vector<Film::FilmText> texts;
    std::vector<QRectF> discs;
};
RaidCardLayout introLayout(const RaidVideoConfig& config, double W, double H, double s);
RaidCardLayout outroLayout(const RaidVideoConfig& config, double W, double H, double s);
/// The title card's subtitle: the date text, and "  ·  " and the place when there is one.
std::string cardSubtitle(const std::string& dateText, const std::optional<std::string>& place);
/// The first letters of the given name (the first word) and of the family name (from its first
/// particle such as "de" or "van", else the last word; its first word that is no particle) in
/// capitals: "Marie-Christine de La Rochefoucauld-Montbel" gives "MR"; "?" without a word.
std::string initials(const std::string& name);
/// The participants the cards draw: the first six.
std::vector<RaidVideoParticipant> shownParticipants(const std::vector<RaidVideoParticipant>& participants);
/// The film's end card footer.
std::string footerText(const std::string& siteName);

/// The card as a silent H.264 clip of ⌊seconds × 30⌋ frames. Throws `RaidVideoError(writerFailed)`,
/// or `TrackVideoError(diskFull)` when a write found no room.
void writeStillClip(const QImage& card, int width, int height, const std::filesystem::path& file, double seconds);

} // namespace RaidVideoExporter
} // namespace corvel
