/*
 * Holds three optional texts behind setters that store before they signal, so a slot reading the
 * getter sees the new value, and derives the remote folder name from the stored web address on
 * each call.
 */
#include "Corvel/Raid/RaidDetailViewModel.h"

#include <QStringList>
#include <QUrl>

namespace corvel {

void RaidDetailViewModel::setPublishedURL(OptionalText value)
{
    // An absent value compares too: clearing a set address notifies, clearing it twice does not.
    if (value == publishedURL_)
        return;
    publishedURL_ = std::move(value);
    emit publishedURLChanged();
}

void RaidDetailViewModel::setPublishConfigJSON(OptionalText value)
{
    if (value == publishConfigJSON_)
        return;
    publishConfigJSON_ = std::move(value);
    emit publishConfigJSONChanged();
}

void RaidDetailViewModel::setFilmPublishedURL(OptionalText value)
{
    if (value == filmPublishedURL_)
        return;
    filmPublishedURL_ = std::move(value);
    emit filmPublishedURLChanged();
}

OptionalText RaidDetailViewModel::publishedFolder() const
{
    if (!publishedURL_)
        return std::nullopt;
    // Strict parsing rejects a malformed address, where the default mode would try to repair it.
    const QUrl url(QString::fromStdString(*publishedURL_), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Skipping empty parts drops the one after a trailing slash: "/raids/grande-traversee/" gives
    // two pieces, "/" none.
    const QStringList pieces = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.last().toStdString();
}

} // namespace corvel
