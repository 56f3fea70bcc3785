/*
 * Builds the list column and keeps it in step with the library model and the navigation model,
 * which holds the selection. A selection made in the view goes to navigation_ and comes back
 * through listSelectionChanged, which marks the rows again; applyingSelection_ keeps that return
 * trip from being read as a new choice. Signals from the models end in the refresh methods, which
 * work out their part of the column afresh from current state. These methods use the child widgets
 * and the row model, so the constructor builds everything before it connects and refreshes.
 */
#include "Corvel/Library/ActivityListView.h"

#include "Corvel/Library/LibraryEdits.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QUndoGroup>
#include <QUndoStack>
#include <QSignalBlocker>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/ActivityRowDelegate.h"
#include "Corvel/Library/LibraryIcons.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

// The length comes from the view itself, so the text needs no terminating zero; the bytes are read
// as UTF-8.
QString listText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

/// The drop highlight over the column, or nothing; mouse events pass through.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = Style::tintColor(palette());
        QColor fill = tint;
        fill.setAlphaF(0.08f);
        // A pen 3 wide reaches 1.5 to each side of its path, so the path is inset by 8 + 1.5 = 9.5
        // and the outer edge of the border lies 8 inside the column.
        const QRectF r = QRectF(rect()).adjusted(8 + 1.5, 8 + 1.5, -8 - 1.5, -8 - 1.5);
        p.setPen(QPen(tint, 3));
        p.setBrush(fill);
        p.drawRoundedRect(r, 12, 12);
    }
};

/// The rows, with a mark while they have the keyboard (a ring inside the
/// column and an outline on the current row, which the row painter leaves
/// out), and Down from no selection onto the first row: the view would go
/// on from the row it made current on focus, skipping the first.
class ActivityRowsView final : public QListView {
public:
    using QListView::QListView;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // With a modifier held, with something selected or with no rows, the key goes to the base
        // view as usual.
        if (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier && !selectionModel()->hasSelection()
            && model()->rowCount(rootIndex()) > 0) {
            const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
            // Goes through the selection model, so the view's selectionChanged reports the row to
            // the navigation model just as a click would.
            selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect);
            scrollTo(first);
            return;
        }
        QListView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QListView::focusInEvent(event);
        // The focus ring runs along the viewport's edge, outside what a repaint of single rows
        // would cover, so the whole viewport is redrawn when focus comes or goes.
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QListView::focusOutEvent(event);
        viewport()->update();
    }
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        QListView::currentChanged(current, previous);
        // The outline has to leave the previous row and appear on the new one, even when the
        // selection stays the same.
        viewport()->update();
    }
    void paintEvent(QPaintEvent* event) override
    {
        // The base view paints first, so the ring lies over the rows. Its painter has also
        // finished by then: a widget takes one active painter at a time.
        QListView::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = Style::tintColor(palette());
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(tint, 2));
        // A pen 2 wide reaches 1 to each side, so an inset of 1 keeps the whole ring inside the
        // viewport instead of having its outer half clipped.
        p.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
        const QModelIndex current = currentIndex();
        if (current.isValid() && !selectionModel()->isSelected(current)) {
            p.setPen(QPen(tint, 1.5));
            // With a pen of 1.5 the outline reaches 0.75 beyond its path: it stays 2.25 inside the
            // row at the sides and 0.75 inside at top and bottom, so it does not spill onto the
            // neighbouring rows.
            p.drawRoundedRect(QRectF(visualRect(current)).adjusted(3, 1.5, -3, -1.5), 5, 5);
        }
    }
};

} // namespace

