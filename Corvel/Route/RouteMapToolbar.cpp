#include "Corvel/Route/RouteMapToolbar.h"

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

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(Style::captionFont());
    Style::setTextColor(*l, Style::secondaryColor(l->palette()));
    return l;
}

struct ToolInfo {
    ParcoursTool tool;
    const char* objectName;
    const char* symbol;
    const char* help;
};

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

constexpr int rowPaddingX = 10;
constexpr int rowPaddingY = 6;
constexpr int listWidth = 280;

} // namespace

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

// ---- The suggestion list

RouteMapSuggestionList::RouteMapSuggestionList(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeSuggestionList"));
    setAccessibleName(QStringLiteral("Suggestions de lieux"));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setFixedWidth(listWidth);
}

void RouteMapSuggestionList::setSuggestions(std::vector<PlaceResult> suggestions)
{
    suggestions_ = std::move(suggestions);
    hovered_ = -1;
    updateGeometry();
    adjustSize();
    update();
}

int RouteMapSuggestionList::rowHeight(int index) const
{
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    int h = QFontMetrics(medium).height() + 2 * rowPaddingY;
    if (!suggestions_[static_cast<std::size_t>(index)].subtitle.empty())
        h += 1 + QFontMetrics(Style::captionFont()).height();
    return h + 1; // the divider after the row
}

QRect RouteMapSuggestionList::rowRect(int index) const
{
    int y = 4;
    for (int i = 0; i < index; ++i)
        y += rowHeight(i);
    return {0, y, width(), rowHeight(index)};
}

int RouteMapSuggestionList::rowAt(QPoint p) const
{
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i)
        if (rowRect(i).contains(p))
            return i;
    return -1;
}

QSize RouteMapSuggestionList::sizeHint() const
{
    int h = 8;
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i)
        h += rowHeight(i);
    return {listWidth, h};
}

void RouteMapSuggestionList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont medium = font();
    medium.setWeight(QFont::Medium);
    const QFont small = Style::captionFont();
    for (int i = 0; i < static_cast<int>(suggestions_.size()); ++i) {
        const auto& s = suggestions_[static_cast<std::size_t>(i)];
        const QRect r = rowRect(i);
        if (i == hovered_) {
            QColor hover = Style::tintColor(palette());
            hover.setAlphaF(0.15f);
            p.fillRect(r.adjusted(0, 0, 0, -1), hover);
        }
        const QRect text = r.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY - 1);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(medium);
        const int titleHeight = QFontMetrics(medium).height();
        p.drawText(QRect(text.left(), text.top(), text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(medium).elidedText(qs(s.title), Qt::ElideRight, text.width()));
        if (!s.subtitle.empty()) {
            p.setFont(small);
            p.setPen(Style::secondaryColor(palette()));
            p.drawText(QRect(text.left(), text.top() + titleHeight + 1, text.width(), QFontMetrics(small).height()),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(small).elidedText(qs(s.subtitle), Qt::ElideRight, text.width()));
        }
        p.setPen(Style::tertiaryColor(palette()));
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
}

void RouteMapSuggestionList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (row != hovered_) {
        hovered_ = row;
        update();
    }
}

void RouteMapSuggestionList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        emit picked(row);
}

void RouteMapSuggestionList::leaveEvent(QEvent*)
{
    hovered_ = -1;
    update();
}

// ---- The search field

