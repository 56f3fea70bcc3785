/*
 * Lets the user choose several library items from a thumbnail grid and returns their identifiers
 * in list order. The dialog reads the library off the main thread, then hands the result to its
 * list model. The grid pulls cells through data(), which starts a thumbnail the first time a
 * cell's picture is wanted, shows an empty square meanwhile and announces the finished one with
 * dataChanged. Pictures are cached by local identifier, not by row, so they outlive a new list.
 * Both coroutines may resume after their object is gone, so they check a QPointer before touching
 * it.
 */
#include "Corvel/Photos/MediaPickerDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

namespace {

// Side of a cell's picture, shared by the drawing code, the grid's icon size and the thumbnail
// request so that they stay in step.
constexpr int pickerSide = 112;

QImage placeholder()
{
    QImage image(pickerSide, pickerSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this the corners outside the rounded square
    // would show garbage.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::secondaryColor();
    fill.setAlphaF(0.18f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0, 0, pickerSide, pickerSide), 6, 6);
    return image;
}

/// The empty square with why its picture cannot be made, in place of one.
QImage unshowable(const QString& reason)
{
    QImage image = placeholder();
    QPainter p(&image);
    QFont f = p.font();
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(Style::secondaryColor());
    // The margin of 8 leaves a box of 96 by 96, inside which a longer reason wraps.
    p.drawText(QRect(8, 8, pickerSide - 16, pickerSide - 16), Qt::AlignCenter | Qt::TextWordWrap, reason);
    return image;
}

QString unshowableReason(const PhotoAsset& asset)
{
    // Goes from the most precise reason to the vaguest, so the square always has something to say.
    if (!asset.unreadableReason.empty())
        return QString::fromStdString(asset.unreadableReason);
    if (!asset.available)
        return QStringLiteral("Fichier indisponible.");
    return QStringLiteral("Aperçu impossible.");
}

/// The picture filling the square, with corners rounded like the section's cells.
QImage squared(const QImage& source, bool video, const QString& duration)
{
    QImage image(pickerSide, pickerSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, pickerSide, pickerSide), 6, 6);
    p.setClipPath(shape);
    // Scales to cover the square and centres the overflow: a 400 by 300 source becomes about 149
    // by 112, drawn from x = -18.7, and the clip cuts both sides.
    const QSizeF scaled = QSizeF(source.size()).scaled(QSizeF(pickerSide, pickerSide), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((pickerSide - scaled.width()) / 2, (pickerSide - scaled.height()) / 2, scaled.width(),
                       scaled.height()),
                source);
    if (video) {
        QFont f = p.font();
        f.setPixelSize(10);
        p.setFont(f);
        // As wide as the text plus 6 on either side, so it needs the metrics of the font that
        // draws it. It spans y = 92 to 108, and the radius of 8 is half its height, which makes
        // the ends round.
        const QRect capsule(4, pickerSide - 20, QFontMetrics(f).horizontalAdvance(duration) + 12, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(capsule, 8, 8);
        p.setPen(Qt::white);
        p.drawText(capsule, Qt::AlignCenter, duration);
    }
    return image;
}

} // namespace

MediaPickerListModel::MediaPickerListModel(ActivityMediaState& media, QObject* parent)
    : QAbstractListModel(parent), media_(media)
{
}

void MediaPickerListModel::setAssets(std::vector<PhotoAsset> assets)
{
    // The reset makes views drop their selection and indexes, as old rows mean nothing in the new
    // list. images_ and asked_ are kept, so an item present in both lists is not requested again.
    beginResetModel();
    assets_ = std::move(assets);
    endResetModel();
}

int MediaPickerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(assets_.size());
}

