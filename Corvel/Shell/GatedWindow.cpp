#include "Corvel/Shell/GatedWindow.h"

#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/UpdateScreens.h"
#include "Corvel/Shell/VersionBadge.h"

namespace corvel {

GatedWindow::GatedWindow(UpdateGate& gate, bool gated, QWidget* parent)
    : QMainWindow(parent), gate_(gate), gated_(gated), pages_(new QStackedWidget(this)),
      normalPage_(new QWidget(pages_))
{
    setAttribute(Qt::WA_DeleteOnClose);
    normalPage_->setObjectName(QStringLiteral("normalContent"));
    contentLayout_ = new QVBoxLayout(normalPage_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(normalPage_);
    setCentralWidget(pages_);
    badge_ = new VersionBadge(normalPage_);
    if (gated_) {
        connect(&gate_, &UpdateGate::mustUpdateChanged, this, &GatedWindow::applyGate);
        applyGate();
    }
}

GatedWindow::~GatedWindow() = default;

void GatedWindow::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content) {
        contentLayout_->addWidget(content);
        content->show();
    }
    badge_->raise();
}

bool GatedWindow::showsNormalContent() const { return pages_->currentWidget() == normalPage_; }

void GatedWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && showsNormalContent() && !announcedNormal_) {
        announcedNormal_ = true;
        onNormalContentShown();
        emit normalContentShown();
    }
}

void GatedWindow::applyGate()
{
    const bool closed = gated_ && gate_.mustUpdate();
    if (closed) {
        if (!required_) {
            required_ = new UpdateRequiredView(gate_, pages_);
            pages_->addWidget(required_);
        }
        if (pages_->currentWidget() != required_) {
            pages_->setCurrentWidget(required_);
            announcedNormal_ = false;
            onNormalContentHidden();
        }
        return;
    }
    if (pages_->currentWidget() == normalPage_)
        return;
    pages_->setCurrentWidget(normalPage_);
    if (isVisible()) {
        announcedNormal_ = true;
        onNormalContentShown();
        emit normalContentShown();
    }
}

} // namespace corvel
