#pragma once
// The raid screen's cover: the picture, or a place to add one, and its menu.

#include <QWidget>

#include <memory>

class QPushButton;
class QToolButton;

namespace corvel {

class OpenPanel;
class RaidScreenModel;

class RaidCoverView final : public QWidget {
    Q_OBJECT
public:
    explicit RaidCoverView(RaidScreenModel& model, QWidget* parent = nullptr);
    void setOpenPanel(std::shared_ptr<OpenPanel> panel) { panel_ = std::move(panel); }
    QPushButton* addButton() const noexcept { return add_; }
    QToolButton* menuButton() const noexcept { return menu_; }
    bool showsImage() const noexcept { return !image_.isNull(); }
    void pickCover();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    RaidScreenModel& model_;
    std::shared_ptr<OpenPanel> panel_;
    QImage image_;
    QPushButton* add_;
    QToolButton* menu_;
};

} // namespace corvel
