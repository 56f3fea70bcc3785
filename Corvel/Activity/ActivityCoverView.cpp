/*
 * Binds the shared cover view to the activity's header model. A chosen file or a removal goes to
 * that model, and the picture comes back only through coverDataChanged and refresh, so the view
 * never shows a choice the model has not taken over. The constructor hands the base class its
 * names, texts and sizes.
 */
#include "Corvel/Activity/ActivityCoverView.h"

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"

namespace corvel {

namespace {
constexpr int coverHeight = 200;
constexpr int addHeight = 64;
} // namespace

ActivityCoverView::ActivityCoverView(ActivityDetailModel& model, QWidget* parent)
    : CoverPictureView({.addName = QStringLiteral("addCoverButton"),
                        .menuName = QStringLiteral("coverMenu"),
                        .addText = QStringLiteral("Ajouter une photo de titre"),
                        // The callout size: the application font less a point.
                        .addFontShrink = 1,
                        .pickTitle = QStringLiteral("Photo de titre"),
                        .pickFilter = QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.bmp *.tif *.tiff)"),
                        .menuDiameter = 32,
                        .emptyHeight = addHeight},
                       parent),
      model_(model)
{
    setObjectName(QStringLiteral("activityCover"));
    connect(this, &CoverPictureView::chosen, this, [this](const QString& file) { model_.headerModel().pickCover(file); });
    // An empty optional stands for no cover, so removal uses the same setter as a new picture.
    connect(this, &CoverPictureView::removeRequested, this, [this] { model_.headerModel().setCover(std::nullopt); });
    connect(&model_.headerModel(), &ActivityHeaderModel::coverDataChanged, this, &ActivityCoverView::refresh);
    // The signal tells only of later changes; this shows the cover the model already has.
    refresh();
}

// The height follows what is shown, 200 with a picture and 64 for the add box; 600 is only a
// preferred width.
QSize ActivityCoverView::sizeHint() const { return {600, showsImage() ? coverHeight : addHeight}; }

void ActivityCoverView::refresh() { showPicture(model_.headerModel().coverData()); }

} // namespace corvel
