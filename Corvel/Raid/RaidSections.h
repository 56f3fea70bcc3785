#pragma once
// The sections of the raid screen, each a thin view over RaidScreenModel:
// the cover, the title block (name, place, dates), the statistics tiles, the
// participants' chips, the map card, the stages list and the notes editor.

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvel {

class CardGridLayout;

class MapControlCluster;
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

class RaidTitleBlock final : public QWidget {
    Q_OBJECT
public:
    explicit RaidTitleBlock(RaidScreenModel& model, QWidget* parent = nullptr);
    QLineEdit* nameField() const noexcept { return name_; }
    QLineEdit* placeField() const noexcept { return place_; }
    QLabel* datesLabel() const noexcept { return dates_; }

private:
    void refresh();

    RaidScreenModel& model_;
    QLineEdit* name_;
    QLineEdit* place_;
    QLabel* dates_;
};

/// Lays its children out in as many columns of at least `minWidth` as fit
/// (never more than children), through the card grid layout: its height
/// follows its width, so the column around it never squeezes it.
class AdaptiveGrid final : public QWidget {
public:
    AdaptiveGrid(int minWidth, int spacing, QWidget* parent = nullptr);
    void setItems(std::vector<QWidget*> items);

private:
    CardGridLayout* layout_;
};

class RaidStatisticsTiles final : public QWidget {
    Q_OBJECT
public:
    explicit RaidStatisticsTiles(RaidScreenModel& model, QWidget* parent = nullptr);
    /// The four value texts in order (stages, distance, gain, moving time).
    QStringList values() const;

private:
    void refresh();

    RaidScreenModel& model_;
    std::vector<QLabel*> values_;
};

class RaidParticipantsGrid final : public QWidget {
    Q_OBJECT
public:
    explicit RaidParticipantsGrid(RaidScreenModel& model, QWidget* parent = nullptr);
    /// The add sheet, and the sheet of one participant (opened, not executed).
    void beginAddParticipant();
    void editParticipant(const Uuid& participantId);
    QPushButton* addButton() const noexcept { return add_; }

signals:
    void editorOpened(QWidget* editor);

private:
    void refresh();

    RaidScreenModel& model_;
    AdaptiveGrid* grid_;
    QPushButton* add_;
    std::vector<QWidget*> chips_;
};

/// The map of the raid's stages: a progress indicator while loading, the map
/// with its controls, or "Aucune trace".
class RaidMapCard final : public QWidget {
    Q_OBJECT
public:
    explicit RaidMapCard(RaidScreenModel& model, QWidget* parent = nullptr);
    void setTileSource(TrackMapView::TileSource source);
    TrackMapView* map() const noexcept { return map_; }
    QWidget* currentArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void placeControls();

    RaidScreenModel& model_;
    QStackedWidget* area_;
    QWidget* loading_;
    QWidget* empty_;
    TrackMapView* map_;
    MapControlCluster* controls_;
    MapViewProxy proxy_;
};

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

class RaidNotesEditor final : public QWidget {
    Q_OBJECT
public:
    explicit RaidNotesEditor(RaidScreenModel& model, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const noexcept { return editor_; }

private:
    RaidScreenModel& model_;
    QPlainTextEdit* editor_;
};

} // namespace corvel
