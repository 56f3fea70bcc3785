/*
 * Builds the segments section and its custom cut dialog, and translates clicks into calls on
 * `ActivitySegmentsModel`. The widgets keep no copy of the list, the error or the expanded flag. A
 * control only calls a model, and the signals that come back lead to `refresh()`, which reads
 * those values again and shows or hides each part. `refreshVisibility()` decides separately
 * whether the section appears at all, from the track and the activity type. Showing the section
 * starts a load, so its contents can change shortly after it appears.
 */
#include "Corvel/Activity/ActivitySegmentsSection.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivitySectionHeader.h"
#include "Corvel/Activity/ActivitySegmentsTable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/RoundedPanel.h"
#include "Corvel/Style/Style.h"

namespace corvel {

using CutKind = SegmentCutItem::Kind;

// Only `customDistance` gets the distance wording; every other kind falls to the elevation gain
// wording, so a third custom kind needs its own branch here. The dialog neither parses nor checks
// the text: whoever handles `accepted` reads it from `field()`.
SegmentCutDialog::SegmentCutDialog(CutKind kind, QWidget* parent) : QDialog(parent)
{
    const bool distance = kind == CutKind::customDistance;
    setObjectName(QStringLiteral("segmentCutDialog"));
    setWindowTitle(distance ? QStringLiteral("Découper par distance") : QStringLiteral("Découper par dénivelé positif"));
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);
    auto* title = new QLabel(windowTitle(), this);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    auto* message = new QLabel(distance ? QStringLiteral("Longueur de chaque segment, en kilomètres.")
                                        : QStringLiteral("Dénivelé positif cumulé par segment, en mètres."),
                               this);
    message->setObjectName(QStringLiteral("segmentCutMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("segmentCutField"));
    field_->setPlaceholderText(distance ? QStringLiteral("Kilomètres") : QStringLiteral("Mètres D+"));
    field_->setAccessibleName(field_->placeholderText());
    field_->setMinimumWidth(260);
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("segmentCutCancel"));
    confirm_ = buttons->addButton(QStringLiteral("Découper"), QDialogButtonBox::AcceptRole);
    confirm_->setObjectName(QStringLiteral("segmentCutConfirm"));
    // Enter in the text field presses the default button, so typing a value and pressing Enter
    // confirms the cut.
    confirm_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

ActivitySegmentsSection::ActivitySegmentsSection(ActivityDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("segmentsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new ActivitySectionHeader(QStringLiteral("scissors"), QStringLiteral("Segments"), std::nullopt, this);
    // The click writes only the flag in the model; the header's own state is set in `refresh()`,
    // from the flag read back.
    connect(header_, &ActivitySectionHeader::toggleRequested, this,
            [this] { model_.setExpanded(DetailSection::segments, !model_.isExpanded(DetailSection::segments)); });
    ActivitySegmentsModel& segments = model_.segments();

    clear_ = new QPushButton(QStringLiteral("Tout supprimer"), header_);
    clear_->setObjectName(QStringLiteral("clearSegmentsButton"));
    clear_->setFont(Style::captionFont());
    Style::setTextColor(*clear_, QColor(255, 59, 48));
    // `segments` names an object reached through the model, not a local one, so capturing it by
    // reference outlives this constructor; the model must in turn outlive the section. The
    // returned task is dropped: a QCoro task starts at once and runs on without being awaited, and
    // failures come back through `errorTextChanged`.
    connect(clear_, &QPushButton::clicked, this, [&segments] { segments.clearAll(); });
    header_->addTrailing(clear_);

    cut_ = new QToolButton(header_);
    cut_->setObjectName(QStringLiteral("cutSegmentsButton"));
    cut_->setText(QStringLiteral("Découper"));
    cut_->setIcon(Icons::named("scissors"));
    cut_->setIconSize(QSize(14, 14));
    cut_->setFont(Style::captionFont());
    cut_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cut_->setPopupMode(QToolButton::InstantPopup);
    cut_->setToolTip(QStringLiteral("Découpe la trace en segments réguliers (remplace les segments existants)"));
    cut_->setAccessibleName(QStringLiteral("Découper"));
    cut_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    menu_ = new QMenu(cut_);
    menu_->setObjectName(QStringLiteral("cutSegmentsMenu"));
    QString section;
    for (const SegmentCutItem& item : ActivitySegmentsModel::cutMenu()) {
        // A heading is added whenever the section name differs from the previous item's, so the
        // items of one section must be adjacent in `cutMenu()`. Distance, distance, gain gives two
        // headings; distance, gain, distance would give three.
        if (item.section != section) {
            section = item.section;
            menu_->addSection(section);
        }
        QAction* action = menu_->addAction(item.label);
        // `item` is captured by copy, so each action keeps its own kind and value. The two custom
        // kinds carry no value and must ask for one first; the others go straight to the model.
        connect(action, &QAction::triggered, this, [this, item, &segments] {
            if (item.kind == CutKind::customDistance || item.kind == CutKind::customGain)
                openCustomCut(item.kind);
            else
                segments.cut(item);
        });
    }
    cut_->setMenu(menu_);
    header_->addTrailing(cut_);
    column->addWidget(header_);

    hint_ = new QLabel(QStringLiteral("Glissez horizontalement sur le profil pour créer un segment, ou utilisez le menu "
                                      "Découper."),
                       this);
    hint_->setObjectName(QStringLiteral("segmentsHint"));
    hint_->setWordWrap(true);
    Style::setTextColor(*hint_, Style::secondaryColor(palette()));
    column->addWidget(hint_);

    panel_ = new RoundedPanel(12, this);
    auto* inside = new QVBoxLayout(panel_);
    inside->setContentsMargins(6, 6, 6, 6);
    table_ = new ActivitySegmentsTable(model_, panel_);
    inside->addWidget(table_);
    column->addWidget(panel_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("segmentsError"));
    error_->setWordWrap(true);
    error_->setFont(Style::captionFont());
    Style::setTextColor(*error_, QColor(255, 59, 48));
    column->addWidget(error_);

    // `segmentRenamed` is left out on purpose of the count: a new name changes neither whether the
    // list is empty nor the error, which is what `refresh()` looks at.
    connect(&segments, &ActivitySegmentsModel::segmentsChanged, this, &ActivitySegmentsSection::refresh);
    connect(&segments, &ActivitySegmentsModel::errorTextChanged, this, &ActivitySegmentsSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivitySegmentsSection::refresh);
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivitySegmentsSection::refreshVisibility);
    connect(&model_, &ActivityDetailModel::derivedChanged, this, &ActivitySegmentsSection::refreshVisibility);
    refreshVisibility();
    refresh();
}

void ActivitySegmentsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Also when the screen comes back from the fullscreen map: the stored list
    // is read again. A window restored by the window system shows the same
    // screen: a name being typed stays.
    if (!event->spontaneous())
        model_.segments().loadSegments();
}

SegmentCutDialog* ActivitySegmentsSection::openCustomCut(CutKind kind)
{
    // The dialog deletes itself once closed, so a caller must not keep the returned pointer beyond
    // that. The text is read inside the `accepted` handler, while the dialog still exists.
    auto* dialog = new SegmentCutDialog(kind, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ActivitySegmentsModel& segments = model_.segments();
    connect(dialog, &QDialog::accepted, this, [dialog, kind, &segments] {
        // A text that is not a positive number does nothing.
        segments.applyCustomCut(kind, dialog->field()->text());
    });
    // `open()` returns at once instead of waiting for an answer, which is why the cut is made in
    // the handler above and not after this line.
    dialog->open();
    dialog->field()->setFocus();
    return dialog;
}

void ActivitySegmentsSection::refreshVisibility()
{
    setVisible(model_.hasTrack() && !ActivityDetailRules::isStationary(model_.activity().activityType));
}

// Three layouts come out of two flags. Expanded with segments shows both buttons and the table;
// expanded with none shows the cut button and the hint; collapsed leaves the header alone, without
// its buttons. The error ignores both flags, so a failed read or write stays visible while the
// section is collapsed.
void ActivitySegmentsSection::refresh()
{
    const bool expanded = model_.isExpanded(DetailSection::segments);
    const bool any = !model_.segments().segments().empty();
    header_->setExpanded(expanded);
    clear_->setVisible(expanded && any);
    cut_->setVisible(expanded);
    hint_->setVisible(expanded && !any);
    panel_->setVisible(expanded && any);
    const QString& error = model_.segments().errorText();
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

} // namespace corvel
