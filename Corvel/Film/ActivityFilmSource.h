#pragma once
// What the film of one activity is made of, under its `FilmController`: the
// activity's figures and the breakdown of its time, its stored track, cover,
// points of interest and media (the photos section's choices when the screen
// has one), and the sheet's own state: the zones being edited, the track's
// small picture, the title and end cards, the templates (four built-in and
// the user's own, stored in the settings) and the layout kept with the
// activity. Its settings are the "video…" keys; a published film goes under
// "films/<id>", its address stored with the activity.
//
// It needs only the hub and the activity: the screen that owns it hands it
// the activity's figures and the breakdown of its time. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Film/FilmController.h"
#include "Corvel/Film/FilmTemplateChoice.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {

class AppServices;
class Settings;

class ActivityFilmSource final : public QObject, public FilmSource, public FilmTemplateChoice {
    Q_OBJECT

public:
    ActivityFilmSource(AppServices& services, Uuid activityId);
    ~ActivityFilmSource() override;

    const Uuid& activityId() const noexcept { return id_; }
    /// The activity's figures (title, dates, distances, speeds, heart rate).
    /// Another activity is taken only while no film is being made; one that
    /// arrives meanwhile is taken when the film ends.
    void setActivity(const ActivitySummary& activity);
    const ActivitySummary& activity() const noexcept { return activity_; }
    void setTrackTimes(ActivityFilm::TrackTimes times) { times_ = times; }

    /// The photos section's items and choices, which the film follows; none:
    /// the film looks for the activity's photos in the library itself.
    void setMedia(ActivityMediaState* media) { media_ = media; }

    // ---- The sheet's own settings and zones

    void setIntro(bool on);
    void setOutro(bool on);
    const VideoLayout& currentLayout() const noexcept { return layout_; }
    void setCurrentLayout(const VideoLayout& layout);
    bool hasProfile() const noexcept { return layout_.profile.has_value(); }
    /// On: the format's default profile zone; off: none. Trace and media stay.
    void setProfile(bool on);
    /// The format's default zones; the settings stay.
    void resetLayout();
    const ActivityFilm::TracePreview& tracePreview() const noexcept { return preview_; }

    // ---- Templates

    /// Readable user templates, in stored order.
    std::vector<VideoTemplate> userTemplates() const override;
    /// The built-in ones, then the user's.
    std::vector<VideoTemplate> templates() const;
    std::optional<VideoTemplate> selectedTemplate() const override;
    bool isSelected(const std::string& templateId) const override;
    /// The settings and the zones are those of the selected template.
    bool matchesSelectedTemplate() const override;
    /// The bar's name: the selected template's, else "Modèle".
    QString selectedTemplateName() const override;
    void applyTemplate(const VideoTemplate& t) override;
    VideoTemplate templateFromSettings(std::string id, std::string name, bool builtin) const;
    /// The name "Enregistrer sous…" proposes: "<name> copie", else "Mon modèle".
    QString proposedTemplateName() const override;
    /// Trimmed; a blank name does nothing (false).
    bool saveTemplateAs(const QString& name) override;
    bool renameSelectedTemplate(const QString& name) override;
    void updateSelectedTemplate() override;
    void deleteSelectedTemplate() override;

    // ---- Opening, confirming

    /// Each opening: the selected template (else the first built-in one), the
    /// track's picture, then the activity's stored layout when readable.
    QCoro::Task<> prepareSheet();
    /// Stores the zones with the activity (not waited for; failures ignored).
    void saveLayout();
    /// The sheet's "Générer": keeps the zones, then starts the film.
    void generate();
    int storedLayoutWrites() const noexcept { return layoutWrites_; }

    // ---- What the film differs by

    const FilmKind& kind() const override;
    void readSettings(FilmSettings& settings) const override;
    QString fileName() const override;
    int frameCount(const FilmSettings& settings) const override;
    QCoro::Task<std::optional<std::string>> make(FilmRun run) override;
    FilmPublication publication(const std::string& title) const override;
    void formatChosen(VideoFormat format) override;
    void filmEnded() override;

signals:
    /// A card, the zones or the templates changed.
    void changed();
    void previewChanged();
    /// The stored layout was written (or its write failed).
    void layoutStored();

private:
    Settings& defaults() const;
    FilmSettings settings() const;
    QCoro::Task<> loadTracePreview();

    AppServices& services_;
    QPointer<ActivityMediaState> media_;
    Uuid id_;
    ActivitySummary activity_;
    std::optional<ActivitySummary> pendingActivity_;
    ActivityFilm::TracePreview preview_;
    ActivityFilm::TrackTimes times_;
    VideoLayout layout_ = VideoLayout::defaultLayout(VideoFormat::landscape);
    int layoutWrites_ = 0;
};

/// The film controller over one activity, its source `ActivityFilmSource`.
FilmController* makeActivityFilm(AppServices& services, Uuid activityId, QObject* parent = nullptr);
/// The activity's source of a controller made by `makeActivityFilm`.
ActivityFilmSource& activitySource(const FilmController& film);

} // namespace corvel
