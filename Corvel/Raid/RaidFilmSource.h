#pragma once
// What the film of a whole raid is made of, under its `FilmController`: the
// raid as the screen shows it (its stored name, the rest as drafted), its
// stages read one after another from the store and the photo library only
// when the film comes to each, each with its film layout, the title and end
// cards with the cover and the participants. Its settings are the
// "raidVideo…" keys, kept apart from the one-activity film's; the progress
// names its steps ("Étape 2/5…"); a published film goes under
// "films/raid-<id>". Main thread.

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/FilmController.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel {

class AppServices;
class PhotoLibrary;
class SqliteActivityRepository;
class Settings;

namespace RaidFilm {

/// "Étape 2/5…".
QString stageStatus(int index, int count);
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

/// The lines of a stage without positions' still card: its distance (when
/// it has one), its duration and its moving time (when it has one).
std::vector<VideoSummaryLine> stillStageLines(const Pages::PageFigures& figures);

/// One stage of the film as collected: its record (the layout left to the
/// caller) and the figures its page shows.
struct CollectedStage {
    RaidVideoStage record;
    Pages::PageFigures figures;
};
/// Reads the stage from the store and its photos and videos from `library`
/// (none: not authorised, no media) off the main thread, its page's figures
/// worked out there under `pauses`; none for a stage whose track cannot be
/// read. A stage recorded without positions comes without points and with
/// its figures' lines, for its still card.
QCoro::Task<std::optional<CollectedStage>> collectStage(SqliteActivityRepository& repository, PhotoLibrary* library,
                                                        ActivitySummary stage, PauseRule pauses,
                                                        bool selectedByDefault);

} // namespace RaidFilm

class RaidFilmSource final : public FilmSource {
public:
    explicit RaidFilmSource(AppServices& services);
    ~RaidFilmSource() override;

    /// Each stage's film layout (none: the format's default for every stage).
    void setStageLayouts(std::function<VideoLayout(const Uuid&)> layoutFor) { layoutFor_ = std::move(layoutFor); }
    /// A title card before each stage.
    bool stageCards() const;
    void setStageCards(bool on);

    /// Takes the snapshot of the raid and its stages the next film is made
    /// of: its title the stored name, the rest the draft as it stands;
    /// nothing while a film is being made.
    void setFilm(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages);
    /// The options sheet's "Générer": the snapshot, then the film.
    void generate(const Raid& storedRaid, const Raid& draft, std::vector<ActivitySummary> stages);

    // ---- What the film differs by

    const FilmKind& kind() const override;
    QString fileName() const override;
    int frameCount(const FilmSettings& settings) const override;
    QCoro::Task<std::optional<std::string>> make(FilmRun run) override;
    FilmPublication publication(const std::string& title) const override;

private:
    Settings& defaults() const;

    AppServices& services_;
    std::function<VideoLayout(const Uuid&)> layoutFor_;
    Raid raid_;
    std::vector<ActivitySummary> stages_;
};

/// The film controller over a raid, its source `RaidFilmSource`.
FilmController* makeRaidFilm(AppServices& services, QObject* parent = nullptr);
/// The raid's source of a controller made by `makeRaidFilm`.
RaidFilmSource& raidSource(const FilmController& film);

} // namespace corvel
