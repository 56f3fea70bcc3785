/*
 * Shows the editing bar above the map and fits it to the width at hand. The controls are created
 * once and stay children of the bar; only their place in three stacked rows changes, between one
 * row, two rows and a wrapped flow, or a shorter set of controls when the route is locked. The
 * arrangement is first guessed from size hints, then corrected against the least width the filled
 * rows really need. Clicks go to the bar model, and its change signal leads back to a refresh that
 * sets the checked tool, the enabled states, the texts and, if needed, the arrangement.
 */
#include "Corvel/Route/RouteMapToolbar.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteMapBarModel.h"
#include "Corvel/Route/RouteMapSearchModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Shell/UndoKeys.h"
#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Routing/RoutingProvider.h"

namespace corvel {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QToolButton* iconButton(const char* name, std::string_view symbol, const QString& help, QSize size, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(help);
    b->setToolTip(help);
    b->setIcon(Icons::named(symbol));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setFixedSize(size);
    return b;
}

// A plain line frame is drawn in the palette's WindowText colour, which is why that role is
// changed to tint the divider.
QFrame* divider(QWidget* parent)
{
    auto* d = new QFrame(parent);
    d->setFrameShape(QFrame::VLine);
    d->setFrameShadow(QFrame::Plain);
    d->setFixedHeight(18);
    QPalette p = d->palette();
    p.setColor(QPalette::WindowText, Style::tertiaryColor(p));
    d->setPalette(p);
    return d;
}

QLabel* toolbarCaption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(Style::captionFont());
    Style::setTextColor(*l, Style::secondaryColor(l->palette()));
    return l;
}

// What one tool button is made from. The object name is read as Latin-1 and the help as UTF-8, so
// accents belong in the help only.
struct ToolInfo {
    ParcoursTool tool;
    const char* objectName;
    const char* symbol;
    const char* help;
};

// The order must follow the values of ParcoursTool: the buttons are created in this order, and
// refresh() and arrange() then use a tool's value as its index in tools_.
constexpr ToolInfo toolInfo[] = {
    {ParcoursTool::select, "toolSelect", "hand.point.up.left",
     "Sélection / déplacement — cliquer un point pour le sélectionner, glisser pour le déplacer. Un clic sur le vide "
     "n'ajoute rien."},
    {ParcoursTool::poi, "toolPoi", "mappin",
     "Point d'intérêt — un clic sur la carte ajoute un lieu nommé (col, village, point de vue…) que le parcours "
     "traverse, sans couper d'étape."},
    {ParcoursTool::stageStop, "toolStageStop", "flag.fill",
     "Fin d'étape — un clic sur la carte pose un arrêt qui coupe le parcours en étapes (distance, D+, date, et "
     "couleur du tracé)."},
    {ParcoursTool::route, "toolRoute", "point.topleft.down.to.point.bottomright.curvepath",
     "Point de tracé — un clic sur la carte ajoute un point muet qui force l'itinéraire à passer par là (ni POI, ni "
     "étape)."},
};

} // namespace

// Used by the map's hint overlay too, hence outside the unnamed namespace. Call it once per
// button: the font is reduced from its current size, so a second call would shrink it again.
void makeProminent(QPushButton& button)
{
    button.setDefault(true);
    QFont small = button.font();
    small.setPointSizeF(small.pointSizeF() - 1);
    button.setFont(small);
    // Disabled, it keeps the platform's dimmed look.
    QPalette prominent = button.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        prominent.setColor(group, QPalette::Button, Style::tintColor(prominent));
        prominent.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button.setPalette(prominent);
}

// ---- The bar

