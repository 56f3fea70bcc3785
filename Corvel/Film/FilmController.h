#pragma once
// One film controller for every film, over the source it films: an
// activity's track (`ActivityFilmSource`) or a raid's stages
// (`RaidFilmSource`), as the film engine has one exporter per source. Written
// once here: the settings every film has (each source keeps them under its
// own keys), the destination (a file the save panel names, or the web storage
// zone), the run (the destination's check, the photo library, the progress
// and the map's tiles, the exporter's failures in French, the made film shown
// in the file manager or sent with its page, the notices of what it left
// out), and one film at a time. The source supplies what differs: its texts,
// its frames, what it reads and which exporter draws it, and where its
// published address is kept. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/FilmJob.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKey.h"
#include "CorvelCore/Platform/Uuid.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {

class AppServices;
class FilmController;
class PhotoLibrary;
struct FilmOptionsContent;

/// Where a source keeps the settings every film has; each reads with the
/// same fallbacks (720p, 16:9, a fade, the IGN map, the heart rate shown).
struct FilmSettingKeys {
    PreferenceKey<std::string> quality, format, transition, mapLayer;
    PreferenceKey<bool> heartRate;
};

/// What a source is handed to make its film, read when the film started.
struct FilmRun {
    FilmSettings settings;
    int width = 0, height = 0;
    std::filesystem::path output;
    PhotoLibrary* library = nullptr; ///< none: the library is not open to the program
    bool selectedByDefault = true;   ///< photos the user never chose are in the film
    PauseRule pauses;
    /// The map's pictures, the private folder, the notices and the tiles' count, as the exporter takes them.
    Film::ExportEnvironment environment;
    Film::ProgressFunction progress;
    /// The line the progress shows next, for a source that names its steps.
    std::function<void(QString)> step;
};

/// A published film: its folder in the zone, its page, where its address is kept.
struct FilmPublication {
    Uuid item; ///< the activity or the raid, told with the address
    std::string folder;
    std::string page;
    Publication::Record record;
    /// The upload's failure in French.
    std::function<QString(const std::exception_ptr&)> describe;
};

/// What is fixed for one kind of film.
struct FilmKind {
    FilmSettingKeys settings;
    /// The options sheet's title and the caption under its options.
    QString sheetTitle, sheetCaption;
    /// The save panel's title.
    QString saveTitle;
    /// The private film's name, when it is made only to be published ("<prefix><UUID>.mp4").
    std::string temporaryPrefix;
    /// What an exporter's failure that says nothing of itself reads as.
    std::string_view failureText;
    /// The progress names the run's steps ("Étape 2/5…") rather than its share ("… 42 %").
    bool namesSteps = false;
};

/// What one kind of film differs by. Owned by its controller.
class FilmSource {
public:
    virtual ~FilmSource() = default;

    virtual const FilmKind& kind() const = 0;
    /// Adds the source's own settings to the common ones (the activity's cards).
    virtual void readSettings(FilmSettings&) const {}
    /// The file name the save panel proposes.
    virtual QString fileName() const = 0;
    /// The film's frames at these settings, for the destination's check.
    virtual int frameCount(const FilmSettings& settings) const = 0;
    /// Reads what the film shows and makes it into `run.output`; gives its
    /// title, or throws what the film failed of (a message in French). Its
    /// controller may be gone when it resumes: it then gives nothing.
    virtual QCoro::Task<std::optional<std::string>> make(FilmRun run) = 0;
    /// The film of `title` as it is published.
    virtual FilmPublication publication(const std::string& title) const = 0;
    /// The format was chosen (the activity's zones go back to its defaults).
    virtual void formatChosen(VideoFormat) {}
    /// The film ended, made or not.
    virtual void filmEnded() {}

protected:
    /// The controller over this source, once it has one.
    FilmController* film() const noexcept { return film_; }

private:
    friend class FilmController;
    FilmController* film_ = nullptr;
};

class FilmController final : public QObject, public FilmJob::Outlets {
    Q_OBJECT

public:
    /// Over `source`, which it owns.
    FilmController(AppServices& services, std::unique_ptr<FilmSource> source, QObject* parent = nullptr);
    ~FilmController() override;

    FilmSource& source() const noexcept { return *source_; }

    // ---- Settings, each written at once

    FilmSettings settings() const;
    void setQuality(VideoQuality value);
    /// Stores the format; the source follows it.
    void setFormat(VideoFormat value);
    void setTransition(MediaTransition value);
    void setMapLayer(MapLayer value);
    void setHeartRate(bool on);
    /// The destination: the web storage zone, else a file.
    bool publish() const noexcept { return publish_; }
    void setPublish(bool value);
    /// The options sheet's content over these settings, its buttons calling `onCancel` / `onGenerate`.
    FilmOptionsContent optionsContent(std::function<void()> onCancel, std::function<void()> onGenerate);

    // ---- The film

    /// Asks for the file (publishing: a temporary one) and starts the film;
    /// nothing while one is being made or without a file.
    void startFilm(bool publish);
    /// Makes the film into `output` (publishing: empty, a new private file),
    /// then shows it or publishes it (the file is then deleted); its failures
    /// end in `exportError`.
    QCoro::Task<> renderFilm(std::filesystem::path output, bool publish = false);

    bool isExporting() const noexcept { return exporting_; }
    double progress() const noexcept { return progress_; }
    /// What the progress says: "Chargement de la carte… (k / n tuiles)" while
    /// the map's tiles come, else the run's step ("Étape 2/5…") for a source
    /// that names them, or "Génération de la vidéo… 42 %".
    QString progressText() const;
    const QString& exportError() const noexcept { return exportError_; }
    /// The last film written, once shown.
    const std::optional<std::filesystem::path>& lastFilm() const noexcept { return lastFilm_; }

signals:
    /// A setting or the destination changed.
    void changed();
    void exportingChanged();
    /// The progress or its text changed.
    void progressChanged();
    /// A film failed with this message.
    void exportFailed(const QString& message);
    /// A film was made without some of its media, which could not be read: this message names them.
    void madeWithNotice(const QString& message);
    /// A film was saved to this file (before any `madeWithNotice` of it).
    void filmSaved(const std::filesystem::path& file);
    /// The film of `item` (an activity, a raid) was published at this address.
    void filmPublished(const Uuid& item, const QString& address);

private:
    Settings& defaults() const;
    QCoro::Task<bool> publishFilm(std::filesystem::path film, std::string title);
    void setExporting(bool value);
    void setProgress(double value, std::optional<QString> step = std::nullopt);
    void setMapTiles(std::optional<std::pair<std::size_t, std::size_t>> tiles);
    void fail(const QString& message);
    QString describe(const std::exception_ptr& error) const;

    AppServices& services_;
    std::unique_ptr<FilmSource> source_;
    bool publish_ = false;
    bool exporting_ = false;
    double progress_ = 0;
    QString step_;
    std::optional<std::pair<std::size_t, std::size_t>> mapTiles_; ///< done, total, while the map's tiles come
    QString exportError_;
    std::optional<std::filesystem::path> lastFilm_;
};

namespace FilmProgress {
/// The progress shown for the exporter's fraction: halved while the film is to be published.
double shown(double fraction, bool publish);
} // namespace FilmProgress

} // namespace corvel
