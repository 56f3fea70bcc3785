/*
 * Lays out the two faces of an update: a dialog that offers a newer build, and a screen that
 * replaces normal use when the build is too old. The dialog knows nothing of the gate; it is given
 * the notes, the build number and a callback for its main button. The screen holds a reference to
 * the gate, which must outlive it, asks for a new feed read when shown and takes the download
 * address at the moment of the click.
 */
#include "Corvel/Shell/UpdateScreens.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Corvel/Shell/AppInfo.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

/// Points to pixels for a symbol drawn "in the system font of size N".
int symbolPixels(double points) { return static_cast<int>(points * 96.0 / 72.0 * 0.85); }

QLabel* symbolLabel(const char* name, double points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // 30 points give 30 × 96 / 72 = 40, times 0.85 = 34 pixels; 52 points give 58.9, cut to 58.
    const int size = symbolPixels(points);
    label->setPixmap(Icons::named(name, Style::tintColor()).pixmap(QSize(size, size), label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

/// The notes' background: a rounded rectangle in a faint fill.
class NotesFrame final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // QFrame's own painting is not called, so the rounded fill is all that is drawn and no frame
    // line appears.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Mid);
        // The product is an opacity of 0.18. The colour comes from the palette, so it follows the
        // theme.
        fill.setAlphaF(0.4f * 0.45f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

/// Opens https addresses only; nothing is reported when nothing opens it.
void openDownloadPage(const QUrl& url)
{
    if (url.isValid() && url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

} // namespace

UpdateAvailableView::UpdateAvailableView(const QString& notes, std::int64_t latestBuild,
                                         std::function<void()> onUpdate, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("updateAvailableView"));
    setWindowTitle(QStringLiteral("Nouvelle version disponible"));
    setWindowModality(Qt::WindowModal);
    // The notes' height below is computed from this width and the 24-point side margins; change
    // them together.
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->addWidget(symbolLabel("sparkles", 30, this), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Nouvelle version disponible"), this);
    title->setFont(Style::systemFont(15, QFont::Bold));
    auto* build = new QLabel(QStringLiteral("Build ") + QString::number(latestBuild), this);
    build->setObjectName(QStringLiteral("latestBuildLabel"));
    build->setFont(Style::captionFont());
    Style::setTextColor(*build, Style::secondaryColor());
    lines->addWidget(title);
    lines->addWidget(build);
    header->addLayout(lines, 1);
    layout->addLayout(header);

    // Without notes the area is not created at all, and the buttons follow the header directly.
    if (!notes.isEmpty()) {
        auto* frame = new NotesFrame(this);
        frame->setObjectName(QStringLiteral("notesArea"));
        auto* frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(12, 12, 12, 12);
        auto* scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        auto* text = new QLabel(notes);
        text->setObjectName(QStringLiteral("notesText"));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setAutoFillBackground(false);
        // The label was made without a parent; the scroll area takes ownership of it here.
        scroll->setWidget(text);
        frameLayout->addWidget(scroll);
        // The area grows with the notes up to 180 points, then scrolls.
        const int available = 460 - 2 * 24 - 2 * 12 - scroll->verticalScrollBar()->sizeHint().width();
        // The width is 460 less 48 of margins and 24 of padding, so 388, less the scroll bar.
        // Leaving room for the bar measures the text at its narrowest, so the height still fits if
        // the bar shows. The 24 added back is the padding above and below.
        const int wanted = text->heightForWidth(available) + 2 * 12;
        // Text 100 high wants 124 and gets it; text 200 high wants 224, is held to 180 and
        // scrolls; text 10 high wants 34 and is raised to 40.
        frame->setFixedHeight(std::min(180, std::max(wanted, 40)));
        layout->addWidget(frame);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    laterButton_ = new QPushButton(QStringLiteral("Plus tard"), this);
    laterButton_->setObjectName(QStringLiteral("laterButton"));
    // Keeps Enter on the update button even when this one has the focus.
    laterButton_->setAutoDefault(false);
    updateButton_ = new QPushButton(QStringLiteral("Mettre à jour"), this);
    updateButton_->setObjectName(QStringLiteral("updateButton"));
    updateButton_->setDefault(true);
    updateButton_->setAutoDefault(true);
    buttons->addWidget(laterButton_);
    buttons->addWidget(updateButton_);
    layout->addLayout(buttons);

    connect(laterButton_, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog is accepted before the callback runs, so whatever it opens does not appear behind
    // a modal window. An empty callback just closes the dialog.
    connect(updateButton_, &QPushButton::clicked, this, [this, onUpdate = std::move(onUpdate)] {
        accept();
        if (onUpdate)
            onUpdate();
    });
    updateButton_->setFocus();
}

UpdateRequiredView::UpdateRequiredView(UpdateGate& gate, QWidget* parent) : QWidget(parent), gate_(gate)
{
    setObjectName(QStringLiteral("updateRequiredView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch(1);

    auto* column = new QWidget(this);
    // 420 is the minimum width set on the whole view below, and 80 its two side margins, so the
    // column fits at the smallest size.
    column->setMinimumWidth(420 - 80);
    column->setMaximumWidth(520);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(symbolLabel("arrow.down.circle.fill", 52, column), 0, Qt::AlignHCenter);

    auto* title = new QLabel(QStringLiteral("Mise à jour requise"), column);
    title->setObjectName(QStringLiteral("updateRequiredTitle"));
    title->setFont(Style::systemFont(20, QFont::Bold));
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    // Also kept as a member because resizeEvent must adjust its height later.
    auto* message = message_ = new QLabel(QStringLiteral("Cette version de Corvel est trop ancienne pour continuer.\n"
                                              "Merci d'installer la dernière version pour poursuivre."),
                               column);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    Style::setTextColor(*message, Style::secondaryColor());
    layout->addWidget(message);

    downloadButton_ = new QPushButton(QStringLiteral("Télécharger la dernière version"), column);
    downloadButton_->setObjectName(QStringLiteral("downloadButton"));
    QFont large = downloadButton_->font();
    large.setPointSizeF(large.pointSizeF() + 2);
    downloadButton_->setFont(large);
    // The size hint is read after the larger font is set, so the extra 8 comes on top of the new
    // text height.
    downloadButton_->setMinimumHeight(downloadButton_->sizeHint().height() + 8);
    layout->addWidget(downloadButton_, 0, Qt::AlignHCenter);

    auto* build = new QLabel(QStringLiteral("Build ") + QString::fromStdString(AppInfo::buildString()), column);
    build->setObjectName(QStringLiteral("buildLabel"));
    build->setFont(Style::captionFont());
    Style::setTextColor(*build, Style::tertiaryColor());
    build->setAlignment(Qt::AlignHCenter);
    layout->addWidget(build);

    // Between stretches rather than aligned, so that the wrapped message keeps its full height.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // The column gets ten of twelve shares up to its 520 limit: in a view 700 wide the row has
    // 620, which gives it about 516.
    row->addWidget(column, 10);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setMinimumSize(420, 320);

    // The address is read at the click, so one that arrived from the feed while the screen was
    // open is used.
    connect(downloadButton_, &QPushButton::clicked, this, [this] { openDownloadPage(gate_.downloadURL()); });
}

void UpdateRequiredView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A wrapped label keeps its natural height only when told it once its width is known.
    const int wanted = message_->heightForWidth(message_->width());
    // The new minimum can cause another layout pass and resize. The comparison ends that cycle
    // once the height is right, and the first test skips a label that reports no height for its
    // width.
    if (wanted > 0 && message_->minimumHeight() != wanted) {
        message_->setMinimumHeight(wanted);
        // Queued so that the layout runs again after this resize has finished, not inside it. With
        // this as context, the call is dropped if the view goes first.
        QMetaObject::invokeMethod(this, [this] { layout()->activate(); }, Qt::QueuedConnection);
    }
}

void UpdateRequiredView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show asks again, so a feed with a lower minimum can clear the block. Passing the view
    // as requester discards the answer if the view is destroyed meanwhile.
    gate_.check(this);
}

} // namespace corvel