RouteMapToolbar::RouteMapToolbar(RouteMapBarModel& model, RouteMapSearchModel& search, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new QVBoxLayout(this)), first_(new QHBoxLayout), second_(new QHBoxLayout),
      wrapped_(new FlowRowLayout(FlowRowLayout::Alignment::left))
{
    // All three rows exist from the start, whatever the arrangement; arrange() fills those it
    // needs and leaves the others empty.
    setObjectName(QStringLiteral("routeEditingToolbar"));
    rows_->setContentsMargins(0, 0, 0, 0);
    // The bar's least width is its own (below), not its current rows'.
    rows_->setSizeConstraint(QLayout::SetNoConstraint);
    rows_->setSpacing(8);
    rows_->addLayout(first_);
    rows_->addLayout(second_);
    rows_->addLayout(wrapped_);
    first_->setSpacing(10);
    second_->setSpacing(8);
    wrapped_->setSpacing(8);

    const QColor tint = Style::tintColor(palette());
    // An alpha of 64 out of 255 puts about a quarter of the tint behind the checked tool.
    const QString checked = QStringLiteral("QToolButton { border: none; background: transparent; }"
                                           "QToolButton:checked { background: rgba(%1, %2, %3, 64); border-radius: 6px; }")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue());
    for (const ToolInfo& t : toolInfo) {
        auto* b = iconButton(t.objectName, t.symbol, QString::fromUtf8(t.help), QSize(30, 24), this);
        b->setCheckable(true);
        b->setStyleSheet(checked);
        // A checkable button flips itself when clicked, so a click on the tool in use would
        // uncheck it. The refresh sets the checks from the model again and leaves the current tool
        // marked.
        connect(b, &QToolButton::clicked, &model_, [this, tool = t.tool] {
            model_.screen().setTool(tool);
            refresh();
        });
        tools_.push_back(b);
    }
    closeLoop_ = iconButton("closeLoopButton", "arrow.triangle.capsulepath",
                            QStringLiteral("Fermer la boucle — ajoute une arrivée au même endroit que le départ"),
                            QSize(30, 24), this);
    connect(closeLoop_, &QToolButton::clicked, &model_,
            [this] { model_.performRouteCommand(RouteMapBarModel::RouteCommand::closeLoop); });
    undo_ = iconButton("undoButton", "arrow.uturn.backward", QString::fromUtf8(RouteEditingModel::undoHelp),
                       QSize(26, 24), this);
    connect(undo_, &QToolButton::clicked, &model_, [this] { model_.undo(); });
    redo_ = iconButton("redoButton", "arrow.uturn.forward", QString::fromUtf8(RouteEditingModel::redoHelp),
                       QSize(26, 24), this);
    connect(redo_, &QToolButton::clicked, &model_, [this] { model_.redo(); });
    // The keys the buttons name work wherever the pointer is in the window (a
    // text field keeps its own undo): the map takes no focus of its own.
    addUndoKeys(*this, [this] { model_.undo(); }, [this] { model_.redo(); });
    lock_ = new QToolButton(this);
    lock_->setObjectName(QStringLiteral("routeLockButton"));
    lock_->setAutoRaise(true);
    lock_->setIconSize(QSize(16, 16));
    connect(lock_, &QToolButton::clicked, &model_, [this] { model_.requestLockChange(); });

    search_ = new RouteMapSearchField(search, this);

    profile_ = new QComboBox(this);
    profile_->setObjectName(QStringLiteral("routeProfilePicker"));
    profile_->setAccessibleName(QStringLiteral("Profil"));
    profile_->setToolTip(
        QStringLiteral("Profil de déplacement. Le fournisseur de routage se choisit dans Réglages › Itinéraire."));
    profile_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry shows the profile's display name and carries its raw value as data. The raw value
    // is what goes to the model on a choice and what refresh() looks up, so neither depends on the
    // order of the entries.
    for (RouteProfile p : allCases<RouteProfile>())
        profile_->addItem(QString::fromUtf8(displayName(p).data(), static_cast<qsizetype>(displayName(p).size())),
                          QString::fromUtf8(rawValue(p).data(), static_cast<qsizetype>(rawValue(p).size())));
    // Emitted only when the user picks an entry, not when refresh() sets the index, so showing the
    // model's profile does not send it back as a new choice.
    connect(profile_, &QComboBox::activated, &model_,
            [this](int index) { model_.chooseProfile(profile_->itemData(index).toString()); });

    recalc_ = new QToolButton(this);
    recalc_->setObjectName(QStringLiteral("recalculateRouteButton"));
    recalc_->setIcon(Icons::named("arrow.triangle.turn.up.right.diamond"));
    recalc_->setToolTip(QStringLiteral("Recalculer tout l'itinéraire (avec le fournisseur courant)"));
    recalc_->setAccessibleName(recalc_->toolTip());
    connect(recalc_, &QToolButton::clicked, &model_,
            [this] { model_.performRouteCommand(RouteMapBarModel::RouteCommand::invalidateAllLegs); });
    frame_ = new QToolButton(this);
    frame_->setObjectName(QStringLiteral("fitRouteButton"));
    frame_->setIcon(Icons::named("arrow.up.left.and.arrow.down.right"));
    frame_->setToolTip(QStringLiteral("Cadrer le parcours"));
    frame_->setAccessibleName(frame_->toolTip());
    connect(frame_, &QToolButton::clicked, &model_, [this] { model_.fitRoute(); });

    count_ = toolbarCaption(QString(), this);
    count_->setObjectName(QStringLiteral("waypointCountLabel"));
    // The UI font's digits are of equal width already.

    saveStatus_ = new QStackedWidget(this);
    // The pages must be added in this order, since refresh() selects them by index: 0 saving, 1
    // the save button, 2 saved. The stack asks for the room of its largest page, so the bar does
    // not shift as the state changes.
    saveStatus_->setObjectName(QStringLiteral("saveStatusControl"));
    auto* saving = new QWidget(saveStatus_);
    auto* savingRow = new QHBoxLayout(saving);
    savingRow->setContentsMargins(0, 0, 0, 0);
    savingRow->setSpacing(6);
    auto* spinner = new QProgressBar(saving);
    // An empty range gives a busy indicator without a figure.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 8);
    savingRow->addWidget(spinner);
    savingRow->addWidget(toolbarCaption(QStringLiteral("Enregistrement…"), saving));
    saveStatus_->addWidget(saving);
    saveButton_ = new QPushButton(Icons::named("checkmark", Qt::white), QStringLiteral("Enregistrer"), saveStatus_);
    saveButton_->setObjectName(QStringLiteral("saveRouteButton"));
    saveButton_->setToolTip(QStringLiteral("Enregistrer maintenant (sinon automatique après quelques secondes)"));
    makeProminent(*saveButton_);
    connect(saveButton_, &QPushButton::clicked, &model_, [this] { model_.saveNow(); });
    saveStatus_->addWidget(saveButton_);
    auto* saved = new QWidget(saveStatus_);
    auto* savedRow = new QHBoxLayout(saved);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(4);
    const QColor green(0x34, 0xC7, 0x59);
    auto* savedIcon = new QLabel(saved);
    savedIcon->setPixmap(Icons::named("checkmark.circle.fill", green).pixmap(13, 13));
    savedRow->addWidget(savedIcon);
    auto* savedText = new QLabel(QStringLiteral("Enregistré"), saved);
    savedText->setObjectName(QStringLiteral("savedLabel"));
    savedText->setFont(Style::captionFont());
    Style::setTextColor(*savedText, green);
    savedRow->addWidget(savedText);
    saveStatus_->addWidget(saved);

    help_ = toolbarCaption(QString(), this);
    help_->setObjectName(QStringLiteral("toolHelpLabel"));
    // A narrow column wraps the help rather than widening the screen.
    help_->setWordWrap(true);
    help_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Also the share of the help in lockedRowWidth(): below it, the help moves to a line of its
    // own.
    help_->setMinimumWidth(120);
    help_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // The first divider serves both modes; the other two belong to the editable bar only.
    for (int i = 0; i < 3; ++i)
        dividers_.push_back(divider(this));

    connect(&model_, &RouteMapBarModel::barChanged, this, &RouteMapToolbar::refresh);
    // Has to come last: the first refresh also makes the first arrangement, which handles every
    // control created above.
    refresh();
}

