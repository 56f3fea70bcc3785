#pragma once
// What one kind of film differs by: the activity's track or the raid's stages, under one FilmController.

#include <QString>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "Corvel/Film/FilmKind.h"
#include "Corvel/Film/FilmPublication.h"
#include "Corvel/Film/FilmRun.h"
#include "video/Film/FilmSettings.h"

namespace corvel {

class FilmController;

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

} // namespace corvel
