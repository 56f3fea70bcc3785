#include "Corvel/Photos/ActivityMediaSheets.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Photos/ActivityPhotosSection.h"
#include "Corvel/Photos/MediaEditSheets.h"
#include "Corvel/Photos/MediaPositionEditor.h"
#include "Corvel/Photos/MediaPositionEditorModel.h"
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
    connect(&media_, &ActivityMediaState::sheetsChanged, this, &ActivityMediaSheets::followSheets);
    connect(&media_, &ActivityMediaState::previewChanged, this, &ActivityMediaSheets::followPreview);
}

MediaPositionEditor* ActivityMediaSheets::positionEditor() const { return position_.data(); }

QWidget* ActivityMediaSheets::editSheet() const { return edit_.data(); }

void ActivityMediaSheets::followSheets()
{
    const auto& positioning = media_.positioningMedia();
    if (!positioning && position_ && position_->isVisible())
        position_->close();
    if (positioning && !position_) {
        const MapLayer layer =
            ActivityDetailRules::resolvedLayer(model_.defaults().value(PreferenceKeys::defaultMapLayer));
        auto* editorModel = new MediaPositionEditorModel(positioning->asset, media_.activity().activityType,
                                                         positioning->manualMeters, layer);
        ActivityMediaState* media = &media_;
        position_ = new MediaPositionEditor(
            *editorModel, tiles_, [media](std::optional<double> meters) { media->positionSaved(meters); },
            [media] { media->cancelPositioning(); }, host_.window());
        editorModel->setParent(position_);
        position_->setAttribute(Qt::WA_DeleteOnClose);
        connect(position_, &QDialog::finished, &media_, [media] { media->cancelPositioning(); });
        editorModel->load(model_.session(), &media_);
        position_->open();
    }

    if (!media_.saveFailure().isEmpty()) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Photo recadrée"), media_.saveFailure(),
                                      QMessageBox::Ok, host_.window());
        alert->setObjectName(QStringLiteral("mediaSaveFailure"));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        media_.clearSaveFailure();
        alert->open();
    }

    const auto& editing = media_.editingMedia();
    if (!editing && edit_) {
        // The editors answer a close by asking to cancel (their reject): the
        // sheet whose edit ended is taken down directly.
        QWidget* ended = edit_;
        edit_ = nullptr;
        disconnect(ended, &QObject::destroyed, &media_, nullptr);
        ended->hide();
        ended->deleteLater();
    }
    if (editing && !edit_) {
        PhotoLibrary* library = media_.library();
        ActivityMediaState* media = &media_;
        MediaEditCallbacks callbacks;
        callbacks.cancelled = [media] { media->cancelEditing(); };
        callbacks.photoSaved = [media](QByteArray jpeg) { media->saveCroppedPhoto(std::move(jpeg)); };
        callbacks.videoExported = [media](QString path) { media->saveEditedVideo(std::move(path)); };
        QWidget* sheet = library ? makeMediaEditor(editing->asset, *library, callbacks, host_.window()) : nullptr;
        if (!sheet) {
            media_.cancelEditing();
            return;
        }
        edit_ = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        connect(sheet, &QObject::destroyed, &media_, [media] { media->cancelEditing(); });
        sheet->show();
    }
}

void ActivityMediaSheets::followPreview()
{
    const auto& file = media_.previewURL();
    if (!file)
        return;
    const std::filesystem::path path = *file;
    media_.clearPreview();
    if (opener_)
        opener_(path);
}

ActivityMediaSheets& attachActivityMedia(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                                         std::optional<TrackMapView::TileSource> tiles)
{
    return *new ActivityMediaSheets(host, model, section, std::move(tiles));
}

ActivityMediaSheets* activityMediaOf(const QWidget& host)
{
    return host.findChild<ActivityMediaSheets*>(QStringLiteral("activityMediaSheets"), Qt::FindDirectChildrenOnly);
}

} // namespace corvel
