/*
 * Builds the video editing dialog and connects its widgets to a `VideoEditorModel`, which holds
 * the state. Edits from the ratio picker, crop frame, trim bar and buttons go to the model, and
 * its `changed` signal runs `refresh`, which writes the state back to the widgets. Once the model
 * has created its playback, `attachPlayback` gives the player to the surface and lets the playing
 * time move the playhead. Cancelling and exporting are passed on as the dialog's own signals, and
 * hiding the dialog tears the model down.
 */
#include "Corvel/Media/VideoEditor.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Media/CropRatioPicker.h"
#include "Corvel/Media/CropRectView.h"
#include "Corvel/Media/TrimBar.h"
#include "Corvel/Media/VideoEditorModel.h"
#include "Corvel/Media/VideoPlayerSurface.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

VideoEditor::VideoEditor(PhotoAsset asset, const PhotoLibrary& library, QWidget* parent)
    : QDialog(parent), model_(new VideoEditorModel(this))
{
    Q_UNUSED(library); // the video is the item's own file
    setObjectName(QStringLiteral("videoEditor"));
    setWindowTitle(QStringLiteral("Recadrer / extraire la vidéo"));
    setWindowModality(Qt::WindowModal);
    // Less the two margins of 20, this leaves 620 points for the picture and the rows.
    setFixedWidth(660);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Recadrer / extraire la vidéo"), this);
    title->setObjectName(QStringLiteral("videoEditorTitle"));
    title->setFont(Style::systemFont(15, QFont::Bold));
    column->addWidget(title);

    picker_ = new CropRatioPicker(this);
    column->addWidget(picker_, 0, Qt::AlignLeft);

    pictureArea_ = new QWidget(this);
    pictureArea_->setObjectName(QStringLiteral("videoPictureArea"));
    // The surface, crop frame and progress bar share one area without a layout; `refresh` places
    // them. Siblings created later lie on top, so the crop frame must come after the surface to be
    // seen and to get the mouse.
    surface_ = new VideoPlayerSurface(pictureArea_);
    frame_ = new CropRectView(pictureArea_);
    loading_ = new QProgressBar(pictureArea_);
    loading_->setObjectName(QStringLiteral("videoLoading"));
    // An empty range makes the bar a busy indicator without a percentage.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(160, 6);
    column->addWidget(pictureArea_, 0, Qt::AlignHCenter);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(12);
    play_ = new QToolButton(this);
    play_->setObjectName(QStringLiteral("videoPlayPause"));
    play_->setAutoRaise(true);
    play_->setIconSize(QSize(16, 16));
    play_->setFixedWidth(20);
    trimBar_ = new TrimBar(this);
    transport->addWidget(play_, 0, Qt::AlignVCenter);
    transport->addWidget(trimBar_, 1, Qt::AlignVCenter);
    // The row gets a widget of its own so that `refresh` can fix its width to the picture's.
    transport_ = new QWidget(this);
    transport_->setObjectName(QStringLiteral("videoTransport"));
    transport->setContentsMargins(0, 0, 0, 0);
    transport_->setLayout(transport);
    column->addWidget(transport_, 0, Qt::AlignHCenter);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("videoSummary"));
    summary_->setFont(Style::captionFont());
    Style::setTextColor(*summary_, Style::secondaryColor(palette()));
    column->addWidget(summary_);

    auto* actions = new QHBoxLayout;
    exporting_ = new QWidget(this);
    exporting_->setObjectName(QStringLiteral("videoExporting"));
    auto* exportingRow = new QHBoxLayout(exporting_);
    exportingRow->setContentsMargins(0, 0, 0, 0);
    exportingRow->setSpacing(6);
    auto* busy = new QProgressBar(exporting_);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 6);
    auto* exportingText = new QLabel(QStringLiteral("Export…"), exporting_);
    exportingText->setFont(Style::captionFont());
    Style::setTextColor(*exportingText, Style::secondaryColor(palette()));
    exportingRow->addWidget(busy);
    exportingRow->addWidget(exportingText);
    actions->addWidget(exporting_);
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("videoCancel"));
    // An auto-default button takes over the Return key when it has the focus; without this, Return
    // could cancel instead of save.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    save_->setObjectName(QStringLiteral("videoSave"));
    save_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    column->addLayout(actions);

    connect(picker_, &CropRatioPicker::ratioPicked, model_, &VideoEditorModel::setRatio);
    connect(frame_, &CropRectView::cropEdited, model_, &VideoEditorModel::setCrop);
    // The times come by value, which matters here: a `changed` emitted after the first setter runs
    // `refresh`, which writes the model's half-updated times into the bar. The copy still holds
    // the end and playhead the user asked for. The playhead is compared last, so a model already
    // standing there is not set again.
    connect(trimBar_, &TrimBar::timesEdited, this, [this](TrimTimes times) {
        model_->setStartT(times.start);
        model_->setEndT(times.end);
        if (times.playhead != model_->playhead())
            model_->setPlayhead(times.playhead);
    });
    connect(play_, &QToolButton::clicked, model_, &VideoEditorModel::togglePlayback);
    connect(cancel_, &QPushButton::clicked, model_, &VideoEditorModel::cancel);
    connect(save_, &QPushButton::clicked, this, [this] { model_->exportClip(); });
    connect(model_, &VideoEditorModel::changed, this, &VideoEditor::refresh);
    connect(model_, &VideoEditorModel::playbackCreated, this, &VideoEditor::attachPlayback);
    connect(model_, &VideoEditorModel::thumbnailsChanged, this,
            [this] { trimBar_->setThumbnails(model_->thumbnails()); });
    connect(model_, &VideoEditorModel::cancelled, this, &VideoEditor::cancelled);
    connect(model_, &VideoEditorModel::exported, this, &VideoEditor::exported);
    // Gives the widgets their first sizes and states before loading begins; the connections are
    // already in place, so no signal from the load is missed.
    refresh();
    model_->loadVideo(std::move(asset));
}