// Estimates the width of the editable bar in a single row. The fixed part comes to 54 + 100 + 8 +
// 2 + 24 = 188, so controls whose hints add up to 900 ask for 1088. A control added to the row has
// to be added here too; rearrange() makes up for small errors.
int RouteMapToolbar::oneRowWidth() const
{
    const std::vector<const QWidget*> widgets{tools_[0], tools_[1], tools_[2], tools_[3], closeLoop_, undo_, redo_,
                                              lock_, search_, profile_, recalc_, frame_, count_, saveStatus_};
    int w = 0;
    for (const QWidget* x : widgets)
        w += x->sizeHint().width();
    // Spacing between the groups (the palette's and the undo pair's are 2 points).
    return w + 3 * 18 + 10 * 10 + 2 * 4 + 2 + 24;
}

namespace {
int hintWidths(std::initializer_list<const QWidget*> widgets)
{
    int w = 0;
    for (const QWidget* x : widgets)
        w += x->sizeHint().width();
    return w;
}
} // namespace

// Measures the upper row alone, with a fixed part of 36 + 70 + 8 + 2 + 24 = 140. Should the lower
// row be the wider one, the check on the real rows in rearrange() catches it.
int RouteMapToolbar::firstOfTwoRowsWidth() const
{
    // Two dividers and the spacing between the groups, as above.
    return hintWidths({tools_[0], tools_[1], tools_[2], tools_[3], closeLoop_, undo_, redo_, lock_, count_,
                       saveStatus_}) +
           2 * 18 + 7 * 10 + 2 * 4 + 2 + 24;
}

