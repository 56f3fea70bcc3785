/*
 * Keeps a window's normal page and the update-required screen in one stack and switches between
 * them as the gate changes. showEvent() and applyGate() share announcedNormal_, so that each
 * appearance of the normal content is announced once, whether the window opens or the gate does.
 */
#include "Corvel/Shell/GatedWindow.h"

#include <QHBoxLayout>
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
    // Closing deletes the window, so it must be created on the heap.
    setAttribute(Qt::WA_DeleteOnClose);
    normalPage_->setObjectName(QStringLiteral("normalContent"));
    contentLayout_ = new QVBoxLayout(normalPage_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(normalPage_);
    setCentralWidget(pages_);
    // The badge's strip under the content, 8 points in from the leading
    // edge: it never lies over a map, a chart or a row.
    badge_ = new VersionBadge(normalPage_);
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(8, 3, 8, 4);
    strip->addWidget(badge_);
    strip->addStretch(1);
    contentLayout_->addLayout(strip);
    // At the bottom even while the page has no content.
    contentLayout_->setAlignment(strip, Qt::AlignBottom);
    if (gated_) {
        connect(&gate_, &UpdateGate::mustUpdateChanged, this, &GatedWindow::applyGate);
        // Settles the page before the first show. A virtual call made from here reaches this
        // class's empty onNormalContentHidden(), not a subclass's override.
        applyGate();
    }
}

GatedWindow::~GatedWindow() = default;

void GatedWindow::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    // Deleted later, since the old content may still be running the handler that led here.
    // content_ is a QPointer and turns null if the widget is destroyed elsewhere.
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content) {
        // Index 0 keeps the content above the badge's strip, and stretch 1 gives it the spare
        // height.
        contentLayout_->insertWidget(0, content, 1);
        content->show();
    }
}

bool GatedWindow::showsNormalContent() const { return pages_->currentWidget() == normalPage_; }

void GatedWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, as after a restore, and do not count as
    // opening.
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
        // Built at the first closing and kept for later ones.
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
    // In a hidden window the flag stays false, and the next showEvent() makes the announcement
    // instead.
    if (isVisible()) {
        announcedNormal_ = true;
        onNormalContentShown();
        emit normalContentShown();
    }
}

} // namespace corvel
