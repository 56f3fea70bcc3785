#include "Corvel/Activity/ActivityCoverView.h"

#include <QFileDialog>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {
constexpr int coverHeight = 200;
constexpr int addHeight = 64;
} // namespace

ActivityCoverView::ActivityCoverView(ActivityDetailModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("activityCover"));
    add_ = new QPushButton(Icons::named("photo.badge.plus", Style::secondaryColor(palette())),
                           QStringLiteral("Ajouter une photo de titre"), this);
    add_->setObjectName(QStringLiteral("addCoverButton"));
    add_->setFlat(true);
    // The callout size: the application font less a point.
    QFont callout = font();
    callout.setPointSizeF(callout.pointSizeF() - 1);
    add_->setFont(callout);
    add_->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(*add_, Style::secondaryColor(palette()));
    connect(add_, &QPushButton::clicked, this, &ActivityCoverView::pick);

    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("coverMenu"));
    menu_->setIcon(Icons::named("ellipsis.circle.fill", Qt::white));
    menu_->setIconSize(QSize(24, 24));
    menu_->setAutoRaise(true);
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,115); border-radius: 16px; }"
                                        "QToolButton::menu-indicator { image: none; }"));
    menu_->setFixedSize(32, 32);
    menu_->setAccessibleName(QStringLiteral("Photo de titre"));
    auto* menu = new QMenu(menu_);
    menu->addAction(QStringLiteral("Changer la photo…"), this, &ActivityCoverView::pick);
    menu->addAction(QStringLiteral("Retirer la photo"), this, [this] { model_.headerModel().setCover(std::nullopt); });
    menu_->setMenu(menu);

    picker_ = [this]() -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Photo de titre"), QString(),
            QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.bmp *.tif *.tiff)"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };
    connect(&model_.headerModel(), &ActivityHeaderModel::coverDataChanged, this, &ActivityCoverView::refresh);
    refresh();
}

void ActivityCoverView::pick()
{
    if (const std::optional<QString> file = picker_ ? picker_() : std::nullopt)
        model_.headerModel().pickCover(*file);
}

QSize ActivityCoverView::sizeHint() const { return {600, image_.isNull() ? addHeight : coverHeight}; }

void ActivityCoverView::refresh()
{
    image_ = model_.headerModel().coverData() ? QImage::fromData(*model_.headerModel().coverData()) : QImage();
    const bool shown = !image_.isNull();
    setFixedHeight(shown ? coverHeight : addHeight);
    add_->setVisible(!shown);
    menu_->setVisible(shown);
    resizeEvent(nullptr);
    update();
}

void ActivityCoverView::resizeEvent(QResizeEvent*)
{
    add_->setGeometry(rect());
    menu_->move(width() - menu_->width() - 8, 8);
}

void ActivityCoverView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    QPainterPath clip;
    if (image_.isNull()) {
        clip.addRoundedRect(r, 12, 12);
        QColor fill = Style::secondaryColor(palette());
        fill.setAlphaF(0.08f);
        p.fillPath(clip, fill);
        return;
    }
    clip.addRoundedRect(r, 14, 14);
    p.setClipPath(clip);
    // Fill the frame keeping the proportions; what overflows is cut.
    const QSizeF scaled = QSizeF(image_.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    p.drawImage(target, image_);
}

} // namespace corvel
