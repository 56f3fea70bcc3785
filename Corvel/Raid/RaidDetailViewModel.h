#pragma once
// What the raid screen knows of its raid's publications: the web site's
// address, the options of its last publication (JSON text, kept undecoded)
// and the film page's address. Each setter notifies only on a real change.
// Filled by the screen's loader; main thread.

#include <QObject>

#include <optional>
#include <string>

namespace corvel {

using OptionalText = std::optional<std::string>;

class RaidDetailViewModel final : public QObject {
    Q_OBJECT
public:
    explicit RaidDetailViewModel(QObject* parent = nullptr) : QObject(parent) {}

    const OptionalText& publishedURL() const noexcept { return publishedURL_; }
    void setPublishedURL(OptionalText value);
    const OptionalText& publishConfigJSON() const noexcept { return publishConfigJSON_; }
    void setPublishConfigJSON(OptionalText value);
    const OptionalText& filmPublishedURL() const noexcept { return filmPublishedURL_; }
    void setFilmPublishedURL(OptionalText value);

    /// The last non-empty piece of the web address's path ("grande-traversee"
    /// for …/raids/grande-traversee/): the remote folder a republication
    /// reuses; none without an address, or one that has no path.
    OptionalText publishedFolder() const;

signals:
    void publishedURLChanged();
    void publishConfigJSONChanged();
    void filmPublishedURLChanged();

private:
    OptionalText publishedURL_;
    OptionalText publishConfigJSON_;
    OptionalText filmPublishedURL_;
};

} // namespace corvel