// The order matters: the parts are built, then connected, then refreshed. The signals tell of
// later changes only, so the three refreshes at the end bring in the state the models already
// have. The no-match line needs none, as it starts hidden and follows the search text and the
// rows.
ActivityListView::ActivityListView(LibraryModel& listVM, AppNavigationModel& navigation,
                                   AppServices& services, OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), listVM_(listVM), navigation_(navigation), services_(services),
      openWindow_(std::move(openWindow))
{
    setObjectName(QStringLiteral("activityList"));
    // Deleting what has pages online asks what becomes of them.
    listVM_.edits().setPublishedQuestion(askAboutPublishedDeletion);
    // The column itself takes the drops; buildList turns them off for the list and its viewport so
    // that they arrive here.
    setAcceptDrops(true);
    setMinimumWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildSelectionBar());
    noMatch_ = new QLabel(this);
    noMatch_->setObjectName(QStringLiteral("activityListNoMatch"));
    noMatch_->setWordWrap(true);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setContentsMargins(12, 16, 12, 16);
    Style::setTextColor(*noMatch_, Style::secondaryColor(palette()));
    noMatch_->hide();
    column->addWidget(noMatch_);
    column->addWidget(buildList(), 1);
    buildEmptyState();
    connectModels();
    title_->installEventFilter(this);

    refreshHeader();
    refreshSelectionBar();
    refreshOverlay();
}

// Creates the title, count, sort and filter buttons, job status and search field. The texts are
// left blank here and filled by refreshHeader, which can run only once the row model exists, since
// the count comes from it.
QWidget* ActivityListView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("activityListHeader"));
    header->setAutoFillBackground(true);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(14, 12, 14, 8);
    headerLayout->setSpacing(8);
    auto* firstRow = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = new QLabel(header);
    title_->setObjectName(QStringLiteral("activityListTitle"));
    title_->setFont(Style::systemFont(QApplication::font().pointSizeF() + 4, QFont::Bold));
    title_->setMinimumWidth(0);
    // The Ignored policy keeps the title's length out of the layout's width. Without it a long
    // name would hold the column wide, and fitTitle would have no narrower width to shorten the
    // text to.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = new QLabel(header);
    subtitle_->setObjectName(QStringLiteral("activityListCount"));
    Style::setTextColor(*subtitle_, Style::secondaryColor(subtitle_->palette()));
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    firstRow->addLayout(texts, 1);
    sort_ = new QToolButton(header);
    sort_->setObjectName(QStringLiteral("sortMenu"));
    sort_->setAccessibleName(QStringLiteral("Trier"));
    sort_->setToolTip(QStringLiteral("Trier"));
    sort_->setIcon(libraryIcon("arrow.up.arrow.down"));
    sort_->setPopupMode(QToolButton::InstantPopup);
    sort_->setAutoRaise(true);
    sort_->setMenu(new QMenu(sort_));
    filter_ = new QToolButton(header);
    filter_->setObjectName(QStringLiteral("filterMenu"));
    filter_->setAccessibleName(QStringLiteral("Filtrer"));
    filter_->setText(QStringLiteral("Filtrer"));
    filter_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filter_->setPopupMode(QToolButton::InstantPopup);
    filter_->setAutoRaise(true);
    filter_->setMenu(new QMenu(filter_));
    // Both menus stay empty until they are about to open, then are filled from the state of that
    // moment, so no signal has to keep their entries up to date.
    connect(sort_->menu(), &QMenu::aboutToShow, this, &ActivityListView::rebuildSortMenu);
    connect(filter_->menu(), &QMenu::aboutToShow, this, &ActivityListView::rebuildFilterMenu);
    firstRow->addWidget(sort_, 0, Qt::AlignTop);
    firstRow->addWidget(filter_, 0, Qt::AlignTop);
    headerLayout->addLayout(firstRow);
    status_ = new QWidget(header);
    auto* statusLayout = new QHBoxLayout(status_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    auto* spinner = new QProgressBar(status_);
    // A range from 0 to 0 makes Qt show a busy bar without a percentage; the progress itself is
    // told in words by the label beside it.
    spinner->setRange(0, 0);
    spinner->setFixedSize(40, 8);
    spinner->setTextVisible(false);
    statusLabel_ = new QLabel(status_);
    statusLabel_->setObjectName(QStringLiteral("activityListStatus"));
    statusLabel_->setFont(Style::captionFont());
    Style::setTextColor(*statusLabel_, Style::secondaryColor(statusLabel_->palette()));
    statusLayout->addWidget(spinner);
    statusLayout->addWidget(statusLabel_, 1);
    headerLayout->addWidget(status_);
    search_ = new QLineEdit(header);
    search_->setObjectName(QStringLiteral("activitySearch"));
    search_->setAccessibleName(QStringLiteral("Rechercher"));
    search_->setPlaceholderText(QStringLiteral("Rechercher (titre, notes, tags)"));
    // The clear button is enabled with the first text, when it first shows: its
    // icon is looked up in the desktop's icon theme, some milliseconds of the start.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!t.isEmpty())
            search_->setClearButtonEnabled(true);
        // Runs for typed text and for text set by connectModels alike; the comparison made there
        // ends the round trip.
        listVM_.choices().setSearchText(t);
    });
    headerLayout->addWidget(search_);
    return header;
}

