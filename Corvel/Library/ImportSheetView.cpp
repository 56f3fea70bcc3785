/*
 * Builds the import dialog once and refreshes all of it from the review model. User input goes one
 * way, from a widget to a setter or command of the model; the model's signals come back the other
 * way and each of them runs `showProposal`, which rewrites every variable widget. That loop ends
 * because the setters notify only on a real change and the title field is written only when it
 * differs. The constructor makes all the widgets before it connects the model, since a refresh
 * touches nearly all of them.
 */
#include "Corvel/Library/ImportSheetView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Library/LibraryIcons.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Formatters.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/TitleField.h"
#include "CorvelMapKit/View/SystemColors.h"
#include "CorvelCore/Import/ImportProposal.h"

namespace corvel {

namespace {

// The length is passed along because a string view need not end in a zero.
QString importText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Two points under the widget's own font, but never below 6: a font of 7 gives 6, not 5.
QFont captionFont(const QWidget* w)
{
    QFont font = w->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    return font;
}

// Only the text role of this widget's palette is replaced, with the placeholder colour as it is at
// the time of the call.
void makeSecondary(QWidget* w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    w->setPalette(p);
}

/// One figure of the proposal: value above its label, on a tinted card.
QLabel* addCard(QGridLayout* grid, int column, const QString& label, const QColor& tint, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("importCard"));
    // A plain frame does not paint its Window colour by itself; without this the tint set below
    // would not show.
    card->setAutoFillBackground(true);
    QPalette p = card->palette();
    QColor fill = tint;
    // At 12 % the tint stays a pale ground under text of the normal colour.
    fill.setAlphaF(0.12f);
    p.setColor(QPalette::Window, fill);
    card->setPalette(p);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    auto* value = new QLabel(card);
    QFont valueFont = value->font();
    valueFont.setBold(true);
    value->setFont(valueFont);
    value->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel(label, card);
    name->setFont(captionFont(name));
    makeSecondary(name);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(value);
    layout->addWidget(name);
    grid->addWidget(card, 0, column);
    // Only the value label is returned, as it is the one part that changes with the proposal. The
    // card and its labels belong to their Qt parents.
    return value;
}

/// A warning on an orange ground: its symbol and title, then its text. The
/// frame is named `name`, its symbol and title `name` + "Symbol" and "Title".
QFrame* warningFrame(const QString& name, const QString& title, const QString& body, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setAutoFillBackground(true);
    QPalette warning = frame->palette();
    // An alpha of 31 out of 255 is about 12 %, the same strength as the cards' tint.
    warning.setColor(QPalette::Window, QColor(255, 149, 0, 31));
    frame->setPalette(warning);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(2);
    // The orange warning symbol, apart from its text.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* symbol = new QLabel(frame);
    symbol->setObjectName(name + QStringLiteral("Symbol"));
    symbol->setPixmap(Icons::named("exclamationmark.triangle", SystemColors::orange()).pixmap(16, 16));
    row->addWidget(symbol);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName(name + QStringLiteral("Title"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    // The stretch gives the heading the spare width and keeps the symbol at the left edge.
    row->addWidget(heading, 1);
    auto* text = new QLabel(body, frame);
    // For `importDuplicate` the three labels are thus `importDuplicateSymbol`,
    // `importDuplicateTitle` and `importDuplicateText`.
    text->setObjectName(name + QStringLiteral("Text"));
    text->setWordWrap(true);
    text->setFont(captionFont(text));
    makeSecondary(text);
    layout->addLayout(row);
    layout->addWidget(text);
    return frame;
}

} // namespace

ImportSheetView::ImportSheetView(AppServices& services, QWidget* parent) : QDialog(parent), model_(services)
{
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(QStringLiteral("Importer une activité"));
    // Blocks the parent window while the sheet is open, not the application's other windows.
    setWindowModality(Qt::WindowModal);
    // Room for the header, the footer and some of the form on a laptop at scale 2 (683 × 384).
    setMinimumSize(560, 300);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The order of adding matters: the empty notice becomes page 0 and the form page 1, and
    // `showProposal` switches by these numbers.
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);

    auto* empty = new ContentUnavailableView("tray", QStringLiteral("Aucun fichier en attente"), QString(), pages_);
    empty->setObjectName(QStringLiteral("importEmpty"));
    empty->titleLabel().setObjectName(QStringLiteral("importEmptyTitle"));
    pages_->addWidget(empty);

    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pages_->addWidget(page);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    header->setSpacing(12);
    headerIcon_ = new QLabel(page);
    headerIcon_->setFixedSize(36, 36);
    headerIcon_->setAlignment(Qt::AlignCenter);
    header->addWidget(headerIcon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new QLabel(QStringLiteral("Importer une activité"), page);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    titles->addWidget(heading);
    fileName_ = new QLabel(page);
    fileName_->setObjectName(QStringLiteral("importFileName"));
    fileName_->setFont(captionFont(fileName_));
    makeSecondary(fileName_);
    titles->addWidget(fileName_);
    header->addLayout(titles);
    header->addStretch(1);
    pendingCount_ = new QLabel(page);
    pendingCount_->setObjectName(QStringLiteral("importPendingCount"));
    pendingCount_->setFont(captionFont(pendingCount_));
    header->addWidget(pendingCount_);
    column->addLayout(header);

    auto* divider = new QFrame(page);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(page);
    // Lets the body take the width of the viewport, so the fields stretch with the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: the keyboard goes from field to field, and it scrolls to each.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 20, 20, 20);
    bodyLayout->setSpacing(20);
    scroll->setWidget(body);
    // The scroll area alone takes the spare height, so the header and the footer stay in view when
    // the dialog is small.
    column->addWidget(scroll, 1);

    // The form.
    auto* form = new QVBoxLayout;
    form->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    title_ = new QLineEdit(body);
    holdToTitleLimit(*title_);
    title_->setObjectName(QStringLiteral("importTitle"));
    title_->setAccessibleName(QStringLiteral("Titre de l'activité"));
    title_->setPlaceholderText(QStringLiteral("Titre de l'activité"));
    titleRow->addWidget(title_, 1);
    naming_ = new QToolButton(body);
    naming_->setObjectName(QStringLiteral("importNaming"));
    naming_->setAccessibleName(QStringLiteral("Nommer d'après le parcours"));
    naming_->setToolTip(QStringLiteral("Nommer d'après le parcours (départ → passage → arrivée)"));
    naming_->setIcon(libraryIcon("mappin.and.ellipse"));
    // Without an icon the button would be blank, so it shows a character instead.
    if (naming_->icon().isNull())
        naming_->setText(QStringLiteral("⌖"));
    // Nobody waits for the naming: the model publishes it.
    connect(naming_, &QToolButton::clicked, this, [this] { model_.nameFromRoute(); });
    titleRow->addWidget(naming_);
    // While the route is named, a small busy indicator stands beside its button.
    namingProgress_ = new QProgressBar(body);
    namingProgress_->setObjectName(QStringLiteral("importNamingProgress"));
    namingProgress_->setAccessibleName(QStringLiteral("Nommage en cours"));
    // A range from 0 to 0 turns the bar into an indicator that moves without a percentage.
    namingProgress_->setRange(0, 0);
    namingProgress_->setTextVisible(false);
    namingProgress_->setFixedSize(28, 8);
    namingProgress_->hide();
    titleRow->addWidget(namingProgress_, 0, Qt::AlignVCenter);
    form->addLayout(titleRow);

    auto* typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    auto* typeLabel = new QLabel(QStringLiteral("Type"), body);
    makeSecondary(typeLabel);
    typeRow->addWidget(typeLabel);
    type_ = new QComboBox(body);
    type_->setObjectName(QStringLiteral("importType"));
    type_->setAccessibleName(QStringLiteral("Type"));
    // A screen reader names a box by its label, not by the value it holds.
    typeLabel->setBuddy(type_);
    // Entries follow `allCases`, and the handler below turns an index back into a type through the
    // same list. `showProposal` selects the entry by the enumerator's number, so the list must run
    // in numeric order from 0.
    for (ActivityType t : allCases<ActivityType>())
        type_->addItem(libraryIcon(symbolName(t)), importText(displayName(t)), static_cast<int>(t));
    // `activated` fires only for a pick by the user. With `currentIndexChanged`, the refresh in
    // `showProposal` would pass a suggested type off as the user's choice, and `confirmAll` would
    // then apply it to other proposals.
    connect(type_, &QComboBox::activated, this,
            [this](int index) { model_.setEditedType(allCases<ActivityType>()[static_cast<std::size_t>(index)]); });
    typeRow->addWidget(type_);
    detected_ = new QPushButton(body);
    detected_->setObjectName(QStringLiteral("importDetected"));
    detected_->setFlat(true);
    detected_->setFont(captionFont(detected_));
    detected_->setIcon(libraryIcon("wand.and.stars"));
    detected_->setToolTip(QStringLiteral("Utiliser le type détecté automatiquement"));
    // Goes through `setEditedType`, so returning to the detected type counts as a choice too. The
    // proposal is looked up at the click, because the one on show changes during the dialog's
    // life.
    connect(detected_, &QPushButton::clicked, this, [this] {
        if (const ImportProposal* p = model_.shown(); p && p->suggestedActivityType)
            model_.setEditedType(*p->suggestedActivityType);
    });
    typeRow->addWidget(detected_);
    typeRow->addStretch(1);
    form->addLayout(typeRow);

    auto* categoryRow = new QHBoxLayout;
    categoryRow->setSpacing(8);
    auto* categoryLabel = new QLabel(QStringLiteral("Catégorie"), body);
    makeSecondary(categoryLabel);
    categoryRow->addWidget(categoryLabel);
    category_ = new QButtonGroup(this);
    category_->setExclusive(true);
    // The ids carry the meaning: 0 is the real activity, 1 the course. The click handler and
    // `showProposal` both rely on it.
    int id = 0;
    for (const QString& name : {QStringLiteral("Activité réelle"), QStringLiteral("Parcours")}) {
        auto* segment = new QToolButton(body);
        segment->setObjectName(id == 0 ? QStringLiteral("importCategoryActivity") : QStringLiteral("importCategoryCourse"));
        segment->setText(name);
        segment->setCheckable(true);
        category_->addButton(segment, id++);
        categoryRow->addWidget(segment);
    }
    // `idClicked` comes only from a click, so the `setChecked` in `showProposal` does not return
    // here.
    connect(category_, &QButtonGroup::idClicked, this, [this](int chosen) { model_.setEditedIsCourse(chosen == 1); });
    untimed_ = new QLabel(QStringLiteral("Tracé sans horodatage"), body);
    untimed_->setObjectName(QStringLiteral("importUntimed"));
    untimed_->setFont(captionFont(untimed_));
    makeSecondary(untimed_);
    categoryRow->addWidget(untimed_);
    categoryRow->addStretch(1);
    form->addLayout(categoryRow);
    bodyLayout->addLayout(form);

    // The figures.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    // The cards start without a value; `showProposal` fills the four labels kept here.
    dateValue_ = addCard(grid, 0, QStringLiteral("Date"), QColor(0x1E, 0x6F, 0xD9), body);
    distanceValue_ = addCard(grid, 1, QStringLiteral("Distance"), QColor(0x1E, 0x6F, 0xD9), body);
    gainValue_ = addCard(grid, 2, QStringLiteral("Dénivelé +"), QColor(0x2E, 0x9E, 0x44), body);
    durationValue_ = addCard(grid, 3, QStringLiteral("Durée"), QColor(0x8E, 0x44, 0xAD), body);
    dateValue_->setObjectName(QStringLiteral("importDate"));
    distanceValue_->setObjectName(QStringLiteral("importDistance"));
    gainValue_->setObjectName(QStringLiteral("importGain"));
    durationValue_->setObjectName(QStringLiteral("importDuration"));
    bodyLayout->addLayout(grid);

    // The duplicate warning.
    duplicate_ = warningFrame(QStringLiteral("importDuplicate"), QStringLiteral("Doublon probable"),
                              QStringLiteral("Une activité similaire est déjà présente dans votre bibliothèque."), body);
    bodyLayout->addWidget(duplicate_);
    // A file whose end was cut (a watch whose battery died): what it holds is
    // what was recorded before.
    endCut_ = warningFrame(QStringLiteral("importEndCut"), QStringLiteral("Fin du fichier coupée"),
                           QStringLiteral("La fin du fichier manque ou ne peut pas être lue : seul ce qui a été "
                                          "enregistré avant est importé."),
                           body);
    bodyLayout->addWidget(endCut_);
    // Takes the height left over, so the form, the cards and the warnings stay together at the
    // top.
    bodyLayout->addStretch(1);

    auto* divider2 = new QFrame(page);
    divider2->setFrameShape(QFrame::HLine);
    column->addWidget(divider2);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    footer->setSpacing(8);
    ignore_ = new QPushButton(QStringLiteral("Ignorer"), page);
    ignore_->setObjectName(QStringLiteral("importIgnore"));
    // A destructive action: its text in the system red.
    ignore_->setProperty("destructive", true);
    QPalette destructive = ignore_->palette();
    destructive.setColor(QPalette::ButtonText, SystemColors::red());
    ignore_->setPalette(destructive);
    connect(ignore_, &QPushButton::clicked, this, [this] { model_.ignore(); });
    footer->addWidget(ignore_);
    cancelAll_ = new QPushButton(QStringLiteral("Tout annuler"), page);
    cancelAll_->setObjectName(QStringLiteral("importCancelAll"));
    connect(cancelAll_, &QPushButton::clicked, this, [this] { model_.dismissAll(); });
    footer->addWidget(cancelAll_);
    // Separates the buttons that discard, on the left, from those that import, on the right.
    footer->addStretch(1);
    importAll_ = new QPushButton(page);
    importAll_->setObjectName(QStringLiteral("importAll"));
    // Nobody waits: the hub publishes the outcome.
    connect(importAll_, &QPushButton::clicked, this, [this] { model_.confirmAll(); });
    footer->addWidget(importAll_);
    import_ = new QPushButton(QStringLiteral("Importer"), page);
    import_->setObjectName(QStringLiteral("importOne"));
    // Makes Return press this button, also from the title field.
    import_->setDefault(true);
    import_->setAutoDefault(true);
    connect(import_, &QPushButton::clicked, this, [this] { model_.confirm(); });
    footer->addWidget(import_);
    column->addLayout(footer);

    // `textChanged` also fires when `showProposal` sets the text, but the model then already holds
    // that title and the setter stays silent.
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.setEditedTitle(t); });
    // All six signals take no arguments and so share one pointer type, which lets a single loop
    // connect them. One change of proposal can run the refresh several times; it only copies
    // state, so repeating it does no harm.
    for (auto signal : {&ImportReviewModel::proposalChanged, &ImportReviewModel::editedTitleChanged,
                        &ImportReviewModel::editedTypeChanged, &ImportReviewModel::editedIsCourseChanged,
                        &ImportReviewModel::isNamingChanged, &ImportReviewModel::canConfirmChanged})
        connect(&model_, signal, this, &ImportSheetView::showProposal);
    // The model loaded its first proposal in its own constructor, before these connections
    // existed, so the first display has to be asked for.
    showProposal();
}

