#pragma once
// The film of one activity: the state of its sheet (destination, the zones
// being edited, the track's small picture), the templates (four built-in and
// the user's own, stored in the settings), the layout kept with the activity,
// and the film itself, rendered off the main thread with its progress, then
// saved where the user chose and shown in the file manager, or published
// with its page in the web storage zone under "films/", its address stored
// with the activity.
//
// It needs only the hub and the activity: the screen that owns it hands it
// the activity's figures and the breakdown of its time, and forwards its
// failures to its "Export" alert. Main thread.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Film/FilmJob.h"
#include "Corvel/Film/FilmTemplateChoice.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoExporter.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {

class AppServices;
class HttpClient;
class SavePanel;
class Settings;

class ActivityFilmController final : public QObject, public FilmTemplateChoice, public FilmJob::Outlets {
    Q_OBJECT

public:
    ActivityFilmController(AppServices& services, Uuid activityId, QObject* parent = nullptr);
    ~ActivityFilmController() override;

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


    // ---- Settings and the sheet's state

    FilmSettings settings() const;
    void setQuality(VideoQuality value);
    /// Stores the format and puts the zones back to its defaults.
    void setFormat(VideoFormat value);
    void setTransition(MediaTransition value);
    void setMapLayer(MapLayer value);
    void setHeartRate(bool on);
    void setIntro(bool on);
    void setOutro(bool on);
    bool publish() const noexcept { return publish_; }
    void setPublish(bool value);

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

    // ---- Opening, confirming, the film

    /// Each opening: the selected template (else the first built-in one), the
    /// track's picture, then the activity's stored layout when readable.
    QCoro::Task<> prepareSheet();
    /// Stores the zones with the activity (not waited for; failures ignored).
    void saveLayout();
    /// The sheet's "Générer": keeps the zones, then starts the film.
    void generate();
    /// Asks for the file (publishing: a temporary one) and starts the film;
    /// nothing while one is being made.
    void startFilm(bool publish);
    /// Makes the film into `output`, then shows it or publishes it (the file
    /// is then deleted); its failures end in `exportError`.
    QCoro::Task<> renderFilm(int width, int height, VideoLayout layout, std::filesystem::path output,
                             bool publish = false);
    /// Uploads the rendered film and its page, then stores the address and
    /// opens it; its failures end in `exportError`.
    QCoro::Task<> publishFilm(std::filesystem::path film, std::string title);

    bool isExporting() const noexcept { return exporting_; }
    double progress() const noexcept { return progress_; }
    /// What the progress says: "Chargement de la carte… (k / n tuiles)" while the map's tiles
    /// come, then "Génération de la vidéo… 42 %".
    QString progressText() const;
    const QString& exportError() const noexcept { return exportError_; }
    /// The last film written, once shown.
    const std::optional<std::filesystem::path>& lastFilm() const noexcept { return lastFilm_; }
    int storedLayoutWrites() const noexcept { return layoutWrites_; }

signals:
    /// A setting, the zones, the templates or the destination changed.
    void changed();
    void previewChanged();
    void exportingChanged();
    void progressChanged();
    /// A film failed with this message.
    void exportFailed(const QString& message);
    /// A film was made without some of its media, which could not be read: this message names them.
    void madeWithNotice(const QString& message);
    /// A film was saved to this file (before any `madeWithNotice` of it).
    void filmSaved(const std::filesystem::path& file);
    /// The stored layout was written (or its write failed).
    void layoutStored();
    /// A film of this activity was published at this address.
    void filmPublished(const QString& address);

private:
    Settings& defaults() const;
    void setExporting(bool value);
    void setProgress(double value);
    void setMapTiles(std::optional<std::pair<std::size_t, std::size_t>> tiles);
    void fail(const QString& message);
    QCoro::Task<> loadTracePreview();

    AppServices& services_;
    QPointer<ActivityMediaState> media_;
    Uuid id_;
    ActivitySummary activity_;
    std::optional<ActivitySummary> pendingActivity_;
    ActivityFilm::TrackTimes times_;

    bool publish_ = false;
    VideoLayout layout_ = VideoLayout::defaultLayout(VideoFormat::landscape);
    ActivityFilm::TracePreview preview_;
    bool exporting_ = false;
    double progress_ = 0;
    std::optional<std::pair<std::size_t, std::size_t>> mapTiles_; ///< done, total, while the map's tiles come
    QString exportError_;
    std::optional<std::filesystem::path> lastFilm_;
    int layoutWrites_ = 0;
};

} // namespace corvel
