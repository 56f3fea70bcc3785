#pragma once
// The top of the route screen: the cover block (the photo with its menu, or
// the invitation to add one) and the header row (the type badge and its menu,
// the title field, the type's name).

#include <QWidget>

#include "Corvel/Shell/CoverPictureView.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvel {

class RouteDetailModel;

class RouteCoverView final : public CoverPictureView {
    Q_OBJECT
public:
    RouteCoverView(RouteDetailModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    RouteDetailModel& model_;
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
