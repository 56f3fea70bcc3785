#pragma once
// A main window of the library: its window model, a content area and a
// toolbar that the library's main window content fills (`setContent`,
// `mainToolBar`), the version badge, the update-required screen while the
// gate is closed, and the update sheet. Each time its normal content shows,
// it reads the version feed.

#include <QPointer>

#include "Corvel/Shell/UpdateScreens.h"

#include <memory>

#include "Corvel/Shell/GatedWindow.h"

class QToolBar;

namespace corvel {

class UpdateAvailableView;
class WindowModel;

class MainWindow final : public GatedWindow {
    Q_OBJECT

public:
    /// `model` is published to the menu commands while this window is key.
    MainWindow(std::unique_ptr<WindowModel> model, UpdateGate& gate, QWidget* parent = nullptr);
    ~MainWindow() override;

    WindowModel& model() const noexcept { return *model_; }
    /// The window's toolbar, made on first use.
    QToolBar* mainToolBar();
    /// The update sheet while it is shown.
    UpdateAvailableView* updateSheet() const { return sheet_; }

    /// What "Mettre à jour" runs after closing the sheet.
    void setUpdateAction(std::function<void()> action) { updateAction_ = std::move(action); }

signals:
    /// The window became the active one again (the content scans the watched folder).
    void becameActive();

protected:
    void onNormalContentShown() override;
    void onNormalContentHidden() override;
    void changeEvent(QEvent* event) override;

private:
    void followSheetFlag();
    void closeSheet();

    std::unique_ptr<WindowModel> model_;
    QToolBar* toolBar_ = nullptr;
    QPointer<UpdateAvailableView> sheet_;
    std::function<void()> updateAction_;
};

} // namespace corvel
