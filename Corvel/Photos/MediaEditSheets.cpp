/*
 * Chooses the editor widget for a photo or a video and wires its signals to the caller's
 * callbacks. A factory installed beforehand replaces the choice entirely, wiring included.
 */
#include "Corvel/Photos/MediaEditSheets.h"

#include <QWidget>

#include "Corvel/Media/PhotoCropEditor.h"
#include "Corvel/Media/VideoEditor.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

namespace {

// The static is built on the first call and starts empty, in which case makeMediaEditor() uses the
// built-in editors.
MediaEditorFactory& factory()
{
    static MediaEditorFactory f;
    return f;
}

} // namespace

void setMediaEditorFactory(MediaEditorFactory f) { factory() = std::move(f); }

QWidget* makeMediaEditor(const PhotoAsset& asset, PhotoLibrary& library, const MediaEditCallbacks& callbacks,
                         QWidget* parent)
{
    if (factory())
        return factory()(asset, library, callbacks, parent);
    // Holds its own copy of the callback, since the caller's structure may be gone when the user
    // cancels. An unset callback is skipped.
    const auto cancelled = [done = callbacks.cancelled] {
        if (done)
            done();
    };
    switch (asset.mediaType) {
    case PhotoMediaType::video: {
        auto* editor = new VideoEditor(asset, library, parent);
        QObject::connect(editor, &VideoEditor::cancelled, editor, cancelled);
        QObject::connect(editor, &VideoEditor::exported, editor, [done = callbacks.videoExported](QString path) {
            if (done)
                done(std::move(path));
        });
        return editor;
    }
    case PhotoMediaType::image: {
        auto* editor = new PhotoCropEditor(asset, library, parent);
        QObject::connect(editor, &PhotoCropEditor::cancelled, editor, cancelled);
        QObject::connect(editor, &PhotoCropEditor::saved, editor, [done = callbacks.photoSaved](QByteArray jpeg) {
            if (done)
                done(std::move(jpeg));
        });
        return editor;
    }
    case PhotoMediaType::unknown:
        break;
    }
    // No built-in editor suits an unknown type, so callers must handle null.
    return nullptr;
}

} // namespace corvel
