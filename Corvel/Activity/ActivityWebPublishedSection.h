#pragma once
// The block of the information section that shows the activity's published
// web page: its address as a link and four actions, republish with the stored
// options, open, copy the link, and remove the page from the web. Shown while
// the section is expanded and the stored address parses as an address.

#include <QWidget>

#include "Corvel/Style/RoundedPanel.h"

class QLabel;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivityWebExport;

class ActivityWebPublishedSection final : public RoundedPanel {
    Q_OBJECT

public:
    ActivityWebPublishedSection(ActivityWebExport& exporter, ActivityDetailModel& model, QWidget* parent = nullptr);

    QToolButton* republishButton() const noexcept { return republish_; }
    QToolButton* openButton() const noexcept { return open_; }
    QToolButton* copyButton() const noexcept { return copy_; }
    QToolButton* removeButton() const noexcept { return remove_; }
    QLabel* link() const noexcept { return link_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void elideLink();

    ActivityWebExport& exporter_;
    ActivityDetailModel& model_;
    QToolButton* republish_;
    QToolButton* open_;
    QToolButton* copy_;
    QToolButton* remove_;
    QLabel* link_;
};

} // namespace corvel
