/*
 * Draws a video layout as a small picture and runs the dialog that edits the layout of one stage.
 * The dialog holds no layout of its own: the toggle, the canvas and the buttons call
 * RaidStageLayouts, whose editingChanged signal comes back through refresh() and sets the
 * controls. Trace points take a separate path, previewChanged, because they are loaded after the
 * sheet's state is set. Saving or cancelling ends the edit in RaidStageLayouts by clearing its
 * stage id, and from then on refresh() leaves the controls alone.
 */
#include "Corvel/Raid/RaidStageLayoutSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Film/VideoLayoutEditor.h"
#include "Corvel/Raid/RaidStageLayouts.h"
#include "Corvel/Style/Style.h"

namespace corvel {

// Tries the full width first and falls back to the full height when that is too tall, then centres
// the result. With a space of 80 by 60 and an aspect of 1, the width gives a height of 80, which
// exceeds 60, so the frame becomes 60 by 60 and starts 10 from the left. An empty space or an
// aspect of zero or less gives an empty rectangle, which the painting code takes as nothing to
// draw.
QRectF layoutThumbnailFrame(const QRectF& space, double aspect)
{
    if (space.isEmpty() || aspect <= 0)
        return {};
    double w = space.width();
    double h = w / aspect;
    if (h > space.height()) {
        h = space.height();
        w = h * aspect;
    }
    return {space.center().x() - w / 2, space.center().y() - h / 2, w, h};
}

void paintLayoutThumbnail(QPainter& p, const QRectF& space, const VideoLayout& layout, double aspect)
{
    const QRectF frame = layoutThumbnailFrame(space, aspect);
    if (frame.isEmpty())
        return;
    // The clip, pen, brush and render hint set below must not leak into the caller's later
    // painting, so they are undone by the restore at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(frame, 4, 4);
    p.setClipPath(clip);
    p.fillRect(frame, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    // Zone coordinates are fractions of the frame, not pixels: in a frame 80 wide, x = 0.25 and w
    // = 0.5 give a box that starts 20 from the frame's left edge and is 40 wide. The fill is
    // mostly transparent so that overlapping zones stay readable.
    const auto zone = [&](const LayoutZone& z, VideoLayoutEditor::Zone kind) {
        const QRectF box(frame.left() + z.x * frame.width(), frame.top() + z.y * frame.height(),
                         std::max(1.0, z.w * frame.width()), std::max(1.0, z.h * frame.height()));
        const QColor colour = VideoLayoutEditor::colour(kind);
        QColor fill = colour;
        fill.setAlphaF(0.18f);
        QPainterPath path;
        // Outlined inside its border.
        path.addRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 2, 2);
        p.fillPath(path, fill);
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    // The order is the stacking order: the media zone is drawn last and lies over the others. The
    // profile is optional and is skipped when the layout has none.
    zone(layout.trace, VideoLayoutEditor::Zone::trace);
    if (layout.profile)
        zone(*layout.profile, VideoLayoutEditor::Zone::profile);
    zone(layout.media, VideoLayoutEditor::Zone::media);
    p.restore();
}

RaidStageLayoutSheet::RaidStageLayoutSheet(RaidStageLayouts& layouts, QWidget* parent)
    : QDialog(parent), layouts_(layouts)
{
    setObjectName(QStringLiteral("raidStageLayoutSheet"));
    setWindowTitle(QStringLiteral("Disposition de l'étape"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("Disposition de l'étape"), this);
    title->setFont(Style::systemFont(QFont().pointSizeF() + 1, QFont::DemiBold));
    column->addWidget(title);
    bar_ = new FilmTemplateBar(layouts_, this);
    column->addWidget(bar_);
    profile_ = new QCheckBox(QStringLiteral("Afficher le profil altimétrique"), this);
    profile_->setObjectName(QStringLiteral("raidLayoutProfile"));
    // As wide as its text: the click area is the box and its text only.
    column->addWidget(profile_, 0, Qt::AlignLeft);
    help_ = new QLabel(this);
    help_->setObjectName(QStringLiteral("raidLayoutHelp"));
    help_->setWordWrap(true);
    help_->setFont(Style::captionFont());
    Style::setTextColor(*help_, Style::secondaryColor(palette()));
    column->addWidget(help_);
    editor_ = new VideoLayoutEditor(this);
    editor_->setObjectName(QStringLiteral("raidLayoutEditor"));
    column->addWidget(editor_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    reset_ = new QPushButton(QStringLiteral("Réinitialiser"), this);
    reset_->setObjectName(QStringLiteral("raidLayoutReset"));
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("raidLayoutCancel"));
    save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    save_->setObjectName(QStringLiteral("raidLayoutSave"));
    save_->setDefault(true);
    buttons->addWidget(reset_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // Connected to clicked rather than toggled: clicked comes from the user, so the setChecked
    // call in refresh() does not come back here as an edit.
    connect(profile_, &QCheckBox::clicked, this, [this](bool on) { layouts_.setProfile(on); });
    connect(editor_, &VideoLayoutEditor::layoutEdited, this,
            [this](const VideoLayout& layout) { layouts_.setEditingLayout(layout); });
    connect(reset_, &QPushButton::clicked, this, [this] { layouts_.resetEditingLayout(); });
    // Cancelling does not close the dialog directly. If the dialog is rejected afterwards, the
    // second cancel finds no stage being edited and does nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] { layouts_.cancelLayoutEditing(); });
    connect(save_, &QPushButton::clicked, this, [this] { layouts_.saveStageLayout(); });
    // Escape or the window's close: the edits go, nothing is stored.
    connect(this, &QDialog::rejected, this, [this] { layouts_.cancelLayoutEditing(); });
    connect(&layouts_, &RaidStageLayouts::editingChanged, this, &RaidStageLayoutSheet::refresh);
    connect(&layouts_, &RaidStageLayouts::previewChanged, this,
            [this] { editor_->setTracePoints(layouts_.editingTracePoints()); });
    // The points may have arrived before this sheet was connected, so the current ones are taken
    // once here; later ones come by signal.
    editor_->setTracePoints(layouts_.editingTracePoints());
    refresh();
}

void RaidStageLayoutSheet::refresh()
{
    // Closed: the screen takes the sheet away.
    if (!layouts_.editingStageId())
        return;
    bar_->refresh();
    profile_->setChecked(layouts_.hasProfile());
    help_->setText(layouts_.helpText());
    editor_->setAspect(layouts_.aspect());
    editor_->setLayout(layouts_.editingLayout());
}

} // namespace corvel
