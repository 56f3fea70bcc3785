#pragma once
// The one place where the edit sheet of a photo or video is made: the crop
// editor for a photo, the video editor for a video. The screen hands over
// what to do with the editor's result; the editor calls back once, with
// "cancelled", the cropped photo's JPEG bytes or the edited video's file.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace corvel {

class PhotoLibrary;
struct PhotoAsset;

struct MediaEditCallbacks {
    std::function<void()> cancelled;
    std::function<void(QByteArray jpeg)> photoSaved;
    std::function<void(QString mp4Path)> videoExported;
};

using MediaEditorFactory =
    std::function<QWidget*(const PhotoAsset& asset, PhotoLibrary& library, const MediaEditCallbacks& callbacks,
                           QWidget* parent)>;

/// The editor of the item as a window-modal sheet over `parent`, not shown yet;
/// none when this build has no editor for it.
QWidget* makeMediaEditor(const PhotoAsset& asset, PhotoLibrary& library, const MediaEditCallbacks& callbacks,
                         QWidget* parent);
/// Replaces how editors are made (none: the built-in ones).
void setMediaEditorFactory(MediaEditorFactory factory);

} // namespace corvel