QString MediaPickerListModel::dateText(const PhotoAsset& asset)
{
    if (!asset.creationDate)
        return QStringLiteral("Sans date");
    static const char* const months[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                         "juil.", "août", "sept.", "oct.", "nov.", "déc."};
    // Months count from 1 and the table from 0: November is 11, index 10, "nov.". The {:02} fields
    // turn 9:05 into "09:05".
    const CalendarComponents c = ZonedCalendar::current().components(*asset.creationDate);
    return QString::fromStdString(
        fmt::format("{} {} {} {:02}:{:02}", c.day, months[(c.month - 1) % 12], c.year, c.hour, c.minute));
}

void MediaPickerListModel::request(int row) const
{
    const PhotoAsset& asset = assets_[static_cast<std::size_t>(row)];
    if (asked_.count(asset.localIdentifier))
        return;
    // Marked before the work starts, because the grid asks again whenever it repaints the cell.
    // The mark is never removed, so a picture that failed is not tried twice.
    asked_[asset.localIdentifier] = true;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the temporary lambda after the first suspension. The asset is
    // a copy too, since assets_ may be replaced meanwhile.
    [](QPointer<MediaPickerListModel> owner, ActivityMediaState* media, PhotoAsset item) -> QCoro::Task<> {
        auto making = media->thumbnail(item, 2 * pickerSide);
        std::optional<QImage> image = co_await making;
        if (!owner)
            co_return;
        MediaPickerListModel* model = owner.data();
        // A picture that cannot be made says why rather than wait for ever.
        model->images_[item.localIdentifier] =
            image ? squared(*image, item.mediaType == PhotoMediaType::video, ActivityMediaState::durationText(item.duration))
                  : unshowable(unshowableReason(item));
        // The row may have moved or gone since the request, so it is found again by identifier.
        // Without a match the picture simply stays cached for later.
        for (int i = 0; i < static_cast<int>(model->assets_.size()); ++i)
            if (model->assets_[static_cast<std::size_t>(i)].localIdentifier == item.localIdentifier) {
                const QModelIndex at = model->index(i);
                emit model->dataChanged(at, at, {Qt::DecorationRole});
            }
    }(QPointer<MediaPickerListModel>(const_cast<MediaPickerListModel*>(this)), &media_, asset);
}

QVariant MediaPickerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PhotoAsset& asset = assets_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return dateText(asset);
    case Qt::ToolTipRole:
        if (!asset.unreadableReason.empty())
            return QString::fromStdString(asset.fileName) + QStringLiteral(" — ")
                   + QString::fromStdString(asset.unreadableReason);
        return QString::fromStdString(asset.fileName);
    case Qt::AccessibleTextRole: return QString::fromStdString(asset.fileName);
    case Qt::DecorationRole: {
        // Holds either the real picture or the square with its reason. The dataChanged sent by
        // request() makes the view ask again, and this branch then answers.
        if (auto it = images_.find(asset.localIdentifier); it != images_.end())
            return it->second;
        request(index.row());
        // Built on first use, when the application's colours exist, then shared by the waiting
        // cells.
        static const QImage empty = placeholder();
        return empty;
    }
    default: return {};
    }
}

