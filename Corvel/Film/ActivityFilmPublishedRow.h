#pragma once
// The card of the activity screen that shows the activity's published film:
// "Film publié" with three actions, make and publish it again, open it, copy
// its link, and the address as a link under them. Shown while the stored
// address parses as a web address.

#include "Corvel/Style/RoundedPanel.h"

class QLabel;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivityFilmController;

class ActivityFilmPublishedRow final : public RoundedPanel {
    Q_OBJECT

public:
    ActivityFilmPublishedRow(ActivityFilmController& controller, ActivityDetailModel& model, QWidget* parent = nullptr);

    QToolButton* recreateButton() const noexcept { return recreate_; }
    QToolButton* openButton() const noexcept { return open_; }
    QToolButton* copyButton() const noexcept { return copy_; }
    QLabel* link() const noexcept { return link_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void elideLink();
    void open() const;

    ActivityFilmController& controller_;
    ActivityDetailModel& model_;
    QToolButton* recreate_;
    QToolButton* open_;
    QToolButton* copy_;
    QLabel* link_;
};

} // namespace corvel
