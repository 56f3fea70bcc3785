#pragma once
// The title row of the activity screen: the type badge and its menu, the
// title field, the subtitle (type, date, the "Parcours" badge), the tags, and
// the kind menu. Edits go to the model, which saves them through the list.

#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace corvel {

class ActivityDetailModel;

class ActivityTitleHeader final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityTitleHeader(ActivityDetailModel& model, QWidget* parent = nullptr);

    QLineEdit* titleField() const noexcept { return title_; }
    QToolButton* typeButton() const noexcept { return typeButton_; }
    QToolButton* kindButton() const noexcept { return kindButton_; }
    QLabel* subtitle() const noexcept { return subtitle_; }
    /// The type menu, rebuilt with a check on the current type each time it opens.
    QMenu* typeMenu() const noexcept { return typeMenu_; }
    QMenu* kindMenu() const noexcept { return kindMenu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void showTitle();
    void rebuildTypeMenu();
    void rebuildKindMenu();

    ActivityDetailModel& model_;
    QToolButton* typeButton_;
    QMenu* typeMenu_;
    QLineEdit* title_;
    QLabel* subtitle_;
    QLabel* routeBadge_;
    QWidget* tags_;
    QToolButton* kindButton_;
    QMenu* kindMenu_;
};

} // namespace corvel
