/*
 * Paints a cover in one of two states: an invitation button without a picture, or the picture with
 * a menu button over it. Both showPicture() overloads decode their bytes to a QImage and pass it
 * to showImage(), the one place that sets image_; painting and showsImage() then go by whether
 * that image is null. User actions leave as signals, and picking a file changes nothing here by
 * itself: the new cover appears once showPicture() is called with its bytes.
 */
#include "Corvel/Shell/CoverPictureView.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

// panel_ starts as a file dialog panel; setOpenPanel() can swap it later because pickCover() reads
// it at each call.
CoverPictureView::CoverPictureView(const Look& look, QWidget* parent)
    : QWidget(parent), look_(look), panel_(std::make_shared<FileDialogOpenPanel>(this)),
      add_(new QPushButton(this)), menu_(new QToolButton(this))
{
    add_->setObjectName(look_.addName);
    add_->setText(look_.addText);
    add_->setAccessibleName(add_->text());
    add_->setIcon(Icons::named("photo.badge.plus", Style::secondaryColor(palette())));
    add_->setFlat(true);
    // The shrink counts from the view's own font: 13 points with a shrink of 2 gives 11.
    if (look_.addFontShrink > 0) {
        QFont smaller = font();
        smaller.setPointSizeF(smaller.pointSizeF() - look_.addFontShrink);
        add_->setFont(smaller);
    }
    add_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    add_->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(*add_, Style::secondaryColor(palette()));
    connect(add_, &QPushButton::clicked, this, &CoverPictureView::pickCover);

    menu_->setObjectName(look_.menuName);
    menu_->setAccessibleName(look_.pickTitle);
    menu_->setIcon(Icons::named("ellipsis.circle.fill", QColor(255, 255, 255)));
    menu_->setIconSize(QSize(24, 24));
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    // Half the diameter rounds the shade to a full disc: 30 gives a radius of 15.
    menu_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,%1); border-radius: %2px; }"
                                        "QToolButton::menu-indicator { image: none; }")
                             .arg(look_.menuShade)
                             .arg(look_.menuDiameter > 0 ? look_.menuDiameter / 2 : 14));
    if (look_.menuDiameter > 0)
        menu_->setFixedSize(look_.menuDiameter, look_.menuDiameter);
    auto* menu = new QMenu(menu_);
    menu->addAction(QStringLiteral("Changer la photo…"), this, &CoverPictureView::pickCover);
    menu->addAction(QStringLiteral("Retirer la photo"), this, &CoverPictureView::removeRequested);
    menu_->setMenu(menu);
}

void CoverPictureView::pickCover()
{
    const auto files = panel_->chooseFiles(look_.pickTitle, {look_.pickFilter});
    if (!files.empty())
        emit chosen(QString::fromStdString(files.front().string()));
}

void CoverPictureView::showPicture(const std::optional<std::vector<std::uint8_t>>& bytes)
{
    // Missing bytes and bytes that do not decode both end as a null image, so both bring back the
    // invitation.
    showImage(bytes ? QImage::fromData(bytes->data(), static_cast<int>(bytes->size())) : QImage());
}

void CoverPictureView::showPicture(const std::optional<QByteArray>& bytes)
{
    showImage(bytes ? QImage::fromData(*bytes) : QImage());
}

void CoverPictureView::showImage(QImage image)
{
    image_ = std::move(image);
    const bool shown = !image_.isNull();
    // With emptyHeight 0 and a button that asks for 30 points, the frame is 24 + 30 + 24 = 78
    // high.
    const int empty = look_.emptyHeight > 0 ? look_.emptyHeight : 24 + add_->sizeHint().height() + 24;
    setFixedHeight(shown ? 200 : empty);
    add_->setVisible(!shown);
    menu_->setVisible(shown);
    // Called by hand because an unchanged size brings no resize event, yet the menu must still be
    // placed. The handler has to keep ignoring its argument, which is null here.
    resizeEvent(nullptr);
    update();
}

void CoverPictureView::resizeEvent(QResizeEvent*)
{
    add_->setGeometry(rect());
    menu_->adjustSize();
    // Needs the width that adjustSize() has just settled: a 30 wide menu with an inset of 8 in a
    // view 600 wide lands at x = 562.
    menu_->move(width() - menu_->width() - look_.menuInset, look_.menuInset);
}

void CoverPictureView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (image_.isNull()) {
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        QColor fill = Style::secondaryColor(palette());
        fill.setAlphaF(look_.emptyFill);
        p.fillPath(clip, fill);
        return;
    }
    clip.addRoundedRect(QRectF(rect()), look_.pictureRadius, look_.pictureRadius);
    p.setClipPath(clip);
    // Fill the frame keeping the proportions; the overflow is cropped.
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    // A 400 x 300 image in a 600 x 200 frame scales to 600 x 450 and starts at y = -125, so 125
    // are cut at the top and 125 at the bottom.
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

} // namespace corvel