VideoEditor::~VideoEditor() = default;

void VideoEditor::attachPlayback()
{
    VideoPlayerModel* playback = model_->playback();
    surface_->setPlayer(&playback->player());
    // Time changes often during playback, so it updates just the trim bar, while a change between
    // playing and paused goes through the full `refresh` for the button's icon and name.
    connect(playback, &VideoPlayerModel::timeChanged, this, &VideoEditor::refreshPlayhead);
    connect(playback, &VideoPlayerModel::isPlayingChanged, this, &VideoEditor::refresh);
}

void VideoEditor::refreshPlayhead()
{
    // All three times are handed over together; the bar returns early when none has changed, so
    // frequent calls cost little.
    trimBar_->setTimes({model_->startT(), model_->endT(), model_->playhead()});
}

// Safe to repeat at any moment, with or without a playback: it reads everything from the model and
// keeps nothing between calls.
void VideoEditor::refresh()
{
    const QSize area = model_->displayedSize().toSize();
    pictureArea_->setFixedSize(area);
    surface_->setGeometry(0, 0, area.width(), area.height());
    frame_->setGeometry(0, 0, area.width(), area.height());
    loading_->move((area.width() - loading_->width()) / 2, (area.height() - loading_->height()) / 2);
    // A playback alone is not enough: until the display size is known too, the progress bar stands
    // in for picture and crop frame. Note that this tests `displaySize`, while the area above is
    // sized by `displayedSize`.
    const bool ready = model_->playback() != nullptr && !model_->displaySize().isEmpty();
    surface_->setVisible(ready);
    frame_->setVisible(ready);
    loading_->setVisible(!ready);
    frame_->setImageRect(QRectF(0, 0, area.width(), area.height()));
    frame_->setCrop(model_->crop());
    frame_->setLock(model_->normalizedAspect());
    picker_->setRatio(model_->ratio());

    const bool playing = model_->playback() != nullptr && model_->playback()->isPlaying();
    play_->setIcon(Icons::named(playing ? "pause.fill" : "play.fill"));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Lecture"));
    play_->setEnabled(model_->playback() != nullptr);
    // Keeps the trim bar aligned with the picture: for an area 600 wide, the button's 20 and the
    // spacing of 12 leave the bar 568.
    transport_->setFixedWidth(area.width());
    trimBar_->setDuration(model_->duration());
    refreshPlayhead();
    summary_->setText(model_->summary());
    exporting_->setVisible(model_->isExporting());
    cancel_->setEnabled(!model_->isExporting());
    save_->setEnabled(model_->canSave());
}

// Reached by Escape and by closing the window. `QDialog::reject` is not called, so the dialog does
// not hide itself here; the request goes to the model as it does from the cancel button, and the
// owner hears of it through `cancelled`.
void VideoEditor::reject()
{
    // Leaving during an export would orphan its file; "Annuler" is disabled then too.
    if (model_->isExporting())
        return;
    model_->cancel();
}

// Every way of closing a shown dialog hides it, whether after a cancel, an export or a close by
// its owner, so the teardown sits here rather than in each of those paths.
void VideoEditor::hideEvent(QHideEvent* event)
{
    // A minimised window hides its sheet too; only a real close ends the player.
    if (!event->spontaneous())
        model_->teardown();
    QDialog::hideEvent(event);
}

} // namespace corvel