// Escape and the window's close button end up here as well. Closing the sheet therefore discards
// the whole pending list, as "Tout annuler" does, and does not keep it for later.
void ImportSheetView::reject()
{
    model_.dismissAll();
    QDialog::reject();
}

// Copies the model's whole state into the widgets, whichever signal called it. It keeps nothing
// itself, so it can run at any time once the widgets exist.
void ImportSheetView::showProposal()
{
    const ImportProposal* p = model_.shown();
    pages_->setCurrentIndex(p ? 1 : 0);
    // With nothing pending the form page is hidden, so its old contents may stay.
    if (!p)
        return;
    const ActivityType editedType = model_.editedType();
    // The header keeps to the detected type: choosing another one in the box does not change it.
    // The edited type stands in only when nothing was detected.
    const ActivityType headerType = p->suggestedActivityType.value_or(editedType);
    const QIcon icon = libraryIcon(symbolName(headerType));
    // A label holds either text or a picture, so each branch also clears what the other one set
    // for an earlier proposal.
    if (icon.isNull())
        headerIcon_->setText(importText(displayName(headerType)).left(1));
    else
        headerIcon_->setPixmap(icon.pixmap(22, 22));
    headerIcon_->setToolTip(importText(displayName(headerType)));
    fileName_->setText(QString::fromStdString(p->sourceURL.filename().string()));
    // This runs at every keystroke, and setting the text moves the cursor to the end. Without the
    // comparison, typing in the middle of the title would throw the cursor out of place.
    if (title_->text() != model_.editedTitle())
        title_->setText(model_.editedTitle());
    const auto count = model_.pendingCount();
    pendingCount_->setText(QString::number(count) + QStringLiteral(" en attente"));

    type_->setCurrentIndex(static_cast<int>(editedType));
    // The button offers a way back to the detected type, so it shows only when there is one and
    // the edited type is another.
    const bool differs = p->suggestedActivityType && rawValue(*p->suggestedActivityType) != rawValue(editedType);
    detected_->setVisible(differs);
    if (p->suggestedActivityType)
        detected_->setText(QStringLiteral("Détecté : ") + importText(displayName(*p->suggestedActivityType)));
    category_->button(model_.editedIsCourse() ? 1 : 0)->setChecked(true);
    // Follows the suggestion and not the edited category, so the note stays when the user switches
    // category.
    untimed_->setVisible(p->suggestedIsCourse);

    dateValue_->setText(Formatters::reviewDate(p->parsed.startDate));
    distanceValue_->setText(Formatters::reviewDistance(p->stats.distance));
    gainValue_->setText(Formatters::reviewElevationGain(p->stats.elevationGain));
    durationValue_->setText(Formatters::reviewDuration(p->stats.duration));
    duplicate_->setVisible(p->duplicateOfActivityId.has_value());
    endCut_->setVisible(p->parsed.endCut);

    naming_->setEnabled(!model_.isNaming());
    namingProgress_->setVisible(model_.isNaming());
    // With a single proposal the plain import button does the same work; with three the text reads
    // "Tout importer (3)".
    importAll_->setVisible(count >= 2);
    importAll_->setText(QStringLiteral("Tout importer (") + QString::number(count) + QStringLiteral(")"));
    // A press while an import runs would confirm the same proposal again.
    import_->setEnabled(model_.canConfirm());
    importAll_->setEnabled(model_.canConfirm());
}

} // namespace corvel
