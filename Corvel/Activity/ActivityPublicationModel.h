#pragma once
// What the activity has published: its web page's address and options and its
// film's address, read for the activity shown and set again after a
// publication or a removal.
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace corvel {

class ActivityDetailModel;

class ActivityPublicationModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityPublicationModel(ActivityDetailModel& screen);

    const std::optional<std::string>& publishedURL() const noexcept { return publishedURL_; }
    const std::optional<std::string>& publishConfigJSON() const noexcept { return publishConfigJSON_; }
    const std::optional<std::string>& filmPublishedURL() const noexcept { return filmPublishedURL_; }
    /// The published film's address when it is a web address.
    std::optional<std::string> filmAddress() const;
    /// The published page's address and options as just stored (none: removed).
    void setPublication(std::optional<std::string> url, std::optional<std::string> config);
    /// The published film's address as just stored.
    void setFilmPublishedURL(std::optional<std::string> url);

signals:
    void publicationChanged();

private:
    friend class ActivityDetailModel;
    QCoro::Task<> loadPublicationState();
    /// Another activity is shown: its cards must never show the previous one's addresses.
    void forget();

    ActivityDetailModel& screen_;
    std::optional<std::string> publishedURL_, publishConfigJSON_, filmPublishedURL_;
};

} // namespace corvel
