/*
 * Draws a participant's round picture and runs the dialog that edits one participant. Typing a
 * name, choosing a picture or removing it changes the dialog's own copy and then calls refresh(),
 * which updates the avatar and the buttons. Saving passes that copy to the save callback, and
 * cancelling calls neither callback. Pictures are reduced in a coroutine that can end after the
 * dialog is gone, so a shared flag, cleared by the destructor, tells it whether the dialog may
 * still be touched.
 */
#include "Corvel/Raid/RaidParticipantEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Style/CoverImage.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ParticipantAvatar::ParticipantAvatar(int size, QWidget* parent) : QWidget(parent) { setFixedSize(size, size); }

void ParticipantAvatar::setParticipant(const RaidParticipant& participant)
{
    // A copy is kept, so later changes to the caller's participant show only after another call.
    participant_ = participant;
    update();
}

void ParticipantAvatar::paint(QPainter& p, const QRectF& rect, const RaidParticipant& participant,
                              const QPalette& palette)
{
    // Paired with restore() below, so the clip, hints, pen and font set here do not leak into a
    // caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    // The clip rounds the photo, whose scaled rectangle can reach beyond the circle.
    p.setClipPath(circle);
    // Stays null both without picture data and with bytes Qt cannot decode; either way the
    // initials are drawn.
    QImage image;
    if (participant.avatarImageData)
        image = QImage::fromData(participant.avatarImageData->data(), int(participant.avatarImageData->size()));
    if (!image.isNull()) {
        // Scaled to fill: the shorter side fills the circle, the rest is cut.
        const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the circle: a 400 × 200 image in a 72 × 72 rectangle scales to 144 × 72 and
        // starts 36 to the left of it, so 36 is cut from each side.
        p.drawImage(QRectF(rect.center().x() - scaled.width() / 2, rect.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    image);
    } else {
        QColor fill = Style::tintColor(palette);
        fill.setAlphaF(0.25f);
        p.fillPath(circle, fill);
        p.setPen(Style::tintColor(palette));
        // The text follows the height of the rectangle: 72 gives a size of 21.6.
        QFont font = Style::systemFont(rect.height() * 0.4 * 0.75, QFont::DemiBold);
        p.setFont(font);
        p.drawText(rect, Qt::AlignCenter, participantInitials(participant.name));
    }
    p.restore();
}

void ParticipantAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), participant_, palette());
}