// The route tool is left out because a locked bar hides it. The help counts with its minimum width
// only, as it can wrap; the fixed part is 18 + 30 + 4 = 52.
int RouteMapToolbar::lockedRowWidth() const
{
    return hintWidths({tools_[0], tools_[1], tools_[2], lock_}) + help_->minimumWidth() + 18 + 3 * 10 + 2 * 2;
}

// The least width the bar asks of its parent. The width measured from real rows wins as soon as
// there is one; until then an estimate stands in for it.
int RouteMapToolbar::narrowestWidth() const
{
    if (measuredNarrowest_ > 0)
        return measuredNarrowest_;
    if (!editable_)
        return hintWidths({tools_[0], tools_[1], tools_[2], lock_}) + 18 + 2 * 10 + 2 * 2;
    // In the flow each control can have a line to itself, so only the widest one counts there, not
    // their sum. The result is the larger of that and the row of tools.
    int widest = 0;
    for (const QWidget* x : {static_cast<const QWidget*>(search_), static_cast<const QWidget*>(profile_),
                             static_cast<const QWidget*>(count_), static_cast<const QWidget*>(saveStatus_)})
        widest = std::max(widest, x->sizeHint().width());
    return std::max(hintWidths({tools_[0], tools_[1], tools_[2], tools_[3], closeLoop_, undo_, redo_, lock_}) +
                        2 * 18 + 4 * 10 + 2 * 4 + 2,
                    widest);
}

// Without this, a bar in one row would claim the full width of that row as its minimum. The parent
// could then not make it narrower, and the resize that switches to more rows would not happen.
QSize RouteMapToolbar::minimumSizeHint() const
{
    QSize least = QWidget::minimumSizeHint();
    least.setWidth(std::min(least.width(), narrowestWidth()));
    return least;
}

// Picks the arrangement from the estimates alone. With 1088 needed for one row and 700 for the
// upper of two, a width of 800 gives two rows and 600 the wrapped flow. A locked bar has so few
// controls that it never wraps.
RouteMapToolbar::Arrangement RouteMapToolbar::arrangementFor(int width) const
{
    // No width has been given yet; the resize that brings one chooses again.
    if (width <= 0)
        return Arrangement::oneRow;
    if (!editable_)
        return width >= lockedRowWidth() ? Arrangement::oneRow : Arrangement::twoRows;
    if (width >= oneRowWidth())
        return Arrangement::oneRow;
    return width >= firstOfTwoRowsWidth() ? Arrangement::twoRows : Arrangement::wrapped;
}