// The bar is filled and shown or hidden by refreshSelectionBar, so its labels start without text.
QWidget* ActivityListView::buildSelectionBar()
{
    selectionBar_ = new QWidget(this);
    selectionBar_->setObjectName(QStringLiteral("selectionBar"));
    auto* barLayout = new QHBoxLayout(selectionBar_);
    barLayout->setContentsMargins(12, 4, 12, 4);
    auto* check = new QLabel(selectionBar_);
    check->setPixmap(Icons::named("checkmark.circle.fill", Style::tintColor(palette())).pixmap(14, 14));
    selectionCount_ = new QLabel(selectionBar_);
    selectionCount_->setObjectName(QStringLiteral("selectionCount"));
    selectionCount_->setFont(Style::captionFont());
    selectionMode_ = new QLabel(selectionBar_);
    selectionMode_->setObjectName(QStringLiteral("selectionMode"));
    selectionMode_->setFont(Style::captionFont());
    // In a narrow list the words go on a second line rather than off its edge.
    selectionMode_->setWordWrap(true);
    selectionMode_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Style::setTextColor(*selectionMode_, Style::secondaryColor(selectionMode_->palette()));
    auto* deselect = new QPushButton(QStringLiteral("Tout désélectionner"), selectionBar_);
    deselect->setObjectName(QStringLiteral("deselectAll"));
    deselect->setFlat(true);
    deselect->setFont(Style::captionFont());
    // Clears the navigation model's selection rather than the view's; the rows and this bar follow
    // through listSelectionChanged.
    connect(deselect, &QPushButton::clicked, this, [this] { navigation_.setListSelection({}); });
    barLayout->addWidget(check);
    barLayout->addWidget(selectionCount_);
    barLayout->addWidget(selectionMode_, 1);
    barLayout->addWidget(deselect);
    return selectionBar_;
}

