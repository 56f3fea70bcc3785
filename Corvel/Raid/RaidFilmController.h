#pragma once
// The film of a whole raid, made from the raid screen: its own settings (kept
// apart from the one-activity film's), the options sheet's bindings, and the
// run itself: the stages read one after another from the store and the photo
// library, then rendered off the main thread with a status line and a
// progress, the saved film shown in the file manager, or, when it is to be
// published, rendered into a temporary file that goes with its page to the
// web storage zone under "films/raid-<id>" and is deleted afterwards. One
// film at a time. Main thread.

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/FilmJob.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel {

class AppServices;
class HttpClient;
class PhotoLibrary;
class SavePanel;
class SqliteActivityRepository;
class Settings;
struct FilmOptionsContent;

namespace RaidFilm {

/// "Étape 2/5…".
QString stageStatus(int index, int count);
/// The progress the screen shows for the exporter's fraction: halved while the film is to be published.
double shownProgress(double fraction, bool publish);
/// The proposed file name: the raid's name with "/" as "-", then ".mp4".
QString fileName(const std::string& raidName);
/// The summary cards of the raid's stages, given the moving and pause times in seconds.
std::vector<VideoSummaryLine> summary(const std::vector<ActivitySummary>& stages, double moving, double pause);
/// The end card's summary: the moving time is the stages' stored moving
/// durations added up, the figure of the raid screen and the raid site; the
/// pause, the rest of their durations (no row under a minute).
std::vector<VideoSummaryLine> summary(const std::vector<ActivitySummary>& stages);

/// The end card's summary from the figures of the stages' pages (one per
/// stage, in order): the raid site overview's duration and moving time, the
/// sums of what those pages show; the pause, the rest of that duration (no
/// row under a minute).
std::vector<VideoSummaryLine> summary(const std::vector<ActivitySummary>& stages,
                                      const std::vector<Pages::PageFigures>& pages);

/// One stage of the film as collected: its record (the layout left to the
/// caller) and the figures its page shows.
struct CollectedStage {
    RaidVideoStage record;
    Pages::PageFigures figures;
};
/// Reads the stage from the store and its photos and videos from `library`
/// (none: not authorised, no media) off the main thread, its page's figures
/// worked out there under `pauses`; none for a stage without a track of at
/// least 2 points.
QCoro::Task<std::optional<CollectedStage>> collectStage(SqliteActivityRepository& repository, PhotoLibrary* library,
                                                        ActivitySummary stage, PauseRule pauses,
                                                        bool selectedByDefault);

} // namespace RaidFilm

class RaidFilmController final : public QObject, public FilmJob::Outlets {
    Q_OBJECT

public:
    RaidFilmController(AppServices& services, QObject* parent = nullptr);
    ~RaidFilmController() override;

    /// Each stage's film layout (none: the format's default for every stage).
    void setStageLayouts(std::function<VideoLayout(const Uuid&)> layoutFor) { layoutFor_ = std::move(layoutFor); }

    // ---- Settings, each written at once
    VideoQuality quality() const;
    VideoFormat format() const;
    MediaTransition transition() const;
    MapLayer mapLayer() const;
    bool heartRate() const;
    bool stageCards() const;
    bool publish() const noexcept { return publish_; }
    void setQuality(VideoQuality value);
    void setFormat(VideoFormat value);
    void setTransition(MediaTransition value);
    void setMapLayer(MapLayer value);
    void setHeartRate(bool on);
    void setStageCards(bool on);
    void setPublish(bool value) { publish_ = value; }

    /// The options sheet's content, its buttons calling `onCancel` / `onGenerate`.
    FilmOptionsContent optionsContent(std::function<void()> onCancel, std::function<void()> onGenerate);

    /// Takes the snapshot of `raid` and its stages, asks for the file (when
    /// publishing: a temporary one) and starts the film; nothing while one is
    /// being made or without a file.
    void startFilm(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages);
    QCoro::Task<> renderFilm(Raid raid, std::vector<ActivitySummary> stages, std::filesystem::path output,
                             bool publish = false);
    /// Sends the rendered film and its page into the raid's folder; the
    /// address is recorded, opened and copied only once both are online.
    QCoro::Task<> publishFilm(std::filesystem::path film, Raid raid);

    bool isExporting() const noexcept { return exporting_; }
    double progress() const noexcept { return progress_; }
    const QString& status() const noexcept { return status_; }
    const std::optional<std::filesystem::path>& lastFilm() const noexcept { return lastFilm_; }

signals:
    void changed();
    /// A film failed with this message.
    void exportFailed(const QString& message);
    /// A film was made without some of its media, which could not be read: this message names them.
    void madeWithNotice(const QString& message);
    /// The film of this raid was published at this address.
    void filmPublished(const Uuid& raidId, const QString& address);

private:
    Settings& defaults() const;
    void setState(bool exporting, double progress, QString status);
    void fail(const QString& message);

    AppServices& services_;
    std::function<VideoLayout(const Uuid&)> layoutFor_;
    bool publish_ = false;
    bool exporting_ = false;
    double progress_ = 0;
    QString status_;
    std::optional<std::filesystem::path> lastFilm_;
};

} // namespace corvel