MediaPickerDialog::MediaPickerDialog(ActivityMediaState& media, QWidget* parent) : QDialog(parent), media_(media)
{
    setObjectName(QStringLiteral("mediaPicker"));
    setWindowTitle(QStringLiteral("Ajouter des photos et vidéos"));
    setWindowModality(Qt::WindowModal);
    resize(760, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Photothèque"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() + 1);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    model_ = new MediaPickerListModel(media_, this);
    grid_ = new QListView(this);
    grid_->setObjectName(QStringLiteral("mediaPickerGrid"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setIconSize(QSize(pickerSide, pickerSide));
    // Cells of 128 by 146: the extra height leaves room for the date under the picture.
    grid_->setGridSize(QSize(pickerSide + 16, pickerSide + 34));
    grid_->setUniformItemSizes(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setWordWrap(true);
    grid_->setModel(model_);
    connect(grid_, &QListView::doubleClicked, this, [this](const QModelIndex& at) { quickLook(at.row()); });
    // setModel() installs a new selection model, so this connection has to come after it.
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MediaPickerDialog::refresh);
    column->addWidget(grid_, 1);

    status_ = new QLabel(QStringLiteral("Lecture de la photothèque…"), this);
    status_->setObjectName(QStringLiteral("mediaPickerStatus"));
    status_->setFont(Style::captionFont());
    Style::setTextColor(*status_, Style::secondaryColor(palette()));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    preview_ = new QPushButton(QStringLiteral("Aperçu"), this);
    preview_->setObjectName(QStringLiteral("mediaPickerPreview"));
    preview_->setToolTip(QStringLiteral("Ouvrir avec l'application par défaut"));
    connect(preview_, &QPushButton::clicked, this, [this] {
        // Acts on the current cell, not on the selection: with several items chosen, one file
        // opens.
        if (const QModelIndex at = grid_->currentIndex(); at.isValid())
            quickLook(at.row());
    });
    buttons->addWidget(preview_);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    add_ = new QPushButton(QStringLiteral("Ajouter"), this);
    add_->setObjectName(QStringLiteral("mediaPickerAdd"));
    add_->setDefault(true);
    connect(add_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(add_);
    column->addLayout(buttons);

    [](QPointer<MediaPickerDialog> self, PhotoLibrary* library) -> QCoro::Task<> {
        auto listing = offMainThread([library] {
            return library ? library->allAssets() : std::vector<PhotoAsset>{};
        });
        auto listed = co_await listing;
        if (!self)
            co_return;
        // A listing without a value counts as an empty list, as does a null library.
        self->model_->setAssets(listed.value.value_or(std::vector<PhotoAsset>{}));
        self->listed_ = true;
        // A model reset clears the selection without emitting selectionChanged, so the refresh is
        // called by hand, once listed_ is set.
        self->refresh();
    }(QPointer<MediaPickerDialog>(this), media_.library());
    refresh();
}

std::vector<std::string> MediaPickerDialog::chosen() const
{
    std::vector<std::string> ids;
    QModelIndexList rows = grid_->selectionModel()->selectedIndexes();
    // Selected indexes come in no promised order; sorting by row gives the grid's order, so
    // choosing row 7 and then row 2 returns row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& at : rows)
        ids.push_back(model_->assets()[static_cast<std::size_t>(at.row())].localIdentifier);
    return ids;
}

void MediaPickerDialog::refresh()
{
    const auto n = grid_->selectionModel()->selectedIndexes().size();
    add_->setEnabled(n > 0);
    preview_->setEnabled(grid_->currentIndex().isValid());
    // Tested before the row count: the model is also empty while the library is still being read,
    // and would otherwise be reported as an empty library.
    if (!listed_)
        status_->setText(QStringLiteral("Lecture de la photothèque…"));
    else if (model_->rowCount() == 0)
        status_->setText(QStringLiteral("La photothèque est vide."));
    else if (n == 0)
        status_->setText(QStringLiteral("%1 photos et vidéos · aucune sélectionnée").arg(model_->rowCount()));
    else
        status_->setText(QStringLiteral("%1 sélectionnée%2").arg(n).arg(n > 1 ? QStringLiteral("s") : QString()));
}

void MediaPickerDialog::quickLook(int row) const
{
    // Rows come from view indexes, but the method is public, so the range is checked before
    // indexing.
    if (row < 0 || row >= model_->rowCount())
        return;
    const PhotoAsset& asset = model_->assets()[static_cast<std::size_t>(row)];
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(asset.path.string())));
}

std::vector<std::string> MediaPickerDialog::pick(ActivityMediaState& media, QWidget& parent)
{
    MediaPickerDialog dialog(media, parent.window());
    // exec() runs a nested event loop, in which the listing and the thumbnails arrive. The choice
    // is read while the dialog, and with it the selection, still exists.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.chosen();
}

} // namespace corvel