RaidParticipantEditor::RaidParticipantEditor(RaidParticipant participant,
                                             std::function<void(RaidParticipant)> onSave,
                                             std::function<void()> onDelete, QWidget* parent)
    : QDialog(parent), participant_(std::move(participant)), onSave_(std::move(onSave)),
      onDelete_(std::move(onDelete)), panel_(std::make_shared<FileDialogOpenPanel>(this))
{
    setObjectName(QStringLiteral("participantEditor"));
    setWindowModality(Qt::WindowModal);
    // The member is tested, not the parameter of the same purpose, which the initialiser list has
    // already moved from.
    const QString title = onDelete_ ? QStringLiteral("Modifier le participant") : QStringLiteral("Nouveau participant");
    setWindowTitle(title);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("participantEditorTitle"));
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    avatar_ = new ParticipantAvatar(72, this);
    row->addWidget(avatar_);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(8);
    pick_ = new QPushButton(this);
    pick_->setObjectName(QStringLiteral("participantPickPhoto"));
    connect(pick_, &QPushButton::clicked, this, [this] {
        // The panel is looked up at each click, so one set after construction is used. An empty
        // answer leaves the picture as it was.
        const auto files = panel_->chooseFiles(
            QStringLiteral("Photo du participant"),
            {QStringLiteral("Images (*.jpg *.jpeg *.png *.heic *.webp *.tif *.tiff *.bmp *.gif)")});
        if (!files.empty())
            usePicture(QString::fromStdString(files.front().string()));
    });
    removePicture_ = new QPushButton(QStringLiteral("Retirer la photo"), this);
    removePicture_->setObjectName(QStringLiteral("participantRemovePhoto"));
    removePicture_->setFlat(true);
    Style::setTextColor(*removePicture_, QColor(0xD7, 0x26, 0x1E));
    connect(removePicture_, &QPushButton::clicked, this, [this] {
        participant_.avatarImageData.reset();
        refresh();
    });
    pictureColumn->addWidget(pick_, 0, Qt::AlignLeft);
    pictureColumn->addWidget(removePicture_, 0, Qt::AlignLeft);
    row->addLayout(pictureColumn);
    row->addStretch();
    column->addLayout(row);

    name_ = new QLineEdit(QString::fromStdString(participant_.name), this);
    name_->setObjectName(QStringLiteral("participantName"));
    name_->setPlaceholderText(QStringLiteral("Nom"));
    name_->setAccessibleName(QStringLiteral("Nom"));
    // textEdited fires for the user's typing but not for setText(), so a name set by code does not
    // reach the copy through this handler.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        participant_.name = text.toStdString();
        refresh();
    });
    column->addWidget(name_);
    // Typing goes into the name: a space on the photo button would open a file panel.
    name_->setFocus(Qt::OtherFocusReason);
    // Push buttons in a dialog are auto-default: with the focus on one of these two, Enter would
    // press it instead of the save button.
    pick_->setAutoDefault(false);
    removePicture_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    // For a new participant delete_ stays null, which callers of deleteButton() must expect.
    if (onDelete_) {
        delete_ = new QPushButton(QStringLiteral("Supprimer"), this);
        delete_->setObjectName(QStringLiteral("participantDelete"));
        Style::setTextColor(*delete_, QColor(0xD7, 0x26, 0x1E));
        // The callback runs before the dialog closes. Deleting ends in accept() just as saving
        // does, so the dialog's result does not tell the two apart.
        connect(delete_, &QPushButton::clicked, this, [this] {
            onDelete_();
            accept();
        });
        buttons->addWidget(delete_);
    }
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("participantCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    save_ = new QPushButton(QStringLiteral("Enregistrer"), this);
    save_->setObjectName(QStringLiteral("participantSave"));
    // Enter in the name field presses this button, and does nothing while refresh() has it
    // disabled.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] {
        // The name is handed over as typed, spaces included.
        onSave_(participant_);
        accept();
    });
    buttons->addWidget(save_);
    column->addLayout(buttons);
    // Must come after all the widgets are made, as it uses the avatar, both picture buttons and
    // the save button.
    refresh();
}

// The coroutine in usePicture() holds its own share of the flag, so the flag can still be read
// once the dialog is destroyed.
RaidParticipantEditor::~RaidParticipantEditor() { *alive_ = false; }

void RaidParticipantEditor::usePicture(const QString& path)
{
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](RaidParticipantEditor* self, std::shared_ptr<bool> alive, QString file) -> QCoro::Task<> {
        const QByteArray jpeg = co_await downscaledJPEGDataFromFile(file, CoverSide::avatar);
        // The flag is tested before self is touched. An empty result leaves the current picture in
        // place.
        if (!*alive || jpeg.isEmpty())
            co_return;
        self->participant_.avatarImageData = std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
        self->refresh();
    }(this, alive_, path);
}

void RaidParticipantEditor::refresh()
{
    avatar_->setParticipant(participant_);
    const bool hasPicture = participant_.avatarImageData.has_value();
    pick_->setText(hasPicture ? QStringLiteral("Changer la photo…") : QStringLiteral("Choisir une photo…"));
    removePicture_->setVisible(hasPicture);
    // Blank after trimming spaces and tabs (not line breaks) cannot be saved.
    const QString name = QString::fromStdString(participant_.name);
    // Narrows the range from both ends: " Léa " ends with start 1 and end 4 and can be saved,
    // while two spaces end with both at 2 and cannot. An empty name never enters the loops.
    qsizetype start = 0, end = name.size();
    while (start < end && (name[start] == u' ' || name[start] == u'\t'))
        ++start;
    while (end > start && (name[end - 1] == u' ' || name[end - 1] == u'\t'))
        --end;
    save_->setEnabled(end > start);
}

} // namespace corvel