// Chooses afresh from the width each time, so a bar that was made narrower returns to fewer rows
// when it widens. Pass true when the set of controls has changed, because the same arrangement
// must then be filled again.
void RouteMapToolbar::rearrange(bool always)
{
    const Arrangement wanted = arrangementFor(width());
    if (always || wanted != arrangement_) {
        arrangement_ = wanted;
        arrange();
    }
    // The widths above are estimates: rows that do not fit take the next,
    // narrower arrangement, and the narrowest's own least width is kept.
    const Arrangement narrowest = editable_ ? Arrangement::wrapped : Arrangement::twoRows;
    // Each turn goes one step narrower, so there are at most two: one row to two, then two to
    // wrapped. A locked bar stops at two rows.
    while (width() > 0 && arrangement_ != narrowest && rows_->minimumSize().width() > width()) {
        arrangement_ = arrangement_ == Arrangement::oneRow ? Arrangement::twoRows : Arrangement::wrapped;
        arrange();
    }
    // The least width can only be measured while the narrowest rows are in place. The parent is
    // told only when the figure differs from the last one, which keeps the layout from being
    // recalculated over and over.
    if (arrangement_ == narrowest && rows_->minimumSize().width() != measuredNarrowest_) {
        measuredNarrowest_ = rows_->minimumSize().width();
        updateGeometry();
    }
}

