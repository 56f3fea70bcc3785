/*
 * Lays out the crop sheet and connects the format picker, the canvas and the model. The model
 * holds the state: picks and frame drags go into it, and its signals bring the widgets up to date.
 * Saving renders a copy of the image and crop off the main thread, with rendering_ blocking a
 * second save until the result is back. The sheet reports saved or cancelled and leaves closing to
 * its caller.
 */
#include "Corvel/Media/PhotoCropEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "Corvel/Media/CropFrame.h"
#include "Corvel/Media/CropRatioPicker.h"
#include "Corvel/Media/CropRectView.h"
#include "Corvel/Media/PhotoCropModel.h"
#include "Corvel/Style/Style.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// The photo fitted and centred in the canvas, the crop frame over it; a
// progress indicator until the photo is there.
class PhotoCropCanvas final : public QWidget {
public:
    PhotoCropCanvas(PhotoCropModel& model, QWidget* parent) : QWidget(parent), model_(model)
    {
        setObjectName(QStringLiteral("photoCropCanvas"));
        frame_ = new CropRectView(this);
        spinner_ = new QProgressBar(this);
        spinner_->setObjectName(QStringLiteral("photoCropLoading"));
        // Equal minimum and maximum of 0 make the bar a busy indicator without a known progress.
        spinner_->setRange(0, 0);
        spinner_->setTextVisible(false);
        spinner_->setFixedSize(160, 6);
        // The model answers with cropChanged, which comes back through the editor's refresh to
        // this same frame. The loop ends there, because the frame already holds that crop.
        connect(frame_, &CropRectView::cropEdited, this, [this](QRectF crop) { model_.setCrop(crop); });
        refresh();
    }

    // Pulls the whole state from the model instead of tracking what changed, so it can be called
    // at any time and in any number; the frame's setters for crop and image rectangle ignore equal
    // values.
    void refresh()
    {
        const bool ready = model_.image().has_value();
        spinner_->setVisible(!ready);
        frame_->setVisible(ready);
        frame_->setImageRect(imageRect());
        frame_->setCrop(model_.crop());
        frame_->setLock(model_.normalizedAspect());
        update();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The frame covers the whole canvas from its origin, so imageRect() holds for both widgets
        // without a conversion. It depends on the canvas size, which is why a refresh follows.
        frame_->setGeometry(rect());
        spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
        refresh();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!model_.image())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(), *model_.image());
    }

private:
    QRectF imageRect() const
    {
        const auto& image = model_.image();
        // The size is in pixels, which is enough because fittedRect scales it to the canvas
        // anyway. A default QSizeF has negative sides, so without an image the whole canvas is
        // returned.
        const QSizeF picture = image ? QSizeF(image->size()) : QSizeF();
        return CropFrame::fittedRect(picture, QSizeF(size()));
    }

    PhotoCropModel& model_;
    CropRectView* frame_ = nullptr;
    QProgressBar* spinner_ = nullptr;
};

} // namespace

PhotoCropEditor::PhotoCropEditor(PhotoAsset asset, const PhotoLibrary& library, QWidget* parent)
    : QDialog(parent), model_(new PhotoCropModel(this))
{
    Q_UNUSED(library); // the working image comes from the item's own file
    setObjectName(QStringLiteral("photoCropEditor"));
    setWindowTitle(QStringLiteral("Recadrer la photo"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(660);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Recadrer la photo"), this);
    title->setObjectName(QStringLiteral("photoCropTitle"));
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);

    picker_ = new CropRatioPicker(this);
    column->addWidget(picker_, 0, Qt::AlignLeft);

    auto* canvas = new PhotoCropCanvas(*model_, this);
    canvas->setFixedHeight(380);
    canvas_ = canvas;
    column->addWidget(canvas_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("photoCropCancel"));
    // Push buttons in a dialog are auto-default and would take the Enter key when focused;
    // switching that off leaves Enter to the save button.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    save_->setObjectName(QStringLiteral("photoCropSave"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(picker_, &CropRatioPicker::ratioPicked, model_, &PhotoCropModel::setRatio);
    // setRatio on the picker emits nothing, so this answer to a pick does not reach the model
    // again.
    connect(model_, &PhotoCropModel::ratioChanged, this, [this] { picker_->setRatio(model_->ratio()); });
    connect(model_, &PhotoCropModel::imageChanged, this, &PhotoCropEditor::refresh);
    connect(model_, &PhotoCropModel::cropChanged, this, &PhotoCropEditor::refresh);
    connect(cancel_, &QPushButton::clicked, this, [this] { emit cancelled(); });
    connect(save_, &QPushButton::clicked, this, &PhotoCropEditor::save);
    // Must come after the canvas and the save button are created, since refresh uses both.
    refresh();
    // Started last, with the connections in place, so that none of the signals it leads to is
    // missed. The returned task is not awaited; the result arrives through imageChanged.
    model_->load(std::move(asset));
}

PhotoCropEditor::~PhotoCropEditor() = default;

void PhotoCropEditor::refresh()
{
    // The canvas class is local to this source file, so the member is a plain QWidget pointer. The
    // cast holds because the constructor assigns nothing but a PhotoCropCanvas to it.
    static_cast<PhotoCropCanvas*>(canvas_)->refresh();
    save_->setEnabled(model_->canSave() && !rendering_);
}

// QDialog calls this for Escape and for closing the window. The base version is left out on
// purpose of the contract: the sheet stays up until its caller closes it.
void PhotoCropEditor::reject() { emit cancelled(); }

void PhotoCropEditor::save()
{
    if (!model_->canSave() || rendering_)
        return;
    rendering_ = true;
    refresh();
    // Encoding a 4,096-pixel JPEG takes a while: it runs on the pool.
    QPointer<PhotoCropEditor> self(this);
    // The image and the crop are captured by value, so the render does not touch the model and
    // later edits cannot change a save under way. Copying a QImage only shares its pixels.
    offMainThread([image = *model_->image(), crop = model_->crop()] { return PhotoCropModel::renderJPEG(image, crop); })
        .then(this, [self](Outcome<std::optional<QByteArray>> outcome) {
            // The sheet can be destroyed while the render runs, so no member may be used before
            // this check.
            if (!self)
                return;
            // Cleared before the refresh, which reads it to decide whether saving is enabled;
            // after a failed render the user can then try again.
            self->rendering_ = false;
            self->refresh();
            // Without a picture nothing happens: the sheet stays open.
            if (outcome.value && *outcome.value)
                emit self->saved(**outcome.value);
        });
}

} // namespace corvel
