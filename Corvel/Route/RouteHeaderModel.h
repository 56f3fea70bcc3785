#pragma once
// The route screen's header, cover, notes and web page: the drafts of the
// title and the notes, the route's type, its cover and its publication.
// Edits go through the hub's item edits (`AppServices::itemEdits`).
//
// Main thread; a section model of `RouteDetailModel`, over the route's session.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class RouteDetailModel;

class RouteHeaderModel final : public QObject {
    Q_OBJECT
public:
    explicit RouteHeaderModel(RouteDetailModel& screen);

    QString titleDraft() const { return titleDraft_; }
    void setTitleDraft(const QString& text);
    /// Saves the trimmed draft when it is not empty and differs from the stored title.
    void commitTitle();
    QString notesDraft() const { return notesDraft_; }
    void setNotesDraft(const QString& text);
    /// "Enregistrer" is enabled while the draft differs from the stored notes (none = "").
    bool notesChanged() const;
    void saveNotes();
    void changeType(ActivityType type);

    const std::optional<std::vector<std::uint8_t>>& coverData() const noexcept { return coverData_; }
    /// Shows the data at once and stores it through the hub; none removes the cover.
    void applyCoverData(std::optional<std::vector<std::uint8_t>> data);
    /// A picked file, downscaled to a JPEG of at most 1,400 on its longest side;
    /// a file that is not an image changes nothing.
    QCoro::Task<> applyCoverFile(QString path);

    const std::optional<std::string>& webPublishedURL() const noexcept { return webPublishedURL_; }
    const std::optional<std::string>& webPublishConfig() const noexcept { return webPublishConfig_; }
    /// After a publication (both set) or a removal (both cleared).
    void setWebPublication(std::optional<std::string> url, std::optional<std::string> config);
    QCoro::Task<> loadWebPublication();

signals:
    void titleDraftChanged();
    void notesDraftChanged();
    void coverDataChanged();
    void webPublicationChanged();

private:
    friend class RouteDetailModel;
    QCoro::Task<> loadCover();

    RouteDetailModel& screen_;
    QString titleDraft_;
    QString notesDraft_;
    std::optional<std::vector<std::uint8_t>> coverData_;
    std::optional<std::string> webPublishedURL_;
    std::optional<std::string> webPublishConfig_;
};

} // namespace corvel