// Empties the three rows and fills them again for the current mode and arrangement. The controls
// themselves are neither created nor destroyed.
void RouteMapToolbar::arrange()
{
    arranged_ = true;
    for (QLayout* row : std::initializer_list<QLayout*>{first_, second_, wrapped_})
        while (QLayoutItem* item = row->takeAt(0)) {
            // The tool and undo groups are layouts nested in a row, so their items have to be
            // removed first. Deleting an item leaves its widget alive, still a child of the bar.
            if (auto* sub = item->layout())
                while (QLayoutItem* inner = sub->takeAt(0))
                    delete inner;
            delete item;
        }
    const auto palette = [&](QHBoxLayout* row) {
        auto* group = new QHBoxLayout;
        group->setSpacing(2);
        // A locked bar offers no route tool. Its index is the tool's own value, which relies on
        // the order of toolInfo.
        for (std::size_t i = 0; i < tools_.size(); ++i)
            if (editable_ || i != static_cast<std::size_t>(ParcoursTool::route))
                group->addWidget(tools_[i]);
        if (editable_)
            group->addWidget(closeLoop_);
        row->addLayout(group);
    };
    const auto undoRedo = [&](QHBoxLayout* row) {
        auto* group = new QHBoxLayout;
        group->setSpacing(2);
        group->addWidget(undo_);
        group->addWidget(redo_);
        row->addLayout(group);
    };
    tools_[static_cast<std::size_t>(ParcoursTool::route)]->setVisible(editable_);
    // Visibility is set apart from the rows: a control that is in no row remains a child of the
    // bar and would otherwise stay visible at its last position.
    for (QWidget* w : std::initializer_list<QWidget*>{closeLoop_, undo_, redo_, search_, profile_, recalc_, frame_,
                                                      count_, saveStatus_, dividers_[1], dividers_[2]})
        w->setVisible(editable_);
    help_->setVisible(!editable_);
    if (!editable_) {
        palette(first_);
        first_->addWidget(dividers_[0]);
        first_->addWidget(lock_);
        // Narrow, the help reads on its own line under the tools, from the left.
        help_->setAlignment((arrangement_ == Arrangement::oneRow ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        if (arrangement_ == Arrangement::oneRow) {
            first_->addWidget(help_, 1);
        } else {
            // Takes up the rest of the line, so the tools and the lock stay together on the left.
            first_->addStretch(1);
            second_->addWidget(help_, 1);
        }
        return;
    }
    palette(first_);
    first_->addWidget(dividers_[0]);
    undoRedo(first_);
    first_->addWidget(dividers_[1]);
    first_->addWidget(lock_);
    if (arrangement_ == Arrangement::oneRow) {
        first_->addWidget(dividers_[2]);
        first_->addWidget(search_);
        first_->addWidget(profile_);
        first_->addWidget(recalc_);
        first_->addWidget(frame_);
    } else if (arrangement_ == Arrangement::twoRows) {
        // Made visible with the editable controls above, but in no row here, since the line break
        // already separates the groups.
        dividers_[2]->hide();
        second_->addWidget(search_);
        second_->addWidget(profile_);
        second_->addWidget(recalc_);
        second_->addWidget(frame_);
        second_->addStretch(1);
    } else {
        // Too narrow for the count and the save status beside the tools: they
        // follow the search and the routing controls, on as many lines as it takes.
        dividers_[2]->hide();
        first_->addStretch(1);
        for (QWidget* w : std::initializer_list<QWidget*>{search_, profile_, recalc_, frame_, count_, saveStatus_})
            wrapped_->addWidget(w);
        // The count and the save status are in the flow already; going on would move them back to
        // the first row.
        return;
    }
    // Reached with one row and with two: in both, the count and the save status close the first
    // row at its right end.
    first_->addStretch(1);
    first_->addWidget(count_);
    first_->addWidget(saveStatus_);
}

// False, so that the rows are rebuilt only when the new width calls for another arrangement.
void RouteMapToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rearrange(false);
}

// Brings the whole bar in line with the model. The arrangement is settled first when the mode has
// changed, because a locked and an editable bar do not show the same controls.
void RouteMapToolbar::refresh()
{
    const bool editable = model_.isEditable();
    if (!arranged_ || editable != editable_) {
        editable_ = editable;
        // The measured width belongs to the other mode's controls; zero sends narrowestWidth()
        // back to its estimate until the new rows are measured.
        measuredNarrowest_ = 0;
        rearrange(true);
    }
    const ParcoursTool tool = model_.screen().tool();
    // The buttons are not in an exclusive group, so this loop is what keeps only the current tool
    // checked.
    for (std::size_t i = 0; i < tools_.size(); ++i)
        tools_[i]->setChecked(static_cast<std::size_t>(tool) == i);

    if (editable_) {
        lock_->setText(QString());
        lock_->setIcon(Icons::named("lock.open"));
        lock_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Sets both the minimum and the maximum size, which the locked branch has to lift again.
        lock_->setFixedSize(30, 24);
        lock_->setToolTip(QStringLiteral("Verrouiller le tracé (fidèle)"));
        lock_->setAccessibleName(QStringLiteral("Verrouiller le tracé"));
        lock_->setEnabled(true);
    } else {
        lock_->setText(QStringLiteral("Rendre modifiable"));
        lock_->setIcon(Icons::named("lock"));
        lock_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        lock_->setMinimumSize(0, 0);
        // Together with the minimum of zero, this removes the fixed size of the editable state;
        // otherwise the text would be squeezed into 30 × 24.
        lock_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        lock_->setToolTip(qs(model_.makeEditableHelp()));
        lock_->setAccessibleName(QStringLiteral("Rendre modifiable"));
        lock_->setEnabled(model_.makeEditableEnabled());
        help_->setText(qs(RouteMapRules::lockedToolHelp(tool)));
        // The lock's text has changed its width.
        rearrange(false);
        // The remaining controls are hidden on a locked bar, so their states can wait until it is
        // editable again.
        return;
    }
    // The lock may just have lost its text, which changes the width the first row needs.
    rearrange(false);

    const auto e = model_.barEnabling();
    closeLoop_->setEnabled(e.closeLoop);
    undo_->setEnabled(e.undo);
    redo_->setEnabled(e.redo);
    recalc_->setEnabled(e.recalculate);
    frame_->setEnabled(e.frame);
    saveButton_->setEnabled(e.save);
    count_->setText(qs(RouteMapRules::waypointCountText(model_.routeModel().waypoints().size())));
    // The indexes follow the order in which the constructor added the pages.
    switch (e.saveState) {
    case RouteMapRules::SaveState::saving: saveStatus_->setCurrentIndex(0); break;
    case RouteMapRules::SaveState::unsaved: saveStatus_->setCurrentIndex(1); break;
    case RouteMapRules::SaveState::saved: saveStatus_->setCurrentIndex(2); break;
    }
    // The search gives -1 for a profile that is not in the list; the picker then keeps the entry
    // it shows.
    const int profile = profile_->findData(model_.routeModel().profileRaw());
    if (profile >= 0 && profile != profile_->currentIndex())
        profile_->setCurrentIndex(profile);
}

} // namespace corvel
