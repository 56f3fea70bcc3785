#pragma once
// The head of the activity screen: the item screens' cover, 200 points high
// with its picture, else the "Ajouter une photo de titre" box, 64 high.

#include "Corvel/Shell/CoverPictureView.h"

namespace corvel {

class ActivityDetailModel;

class ActivityCoverView final : public CoverPictureView {
    Q_OBJECT

public:
    explicit ActivityCoverView(ActivityDetailModel& model, QWidget* parent = nullptr);

    QSize sizeHint() const override;

private:
    void refresh();

    ActivityDetailModel& model_;
};

} // namespace corvel