// Creates the row model, the view and its delegate, then ties the view's selection to the
// navigation model in both directions. The delegate keeps to the same row model as the view, so
// the two have to be replaced together.
QListView* ActivityListView::buildList()
{
    rows_ = new ActivityListItemModel(listVM_, this);
    rows_->setSelectedIds(navigation_.listSelection());
    list_ = new ActivityRowsView(this);
    list_->setObjectName(QStringLiteral("activityRows"));
    list_->setAccessibleName(QStringLiteral("Activités"));
    list_->setModel(rows_);
    list_->setItemDelegate(new ActivityRowDelegate(*rows_, list_));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt then measures one row and uses its size for the others, which spares a long list the
    // measuring but requires the delegate to give rows of equal height.
    list_->setUniformItemSizes(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setFrameShape(QFrame::NoFrame);
    list_->installEventFilter(this);
    list_->setAcceptDrops(false);
    // The viewport covers the list and would receive a drag first. With drops off on both, Qt
    // passes the drag on to the column, which accepts it.
    list_->viewport()->setAcceptDrops(false);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A selection being copied from the navigation model must not be sent back to it.
        if (applyingSelection_)
            return;
        // The set is gathered anew from the rows selected in the view and replaces the navigation
        // model's whole selection. Rows without a summary add nothing.
        IdSet ids;
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
            if (const ActivitySummary* s = rows_->summaryAt(index.row()))
                ids.insert(s->id);
        navigation_.setListSelection(std::move(ids));
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        // popup() returns at once, so the menu has to outlive this handler: it lives on the heap
        // and deletes itself when closed.
        QMenu* menu = contextMenu(idsAt(at), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A scroll area reports the menu's position in viewport coordinates, so the viewport does
        // the mapping and not the list.
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // The centre of the row's rectangle stands for the click, so a double click finds its
        // activities by the same lookup as the context menu.
        IdSet ids = idsAt(list_->visualRect(index).center());
        navigation_.setListSelection(ids);
        // One window is opened, for the first id of the set. With no id, or when no function was
        // given to the constructor, none is opened.
        if (!ids.empty() && openWindow_)
            openWindow_(*ids.begin());
    });
    // New rows put activities at other positions, so the selection is set again from the ids. The
    // count and the no-match line depend on the number of rows and follow too.
    connect(rows_, &ActivityListItemModel::rowsRecomputed, this, [this] {
        applySelectionToList();
        refreshHeader();
        refreshNoMatch();
    });
    return list_;
}

// The empty state of a library without any item, over the column.
void ActivityListView::buildEmptyState()
{
    overlay_ = new DropHighlight(this);
    overlay_->hide();
    emptyState_ = new ContentUnavailableView("tray.and.arrow.down", QStringLiteral("Aucune activité"),
                                             QStringLiteral("Glissez ici un fichier GPX, FIT ou TCX pour démarrer."),
                                             this);
    emptyState_->setObjectName(QStringLiteral("activityListEmpty"));
    emptyState_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child of the column and not of the empty state: the children of a widget that lets the
    // mouse through get no clicks either.
    emptyImport_ = new QPushButton(QStringLiteral("Importer…"), this);
    emptyImport_->setObjectName(QStringLiteral("emptyLibraryImport"));
    emptyImport_->hide();
    // The label moves whenever its own layout settles, which the column's resize event does not
    // tell; eventFilter watches it to keep the button beneath it.
    static_cast<ContentUnavailableView*>(emptyState_)->descriptionLabel().installEventFilter(this);
    // The same command as the menu's, with its file dialog.
    connect(emptyImport_, &QPushButton::clicked, this, [this] {
        // Looked up by name at each click, so the action may be created after this view. Without
        // such an action the click does nothing.
        if (QAction* import = window()->findChild<QAction*>(QStringLiteral("importFiles")))
            import->trigger();
    });
}

// Connects the models to the refresh methods. Qt runs the slots of one signal in the order they
// were connected, so on a new snapshot the header and overlay are refreshed before gone activities
// leave the selection.
void ActivityListView::connectModels()
{
    const auto refresh = [this] {
        refreshHeader();
        refreshOverlay();
    };
    // Smart filters matter here because the title may be the name of one, and a renamed filter has
    // to show at once.
    for (auto signal : {&LibrarySnapshot::allActivitiesChanged, &LibrarySnapshot::smartFiltersChanged})
        connect(&listVM_.snapshot(), signal, this, refresh);
    connect(&listVM_.snapshot(), &LibrarySnapshot::allActivitiesChanged, this, &ActivityListView::forgetGoneSelection);
    connect(&listVM_.choices(), &LibraryChoices::filtersChanged, this, refresh);
    connect(&listVM_.choices(), &LibraryChoices::searchTextChanged, this, [this] {
        // Typed text returns here already equal and stops. Text changed elsewhere, such as a
        // search cleared by another part, differs once, is put in the field and comes back equal,
        // so the two cannot call each other without end.
        if (search_->text() != listVM_.choices().searchText())
            search_->setText(listVM_.choices().searchText());
        refreshNoMatch();
    });
    connect(&navigation_, &AppNavigationModel::sidebarSelectionChanged, this, &ActivityListView::refreshHeader);
    connect(&navigation_, &AppNavigationModel::listSelectionChanged, this, &ActivityListView::listSelectionChanged);
    connect(&navigation_, &AppNavigationModel::visualizationModeChanged, this, &ActivityListView::refreshSelectionBar);
    // The signal alone is the request: the token's value is not read, and with nothing selected no
    // prompt opens.
    connect(&navigation_, &AppNavigationModel::newRaidTokenChanged, this, [this] {
        if (!navigation_.listSelection().empty())
            promptNewRaid(navigation_.listSelection());
    });
    // The jobs whose progress statusText reads; a job added there has to be listed here too, or
    // its text would appear only at the next unrelated refresh.
    for (JobProgress* job : {&services_.imports().preparing(), &services_.imports().healthScan(),
                             &services_.imports().watchedFolderScan(), &services_.libraryJobs().reprocessing()})
        connect(job, &JobProgress::changed, this, &ActivityListView::refreshHeader);
}

