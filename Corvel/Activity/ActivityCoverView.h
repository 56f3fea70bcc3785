#pragma once
// The head of the activity screen: the cover photo, 200 points high and cut
// to fill the width, with its menu ("Changer la photo…", "Retirer la photo"),
// or the "Ajouter une photo de titre" box when there is none or the stored
// data are not an image. The picker is an image file dialog.

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace corvel {

class ActivityDetailModel;

class ActivityCoverView final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityCoverView(ActivityDetailModel& model, QWidget* parent = nullptr);

    /// What asks for an image file (tests: a fixed answer); none when cancelled.
    void setImagePicker(std::function<std::optional<QString>()> picker) { picker_ = std::move(picker); }
    bool showsImage() const { return !image_.isNull(); }
    QPushButton* addButton() const noexcept { return add_; }
    QToolButton* menuButton() const noexcept { return menu_; }
    /// Opens the picker and stores the image chosen.
    void pick();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    ActivityDetailModel& model_;
    QImage image_;
    QPushButton* add_;
    QToolButton* menu_;
    std::function<std::optional<QString>()> picker_;
};

} // namespace corvel
