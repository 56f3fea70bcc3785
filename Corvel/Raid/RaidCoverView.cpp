#include "Corvel/Raid/RaidCoverView.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidSectionStyle.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QString imageFilter()
{
    return QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.tif *.tiff *.bmp *.gif)");
}

} // namespace

RaidCoverView::RaidCoverView(RaidScreenModel& model, QWidget* parent)
    : QWidget(parent), model_(model), panel_(std::make_shared<FileDialogOpenPanel>(this)),
      add_(new QPushButton(this)), menu_(new QToolButton(this))
{
    setObjectName(QStringLiteral("raidCover"));
    add_->setObjectName(QStringLiteral("raidAddCover"));
    add_->setText(QStringLiteral("Ajouter une photo de couverture"));
    add_->setAccessibleName(add_->text());
    add_->setIcon(Icons::named("photo.badge.plus", Style::secondaryColor(palette())));
    add_->setFlat(true);
    add_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    add_->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(*add_, Style::secondaryColor(palette()));
    connect(add_, &QPushButton::clicked, this, &RaidCoverView::pickCover);

    menu_->setObjectName(QStringLiteral("raidCoverMenu"));
    menu_->setAccessibleName(QStringLiteral("Photo de couverture"));
    menu_->setIcon(Icons::named("ellipsis.circle.fill", QColor(255, 255, 255)));
    menu_->setIconSize(QSize(24, 24));
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,84); border-radius: 14px; }"
                                        "QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(menu_);
    menu->addAction(QStringLiteral("Changer la photo…"), this, &RaidCoverView::pickCover);
    menu->addAction(QStringLiteral("Retirer la photo"), this, [this] { model_.removeCover(); });
    menu_->setMenu(menu);
    connect(&model_, &RaidScreenModel::draftChanged, this, &RaidCoverView::refresh);
    refresh();
}

void RaidCoverView::pickCover()
{
    const auto files = panel_->chooseFiles(QStringLiteral("Photo de couverture"), {imageFilter()});
    if (!files.empty())
        model_.importCover(QString::fromStdString(files.front().string()));
}

void RaidCoverView::refresh()
{
    image_ = QImage();
    if (const auto& bytes = model_.draft().coverImageData)
        image_ = QImage::fromData(bytes->data(), static_cast<int>(bytes->size()));
    const bool shown = !image_.isNull();
    // Without a picture: the label on a 24-point padding above and below.
    setFixedHeight(shown ? 200 : 24 + add_->sizeHint().height() + 24);
    add_->setVisible(!shown);
    menu_->setVisible(shown);
    resizeEvent(nullptr);
    update();
}

void RaidCoverView::resizeEvent(QResizeEvent*)
{
    add_->setGeometry(rect());
    menu_->adjustSize();
    menu_->move(width() - menu_->width() - 10, 10);
}

void RaidCoverView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    if (image_.isNull()) {
        p.fillPath(clip, raidFaintColor(palette(), 0.12));
        return;
    }
    p.setClipPath(clip);
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                       scaled.height()),
                image_);
}

} // namespace corvel
