#pragma once
// The raid screen's stages: one painted row each, with its film layout's
// picture and, under the pointer, its remove button.

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>
#include <optional>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"

namespace corvel {

class RaidScreenModel;

/// The stages of the raid, one painted row each.
class RaidStagesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, subtitleRole, symbolRole, numberRole };
    explicit RaidStagesModel(RaidScreenModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /// "sam. 14 juin 2025 · 12.3 km · 1235 m D+".
    static QString subtitle(const ActivitySummary& stage);

private:
    RaidScreenModel& model_;
};

class RaidStagesList final : public QListView {
    Q_OBJECT
public:
    RaidStagesList(RaidScreenModel& model, std::function<void(const Uuid&)> openWindow, QWidget* parent = nullptr);
    /// The row under the pointer, whose remove button shows.
    std::optional<int> hoveredRow() const noexcept { return hovered_; }
    /// The remove button's area in a row's rectangle.
    static QRect removeButtonRect(const QRect& row);
    /// The stage's film layout picture, which opens its layout sheet, in a row's rectangle.
    static QRect layoutButtonRect(const QRect& row);
    RaidScreenModel& screenModel() const noexcept { return model_; }
    /// The help text of the button under a point of the viewport; empty where there is none.
    QString helpTextAt(const QPoint& position) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    RaidScreenModel& model_;
    RaidStagesModel rows_;
    std::function<void(const Uuid&)> openWindow_;
    std::optional<int> hovered_;
};

} // namespace corvel