// Hides the field without emptying it, so a search already typed goes on narrowing the list.
void ActivityListView::setSearchDisabled(bool disabled) { search_->setVisible(!disabled); }

// Names the sidebar's destination in full; fitTitle shortens it for display. A missing type gives
// an empty name and a missing year gives 0. For a type shown as "Vélo" and the year 2023, yearType
// gives "Vélo 2023" and courseType gives "Vélo (parcours)".
QString ActivityListView::title() const
{
    const SidebarDestination& d = navigation_.sidebarSelection();
    using Kind = SidebarDestination::Kind;
    const auto typeName = [&] { return d.type ? listText(displayName(*d.type)) : QString(); };
    switch (d.kind) {
    case Kind::activityType: return typeName();
    case Kind::courseType: return typeName() + QStringLiteral(" (parcours)");
    case Kind::raidType: return typeName() + QStringLiteral(" (raids)");
    case Kind::year: return QString::number(d.year.value_or(0));
    case Kind::yearType: return typeName() + u' ' + QString::number(d.year.value_or(0));
    case Kind::smartFilter:
        for (const SmartFilter& f : listVM_.snapshot().smartFilters())
            if (f.id == d.filterId)
                return QString::fromStdString(f.name);
        // Reached when the selected filter is not in the snapshot, for instance because it has
        // been deleted.
        return QStringLiteral("Filtre intelligent");
    case Kind::allActivities: return QStringLiteral("Toutes les activités");
    case Kind::allCourses: return QStringLiteral("Tous les parcours");
    case Kind::allRaids: return QStringLiteral("Tous les raids");
    }
    return {};
}

// Compares the rows shown with the library's total of the same kind. With 40 activities, 40 rows
// give "40 activité(s)" and 12 rows give "12 sur 40".
QString ActivityListView::subtitle() const
{
    const auto n = static_cast<std::size_t>(rows_->rowCount());
    const bool courses = navigation_.sidebarSelection().isCourses();
    const std::size_t total = courses ? listVM_.snapshot().courseCount() : listVM_.snapshot().activityCount();
    if (n == total)
        return QString::number(n) + (courses ? QStringLiteral(" parcours") : QStringLiteral(" activité(s)"));
    return QString::number(n) + QStringLiteral(" sur ") + QString::number(total);
}

// One line for several jobs, the first that applies winning: a file being prepared, then the
// health scan, then the watched folders, then the files read again. If both scans run and the
// health scan has no summary yet, the watched folders' summary is shown; if neither has one, a
// general text is.
std::optional<QString> ActivityListView::statusText() const
{
    ImportFlows& imports = services_.imports();
    if (imports.preparing().running()) {
        const QString progress = imports.preparing().summary();
        return progress.isNull() ? QStringLiteral("Analyse du fichier…") : progress;
    }
    const JobProgress& health = imports.healthScan();
    const JobProgress& watched = imports.watchedFolderScan();
    if (health.running() || watched.running()) {
        if (health.running() && !health.summary().isNull())
            return health.summary();
        if (watched.running() && !watched.summary().isNull())
            return watched.summary();
        return QStringLiteral("Analyse…");
    }
    // The files read again (after an upgrade of the library, or asked for),
    // which change the figures the list shows.
    const JobProgress& reread = services_.libraryJobs().reprocessing();
    if (reread.running() && !reread.summary().isNull())
        return reread.summary();
    return std::nullopt;
}

