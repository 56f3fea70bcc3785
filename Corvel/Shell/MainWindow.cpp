/*
 * Ties this window's update sheet to a flag held by the gate. Showing the normal content starts a
 * check and reads the flag, a change of the flag reads it again, and hiding the content or
 * destroying the window takes the sheet down. A sheet the user closes lowers the flag; one closed
 * by the window itself leaves it as it is, so the sheet can return with the content.
 */
#include "Corvel/Shell/MainWindow.h"

#include <QEvent>
#include <QToolBar>

#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/UpdateScreens.h"
#include "Corvel/Shell/WindowModel.h"

namespace corvel {

MainWindow::MainWindow(std::unique_ptr<WindowModel> model, UpdateGate& gate, QWidget* parent)
    : GatedWindow(gate, true, parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Corvel"));
    resize(1280, 800);
    connect(&gate, &UpdateGate::showUpdateSheetChanged, this, &MainWindow::followSheetFlag);
}

MainWindow::~MainWindow()
{
    closeSheet();
}

QToolBar* MainWindow::mainToolBar()
{
    if (!toolBar_) {
        toolBar_ = addToolBar(QStringLiteral("Barre d'outils"));
        toolBar_->setObjectName(QStringLiteral("mainToolBar"));
        toolBar_->setMovable(false);
    }
    return toolBar_;
}

void MainWindow::onNormalContentShown()
{
    // The check ends with the window that asked: a closed window's answer is dropped.
    gate().check(this);
    // The flag may already be up, and then no change signal would come to open the sheet here.
    followSheetFlag();
}

void MainWindow::onNormalContentHidden() { closeSheet(); }

void MainWindow::changeEvent(QEvent* event)
{
    GatedWindow::changeEvent(event);
    // ActivationChange comes on losing the activation as well as on gaining it, hence the
    // isActiveWindow test.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && showsNormalContent())
        emit becameActive();
}

void MainWindow::followSheetFlag()
{
    if (!gate().showUpdateSheet()) {
        closeSheet();
        return;
    }
    if (sheet_ || !showsNormalContent() || !isVisible())
        return;
    sheet_ = new UpdateAvailableView(gate().notes(), gate().latestBuild().value_or(0),
                                     [this] {
                                         gate().setShowUpdateSheet(false);
                                         if (updateAction_)
                                             updateAction_();
                                     },
                                     this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the sheet by any means lowers the shared flag, which closes it in every window.
    connect(sheet_, &QDialog::finished, this, [this] { gate().setShowUpdateSheet(false); });
    sheet_->open();
}

void MainWindow::closeSheet()
{
    if (!sheet_)
        return;
    UpdateAvailableView* sheet = sheet_;
    sheet_ = nullptr;
    // Disconnected before closing, because closing a visible dialog emits finished, and that would
    // lower the flag for the other windows too.
    sheet->disconnect(this);
    sheet->close();
}

} // namespace corvel
