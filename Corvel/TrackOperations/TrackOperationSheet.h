#pragma once
// The frame of the four track-operation sheets: a window-modal dialog of a
// fixed size with its title, a divider and one of three states (loading, too
// short, ready: the preview map over the sheet's controls, which end with
// "Annuler" and the apply button). It starts its model's load when shown,
// applies on the button, and closes when the model asks. A thin view: the
// sheets add their rows and follow their model's preview.

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string_view>

#include "Corvel/TrackOperations/TrackOperationMap.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvel {

class ContentUnavailableView;
class TrackOperationModel;

class TrackOperationSheet : public QDialog {
    Q_OBJECT

public:
    ~TrackOperationSheet() override;

    TrackOperationModel& operationModel() const noexcept { return model_; }
    TrackOperationMap* map() const noexcept { return map_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QPushButton* applyButton() const noexcept { return apply_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    /// The line under the controls that says why the operation failed (hidden while none).
    QLabel* errorLabel() const noexcept { return error_; }
    /// Which state shows: 0 loading, 1 too short, 2 ready.
    int shownState() const;
    ContentUnavailableView* tooShortView() const noexcept { return tooShort_; }

protected:
    struct TooShort {
        std::string_view symbol;
        QString description;
    };
    /// `model` is owned by the sheet; `tooShort` none for a sheet without that state.
    TrackOperationSheet(TrackOperationModel* model, const QString& title, QSize size, std::optional<TooShort> tooShort,
                        std::optional<TrackMapView::TileSource> tiles, QWidget* parent);

    /// The rows above the button row, 12 points apart (the merge sheet's 8).
    QVBoxLayout* controls() const noexcept { return controls_; }
    /// Adds the button row with the apply button's text and symbol; call once, last.
    void addButtonRow(const QString& applyText, std::string_view applySymbol);
    /// Whether the ready state is too short for this sheet.
    virtual bool isTooShort() const { return false; }
    /// Brings the map and the rows in line with the model.
    virtual void refreshPreview() = 0;
    void setTitle(const QString& title);

    void showEvent(QShowEvent* event) override;

private:
    void refreshState();
    void refreshButton();

    TrackOperationModel& model_;
    QLabel* title_;
    QStackedWidget* states_;
    ContentUnavailableView* tooShort_ = nullptr;
    TrackOperationMap* map_;
    QVBoxLayout* controls_;
    QLabel* error_;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QString applyText_;
    QIcon applyIcon_;
    bool loadStarted_ = false;
};

} // namespace corvel
