#pragma once
// The top of the route screen: the cover block (the photo with its menu, or
// the invitation to add one) and the header row (the type badge and its menu,
// the title field, the type's name).

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvel {

class OpenPanel;
class RouteDetailModel;

class RouteCoverView final : public QWidget {
    Q_OBJECT
public:
    RouteCoverView(RouteDetailModel& model, QWidget* parent = nullptr);
    /// Tests hand their own panel.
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

    RouteDetailModel& model_;
    std::shared_ptr<OpenPanel> panel_;
    QImage image_;
    QPushButton* add_;
    QToolButton* menu_;
};

class RouteHeaderView final : public QWidget {
    Q_OBJECT
public:
    RouteHeaderView(RouteDetailModel& model, QWidget* parent = nullptr);
    QLineEdit* titleField() const noexcept { return title_; }
    QToolButton* typeButton() const noexcept { return type_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    RouteDetailModel& model_;
    QToolButton* type_;
    QLineEdit* title_;
    QLabel* typeName_;
};

} // namespace corvel