void ActivityListView::fitTitle()
{
    // A title wider than the column (a narrow window, a smart filter's long
    // name) ends in an ellipsis rather than under the buttons beside it.
    const QString full = title();
    const QString shown = title_->fontMetrics().elidedText(full, Qt::ElideRight, title_->contentsRect().width());
    title_->setText(shown);
    // The full name goes in the tooltip only when the title was cut, while screen readers are
    // given it in either case.
    title_->setToolTip(shown == full ? QString() : full);
    title_->setAccessibleName(full);
}

void ActivityListView::refreshHeader()
{
    fitTitle();
    subtitle_->setText(subtitle());
    const auto status = statusText();
    status_->setVisible(status.has_value());
    statusLabel_->setText(status.value_or(QString()));
    const bool empty = listVM_.choices().filters().isEmpty();
    filter_->setIcon(libraryIcon(empty ? "line.3.horizontal.decrease.circle" : "line.3.horizontal.decrease.circle.fill"));
}

// Follows both the selection and the visualization mode. The texts are set even while the bar is
// hidden, so it is up to date when it appears.
void ActivityListView::refreshSelectionBar()
{
    const auto& selection = navigation_.listSelection();
    selectionBar_->setVisible(!selection.empty());
    selectionCount_->setText(QString::number(selection.size()) + QStringLiteral(" sélectionnée(s)"));
    switch (navigation_.visualizationMode()) {
    case VisualizationMode::statistics: selectionMode_->setText(QStringLiteral("· statistiques sur la sélection")); break;
    case VisualizationMode::mapOverview: selectionMode_->setText(QStringLiteral("· affichées sur la carte")); break;
    case VisualizationMode::activities: selectionMode_->clear(); break;
    }
}

// Decides between empty state, drop highlight and neither. While a drag is over the column the
// highlight takes the place of the empty state, even in an empty library. No layout manages these
// widgets, so their geometry is set here, at each resize as well.
void ActivityListView::refreshOverlay()
{
    const bool empty = !dropTargeted_ && listVM_.snapshot().allActivities().empty();
    emptyState_->setVisible(empty);
    overlay_->setVisible(dropTargeted_);
    emptyState_->setGeometry(rect());
    overlay_->setGeometry(rect());
    emptyState_->raise();
    emptyImport_->setVisible(empty);
    placeEmptyImport();
    // Raised last, to lie above the empty state and the button that placeEmptyImport has just
    // raised.
    overlay_->raise();
}

void ActivityListView::refreshNoMatch()
{
    // Trimmed, so a search made of spaces counts as nothing typed.
    const QString typed = listVM_.choices().searchText().trimmed();
    // An empty library is left to the empty state, which says what to do; the no-match line is for
    // a search that finds nothing among existing activities.
    const bool none = !typed.isEmpty() && rows_->rowCount() == 0 && !listVM_.snapshot().allActivities().empty();
    noMatch_->setVisible(none);
    if (none)
        noMatch_->setText((listVM_.choices().scope() == LibraryScope::courses ? QStringLiteral("Aucun parcours")
                                                                              : QStringLiteral("Aucune activité"))
                          + QStringLiteral(" ne correspond à « ") + typed + QStringLiteral(" »"));
}

