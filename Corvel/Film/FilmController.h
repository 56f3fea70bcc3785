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
#include "Corvel/Film/FilmSource.h"
#include "CorvelCore/Platform/Uuid.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {

class AppServices;
struct FilmOptionsContent;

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
