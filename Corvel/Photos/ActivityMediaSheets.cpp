/*
 * Turns requests signalled by the media state into window-level sheets and brings their results
 * back. A position request builds an editor and its model together, and both go when the sheet
 * closes. An edit request builds a model and a sheet with separate lifetimes: closed() takes the
 * sheet down, while finished(), which comes later when a save is running, deletes the model. The
 * guarded pointers become null by themselves when their objects are deleted, which is how the code
 * knows whether a sheet still exists.
 */
#include "Corvel/Photos/ActivityMediaSheets.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Photos/ActivityPhotosSection.h"
#include "Corvel/Photos/MediaEditModel.h"
#include "Corvel/Photos/MediaEditSheets.h"
#include "Corvel/Photos/MediaPositionEditor.h"
#include "Corvel/Photos/MediaPositionEditorModel.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel {

ActivityMediaSheets::ActivityMediaSheets(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                                         std::optional<TrackMapView::TileSource> tiles)
    : QObject(&host), host_(host), model_(model), media_(model.mediaModel()), tiles_(std::move(tiles)),
      section_(section),
      opener_([](const std::filesystem::path& file) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
      })
{
    setObjectName(QStringLiteral("activityMediaSheets"));
    connect(&media_, &ActivityMediaState::positionRequested, this, &ActivityMediaSheets::openPosition);
    connect(&media_, &ActivityMediaState::editRequested, this, &ActivityMediaSheets::openEdit);
    connect(&media_, &ActivityMediaState::previewReady, this, [this](const std::filesystem::path& file) {
        if (opener_)
            opener_(file);
    });
    connect(&model_.session(), &ItemSession::identityChanged, this, &ActivityMediaSheets::closeSheets);
}

MediaPositionEditor* ActivityMediaSheets::positionEditor() const { return position_.data(); }

QWidget* ActivityMediaSheets::editSheet() const { return edit_.data(); }

// editing_ stays set while a closed edit is still saving, so isOpen() is checked too: such a model
// is not reported, and openEdit() can start another edit beside it.
MediaEditModel* ActivityMediaSheets::editModel() const
{
    return editing_ && editing_->isOpen() ? editing_.data() : nullptr;
}

void ActivityMediaSheets::openPosition(const PhotoAsset& asset, std::optional<double> manualMeters)
{
    // One position sheet at a time: a further request is dropped until the first sheet has been
    // deleted.
    if (position_)
        return;
    const MapLayer layer =
        ActivityDetailRules::resolvedLayer(model_.defaults().value(PreferenceKeys::defaultMapLayer));
    auto* editorModel = new MediaPositionEditorModel(asset, media_.activity().activityType, manualMeters, layer);
    ActivityMediaState* media = &media_;
    // The sheet's own "Annuler" and "Valider" close it; a position set goes to the media state first.
    position_ = new MediaPositionEditor(
        *editorModel, tiles_,
        [this, media, asset](std::optional<double> meters) {
            media->setManualPosition(asset, meters);
            if (position_)
                position_->close();
        },
        [this] {
            if (position_)
                position_->close();
        },
        host_.window());
    editorModel->setParent(position_);
    position_->setAttribute(Qt::WA_DeleteOnClose);
    editorModel->load(model_.session(), &media_);
    position_->open();
}

void ActivityMediaSheets::openEdit(const PhotoAsset& asset)
{
    if (editModel())
        return;
    PhotoLibrary* library = media_.library();
    if (!library)
        return;
    // Parented to this object rather than to the sheet, so a save can outlast the sheet that
    // started it.
    auto* editing = new MediaEditModel(media_, asset, this);
    MediaEditCallbacks callbacks;
    callbacks.cancelled = [editing] { editing->cancel(); };
    // The returned task is discarded: a QCoro coroutine starts at once and runs to its end without
    // its Task object.
    callbacks.photoSaved = [editing](QByteArray jpeg) { editing->saveCroppedPhoto(std::move(jpeg)); };
    callbacks.videoExported = [editing](QString path) { editing->saveEditedVideo(std::move(path)); };
    QWidget* sheet = makeMediaEditor(asset, *library, callbacks, host_.window());
    // No editor was made, as happens for an item of unknown type. Nothing is connected to the
    // model yet, so it is deleted directly.
    if (!sheet) {
        delete editing;
        return;
    }
    editing_ = editing;
    edit_ = sheet;
    connect(editing, &MediaEditModel::closed, this, &ActivityMediaSheets::closeEdit);
    connect(editing, &MediaEditModel::saveFailed, this, [this, editing] {
        sayFailure(editing->saveFailure());
        editing->clearSaveFailure();
    });
    // Deferred, because the signal is emitted from inside the model's own methods, which still
    // have to return.
    connect(editing, &MediaEditModel::finished, editing, &QObject::deleteLater);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Runs when the sheet goes by itself, for instance closed by the user, and counts as a cancel.
    // With the model as context, the connection ends if the model is deleted first.
    connect(sheet, &QObject::destroyed, editing, [this, editing] {
        edit_ = nullptr;
        editing->cancel();
    });
    sheet->show();
}

void ActivityMediaSheets::closeEdit()
{
    // The editors answer a close by asking to cancel (their reject): the
    // sheet whose edit ended is taken down directly.
    QWidget* ended = edit_;
    edit_ = nullptr;
    if (!ended)
        return;
    // The sheet is destroyed only later, when another edit may already be open. Left connected,
    // the handler would then clear edit_ although it points to the new sheet.
    if (editing_)
        disconnect(ended, &QObject::destroyed, editing_, nullptr);
    ended->hide();
    // This can be reached from a signal of the sheet itself, so the sheet is not deleted on the
    // spot.
    ended->deleteLater();
}

void ActivityMediaSheets::sayFailure(const QString& text)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Photo recadrée"), text, QMessageBox::Ok,
                                  host_.window());
    alert->setObjectName(QStringLiteral("mediaSaveFailure"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open() does not block, and the box deletes itself once dismissed.
    alert->open();
}

void ActivityMediaSheets::closeSheets()
{
    if (position_ && position_->isVisible())
        position_->close();
    // An edit already saving is no longer open, so cancel() does nothing to it and the save goes
    // on.
    if (editing_)
        editing_->cancel();
}

ActivityMediaSheets& attachActivityMedia(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                                         std::optional<TrackMapView::TileSource> tiles)
{
    // The host, as parent, owns the new object; callers must not delete it.
    return *new ActivityMediaSheets(host, model, section, std::move(tiles));
}

ActivityMediaSheets* activityMediaOf(const QWidget& host)
{
    // Relies on the object name set in the constructor, and gives null when nothing is attached to
    // this very widget.
    return host.findChild<ActivityMediaSheets*>(QStringLiteral("activityMediaSheets"), Qt::FindDirectChildrenOnly);
}

} // namespace corvel