// An id is dropped only if the previous snapshot listed it and the new one does not. With {A, B}
// listed before, {B} now and {A, C} selected, A goes and C stays, since C may be a new activity
// that is selected before the snapshot has it.
void ActivityListView::forgetGoneSelection()
{
    IdSet listed;
    for (const ActivitySummary& a : listVM_.snapshot().allActivities())
        listed.insert(a.id);
    IdSet kept;
    for (const Uuid& id : navigation_.listSelection())
        if (listed.contains(id) || !listed_.contains(id))
            kept.insert(id);
    // Replaced before the selection is set, so whatever that signal sets off already finds the new
    // list. With nothing dropped, no signal is sent.
    listed_ = std::move(listed);
    if (kept.size() != navigation_.listSelection().size())
        navigation_.setListSelection(std::move(kept));
}

void ActivityListView::placeEmptyImport()
{
    // isHidden() reads the button's own flag, so the button is also placed while the window is not
    // yet on screen, when isVisible() would be false.
    if (emptyImport_->isHidden())
        return;
    const QLabel& text = static_cast<ContentUnavailableView*>(emptyState_)->descriptionLabel();
    // The middle of the text's lower edge, in the column's coordinates. If it lies at x = 160 and
    // the button is 90 wide, the button starts at 160 - 45 = 115, with a gap of 12 below the text.
    const QPoint below = text.mapTo(this, QPoint(text.width() / 2, text.height()));
    emptyImport_->adjustSize();
    emptyImport_->move(below.x() - emptyImport_->width() / 2, below.y() + 12);
    emptyImport_->raise();
}

void ActivityListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refreshOverlay();
}

// The row model has to know the new ids first, because applySelectionToList takes the ranges to
// select from it.
void ActivityListView::listSelectionChanged()
{
    rows_->setSelectedIds(navigation_.listSelection());
    applySelectionToList();
    refreshSelectionBar();
}

// Copies the row model's selection into the view. With the selection model's signals blocked, the
// view does not hear of the change and would not repaint by itself, hence the explicit update.
void ActivityListView::applySelectionToList()
{
    applyingSelection_ = true;
    {
        // The view would work out the region of every selected range to
        // repaint it (most of a keystroke's time with a scattered selection):
        // the whole viewport is repainted at once instead.
        const QSignalBlocker quiet(list_->selectionModel());
        list_->selectionModel()->select(rows_->selection(), QItemSelectionModel::ClearAndSelect);
    }
    list_->viewport()->update();
    applyingSelection_ = false;
}

// Serves three watched objects: the title, the empty state's text and the list. Returning true
// consumes an event; everything not handled here goes on to its target.
bool ActivityListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == title_ && event->type() == QEvent::Resize) {
        fitTitle();
        // The label still has to handle its own resize.
        return false;
    }
    // The empty state's text moves as its stack is laid out: the button follows.
    if (watched == &static_cast<ContentUnavailableView*>(emptyState_)->descriptionLabel()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeEmptyImport();
    // The list's own steps undone where they were taken: its keys go before the
    // window's shortcuts, which may be none once the deleted row's screen has gone.
    const auto undoKey = [](const QKeyEvent& key) {
        if (key.matches(QKeySequence::Undo))
            return 1;
        if (key.matches(QKeySequence::Redo) || QKeySequence(key.keyCombination()) == QKeySequence(QStringLiteral("Ctrl+Shift+Z")))
            return -1;
        return 0;
    };
    // Accepting the override tells Qt to deliver the key to the list as an ordinary press instead
    // of firing a shortcut; the KeyPress branch below then does the step.
    if (watched == list_ && event->type() == QEvent::ShortcutOverride && undoKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (const int step = undoKey(*key)) {
            // The window's group comes first, then the library's own steps. The key is consumed
            // even when there is neither, so it does not reach the view.
            if (undoGroup_)
                step > 0 ? undoGroup_->undo() : undoGroup_->redo();
            else if (QUndoStack* steps = listVM_.librarySteps())
                step > 0 ? steps->undo() : steps->redo();
            return true;
        }
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            // The rows are noted as plain numbers before anything is deleted, since the selection
            // may change once the deletion starts.
            std::vector<int> positions;
            for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
                positions.push_back(index.row());
            deleteRows(positions);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvel
