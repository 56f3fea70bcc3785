/*
 * Ties the shared cover widget to the raid model in both directions: a chosen file or a removal
 * goes to the model, and draftChanged brings the draft's image data back into the picture.
 */
#include "Corvel/Raid/RaidCoverView.h"

#include "Corvel/Raid/RaidScreenModel.h"

namespace corvel {

RaidCoverView::RaidCoverView(RaidScreenModel& model, QWidget* parent)
    : CoverPictureView({.addName = QStringLiteral("raidAddCover"), .menuName = QStringLiteral("raidCoverMenu"),
                        .menuInset = 10, .menuShade = 84, .emptyFill = 0.12f, .pictureRadius = 12},
                       parent),
      model_(model)
{
    setObjectName(QStringLiteral("raidCover"));
    connect(this, &CoverPictureView::chosen, this, [this](const QString& file) { model_.importCover(file); });
    connect(this, &CoverPictureView::removeRequested, this, [this] { model_.removeCover(); });
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidCoverView::refresh);
    // The signal tells only of later changes, so the present cover is shown here.
    refresh();
}

void RaidCoverView::refresh() { showPicture(model_.draft().coverImageData); }

} // namespace corvel
