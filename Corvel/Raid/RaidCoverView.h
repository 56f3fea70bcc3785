#pragma once
// The raid screen's cover: the picture, or a place to add one, and its menu.

#include "Corvel/Shell/CoverPictureView.h"

namespace corvel {

class RaidScreenModel;

class RaidCoverView final : public CoverPictureView {
    Q_OBJECT
public:
    explicit RaidCoverView(RaidScreenModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    RaidScreenModel& model_;
};

} // namespace corvel
