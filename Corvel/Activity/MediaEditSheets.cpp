/*
 * Holds one editor factory for the whole process: the setter replaces it, and makeMediaEditor
 * calls it or returns null while none is set, so callers must expect no editor.
 */
#include "Corvel/Activity/MediaEditSheets.h"

#include <QWidget>

#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

namespace {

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
    // The crop and video editors plug in here.
    return nullptr;
}

} // namespace corvel