RouteMapSearchField::RouteMapSearchField(RouteMapSearchModel& model, QWidget* parent)
    : QWidget(parent), model_(model), edit_(new QLineEdit(this)), clear_(new QToolButton(this)),
      popover_(new QFrame), list_(new RouteMapSuggestionList(popover_)), unavailable_(new QLabel(popover_))
{
    setObjectName(QStringLiteral("placeSearchField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    auto* glass = new QLabel(this);
    glass->setPixmap(Icons::named("magnifyingglass", Style::secondaryColor(palette())).pixmap(14, 14));
    row->addWidget(glass);
    edit_->setObjectName(QStringLiteral("placeSearchEdit"));
    edit_->setAccessibleName(QStringLiteral("Rechercher un lieu"));
    edit_->setPlaceholderText(QStringLiteral("Rechercher un lieu…"));
    edit_->setFrame(false);
    edit_->setMinimumWidth(110);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(edit_, 1);
    clear_->setObjectName(QStringLiteral("placeSearchClear"));
    clear_->setAccessibleName(QStringLiteral("Effacer la recherche"));
    clear_->setAutoRaise(true);
    clear_->setIcon(Icons::named("xmark.circle.fill", Style::tertiaryColor(palette())));
    clear_->setIconSize(QSize(14, 14));
    clear_->setFixedSize(18, 18);
    clear_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(clear_);

    popover_->setObjectName(QStringLiteral("placeSuggestionPopover"));
    popover_->setFrameShape(QFrame::StyledPanel);
    popover_->setAutoFillBackground(true);
    popover_->setFocusPolicy(Qt::NoFocus);
    auto* popLayout = new QVBoxLayout(popover_);
    popLayout->setContentsMargins(0, 0, 0, 0);
    popLayout->addWidget(list_);
    unavailable_->setObjectName(QStringLiteral("placeSearchUnavailable"));
    unavailable_->setWordWrap(true);
    unavailable_->setContentsMargins(10, 8, 10, 8);
    unavailable_->setFixedWidth(list_->sizeHint().width());
    unavailable_->hide();
    popLayout->addWidget(unavailable_);
    popover_->hide();

    connect(edit_, &QLineEdit::textEdited, &model_, [this](const QString& text) { model_.typeQuery(text); });
    connect(edit_, &QLineEdit::returnPressed, &model_, [this] { model_.resolveFirstSuggestion(); });
    connect(clear_, &QToolButton::clicked, &model_, [this] { model_.clearPlaceSearch(); });
    connect(list_, &RouteMapSuggestionList::picked, &model_, [this](int index) {
        const auto shown = model_.shownSuggestions();
        if (index >= 0 && index < static_cast<int>(shown.size()))
            model_.resolvePlaceSuggestion(shown[static_cast<std::size_t>(index)]);
    });
    connect(&model_, &RouteMapSearchModel::searchChanged, this, &RouteMapSearchField::refresh);
    edit_->installEventFilter(this);
    refresh();
}

RouteMapSearchField::~RouteMapSearchField()
{
    // The popover lives in the window, outside this widget's children.
    delete popover_;
}

bool RouteMapSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            model_.setSearchFocused(true);
        else if (event->type() == QEvent::FocusOut)
            model_.setSearchFocused(false);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                 && popover_->isVisible()) {
            model_.setSearchFocused(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RouteMapSearchField::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    popover_->hide();
}

void RouteMapSearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::tertiaryColor(palette());
    fill.setAlphaF(0.25f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

void RouteMapSearchField::refresh()
{
    const QString query = model_.placeSearch().query();
    if (edit_->text() != query)
        edit_->setText(query);
    // A pick or Escape ends the search's focus: the field gives the keyboard
    // up too, so that coming back to it starts a search again.
    if (!model_.searchFocused() && edit_->hasFocus())
        edit_->clearFocus();
    clear_->setVisible(!query.isEmpty());
    const QString unavailable = model_.unavailableText();
    unavailable_->setText(unavailable);
    unavailable_->setVisible(!unavailable.isEmpty());
    list_->setVisible(unavailable.isEmpty());
    if ((model_.showsSuggestions() || !unavailable.isEmpty()) && isVisible()) {
        list_->setSuggestions(model_.shownSuggestions());
        placePopover();
        popover_->show();
        popover_->raise();
    } else {
        popover_->hide();
    }
}

void RouteMapSearchField::placePopover()
{
    QWidget* host = window();
    if (popover_->parentWidget() != host) {
        popover_->setParent(host);
        popover_->hide();
    }
    popover_->adjustSize();
    QPoint at = mapTo(host, QPoint(0, height() + 2));
    at.setX(std::clamp(at.x(), 0, std::max(0, host->width() - popover_->width())));
    popover_->move(at);
}

// ---- The bar

RouteMapToolbar::RouteMapToolbar(RouteMapBarModel& model, RouteMapSearchModel& search, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new QVBoxLayout(this)), first_(new QHBoxLayout), second_(new QHBoxLayout)
{
    setObjectName(QStringLiteral("routeEditingToolbar"));
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    rows_->addLayout(first_);
    rows_->addLayout(second_);
    first_->setSpacing(10);
    second_->setSpacing(8);

    const QColor tint = Style::tintColor(palette());
    const QString checked = QStringLiteral("QToolButton { border: none; background: transparent; }"
                                           "QToolButton:checked { background: rgba(%1, %2, %3, 64); border-radius: 6px; }")
                                .arg(tint.red())
                                .arg(tint.green())
                                .arg(tint.blue());
    for (const ToolInfo& t : toolInfo) {
        auto* b = iconButton(t.objectName, t.symbol, QString::fromUtf8(t.help), QSize(30, 24), this);
        b->setCheckable(true);
        b->setStyleSheet(checked);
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
    for (RouteProfile p : allCases<RouteProfile>())
        profile_->addItem(QString::fromUtf8(displayName(p).data(), static_cast<qsizetype>(displayName(p).size())),
                          QString::fromUtf8(rawValue(p).data(), static_cast<qsizetype>(rawValue(p).size())));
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

    count_ = caption(QString(), this);
    count_->setObjectName(QStringLiteral("waypointCountLabel"));
    // The UI font's digits are of equal width already.

    saveStatus_ = new QStackedWidget(this);
    saveStatus_->setObjectName(QStringLiteral("saveStatusControl"));
    auto* saving = new QWidget(saveStatus_);
    auto* savingRow = new QHBoxLayout(saving);
    savingRow->setContentsMargins(0, 0, 0, 0);
    savingRow->setSpacing(6);
    auto* spinner = new QProgressBar(saving);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 8);
    savingRow->addWidget(spinner);
    savingRow->addWidget(caption(QStringLiteral("Enregistrement…"), saving));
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

    help_ = caption(QString(), this);
    help_->setObjectName(QStringLiteral("toolHelpLabel"));
    // A narrow column wraps the help rather than widening the screen.
    help_->setWordWrap(true);
    help_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    help_->setMinimumWidth(120);
    help_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    for (int i = 0; i < 3; ++i)
        dividers_.push_back(divider(this));

    connect(&model_, &RouteMapBarModel::barChanged, this, &RouteMapToolbar::refresh);
    refresh();
}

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

void RouteMapToolbar::arrange()
{
    arranged_ = true;
    for (QHBoxLayout* row : {first_, second_})
        while (QLayoutItem* item = row->takeAt(0)) {
            if (auto* sub = item->layout())
                while (QLayoutItem* inner = sub->takeAt(0))
                    delete inner;
            delete item;
        }
    const auto palette = [&](QHBoxLayout* row) {
        auto* group = new QHBoxLayout;
        group->setSpacing(2);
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
    for (QWidget* w : std::initializer_list<QWidget*>{closeLoop_, undo_, redo_, search_, profile_, recalc_, frame_,
                                                      count_, saveStatus_, dividers_[1], dividers_[2]})
        w->setVisible(editable_);
    help_->setVisible(!editable_);
    if (!editable_) {
        palette(first_);
        first_->addWidget(dividers_[0]);
        first_->addWidget(lock_);
        first_->addWidget(help_, 1);
        return;
    }
    palette(first_);
    first_->addWidget(dividers_[0]);
    undoRedo(first_);
    first_->addWidget(dividers_[1]);
    first_->addWidget(lock_);
    if (!twoRows_) {
        first_->addWidget(dividers_[2]);
        first_->addWidget(search_);
        first_->addWidget(profile_);
        first_->addWidget(recalc_);
        first_->addWidget(frame_);
    } else {
        dividers_[2]->hide();
        second_->addWidget(search_);
        second_->addWidget(profile_);
        second_->addWidget(recalc_);
        second_->addWidget(frame_);
        second_->addStretch(1);
    }
    first_->addStretch(1);
    first_->addWidget(count_);
    first_->addWidget(saveStatus_);
}

void RouteMapToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool two = editable_ && width() < oneRowWidth();
    if (two != twoRows_) {
        twoRows_ = two;
        arrange();
    }
}

void RouteMapToolbar::refresh()
{
    const bool editable = model_.isEditable();
    if (!arranged_ || editable != editable_) {
        editable_ = editable;
        twoRows_ = editable_ && width() > 0 && width() < oneRowWidth();
        arrange();
    }
    const ParcoursTool tool = model_.screen().tool();
    for (std::size_t i = 0; i < tools_.size(); ++i)
        tools_[i]->setChecked(static_cast<std::size_t>(tool) == i);

    if (editable_) {
        lock_->setText(QString());
        lock_->setIcon(Icons::named("lock.open"));
        lock_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        lock_->setFixedSize(30, 24);
        lock_->setToolTip(QStringLiteral("Verrouiller le tracé (fidèle)"));
        lock_->setAccessibleName(QStringLiteral("Verrouiller le tracé"));
        lock_->setEnabled(true);
    } else {
        lock_->setText(QStringLiteral("Rendre modifiable"));
        lock_->setIcon(Icons::named("lock"));
        lock_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        lock_->setMinimumSize(0, 0);
        lock_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        lock_->setToolTip(qs(model_.makeEditableHelp()));
        lock_->setAccessibleName(QStringLiteral("Rendre modifiable"));
        lock_->setEnabled(model_.makeEditableEnabled());
        help_->setText(qs(RouteMapRules::lockedToolHelp(tool)));
        return;
    }

    const auto e = model_.barEnabling();
    closeLoop_->setEnabled(e.closeLoop);
    undo_->setEnabled(e.undo);
    redo_->setEnabled(e.redo);
    recalc_->setEnabled(e.recalculate);
    frame_->setEnabled(e.frame);
    saveButton_->setEnabled(e.save);
    count_->setText(qs(RouteMapRules::waypointCountText(model_.routeModel().waypoints().size())));
    switch (e.saveState) {
    case RouteMapRules::SaveState::saving: saveStatus_->setCurrentIndex(0); break;
    case RouteMapRules::SaveState::unsaved: saveStatus_->setCurrentIndex(1); break;
    case RouteMapRules::SaveState::saved: saveStatus_->setCurrentIndex(2); break;
    }
    const int profile = profile_->findData(model_.routeModel().profileRaw());
    if (profile >= 0 && profile != profile_->currentIndex())
        profile_->setCurrentIndex(profile);
}

} // namespace corvel
