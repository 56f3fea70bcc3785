/*
 * Builds the library tree from the list model's snapshot and keeps its current row in step with
 * the navigation model's destination. rebuild() recreates the rows whenever the snapshot's
 * activities, raids or smart filters change, then refits the minimum width and selects the row of
 * the current destination. User input goes the other way: the constructor's handlers read what a
 * row means from its item data and write it to the navigation model. rebuilding_ is raised while
 * code, not the user, changes the tree, so that the handlers for the current row and for expansion
 * ignore the signals this causes.
 */
#include "Corvel/Library/SidebarView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <map>

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Library/LibraryIcons.h"
#include "Corvel/Library/SmartFilterEditing.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelMapKit/MapTrackPalette.h"

// QVariant::fromValue() and value() need the type declared, and the macro has to stand at global
// scope, before its first use below.
Q_DECLARE_METATYPE(corvel::SidebarDestination)

namespace corvel {

namespace {

const QString newFilterLabel = QStringLiteral("Nouveau filtre intelligent…");

// What a row means is kept in column 0 under these roles. A missing one reads as an invalid
// QVariant, which is how the handlers tell rows apart: the "Années" and "Filtres intelligents"
// headings and the new-filter row have no DestinationRole.
enum Role { DestinationRole = Qt::UserRole + 1, FlagRole, YearRole, FilterRole, NewFilterRole };

QString sidebarText(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The groups whose expansion is remembered; a group's row holds its key's name.
constexpr std::array<const PreferenceKey<bool>*, 5> groupFlags = {
    &PreferenceKeys::sidebarTypesExpanded, &PreferenceKeys::sidebarParcoursExpanded,
    &PreferenceKeys::sidebarRaidsExpanded, &PreferenceKeys::sidebarYearsExpanded,
    &PreferenceKeys::sidebarSmartExpanded};

// Null for a name outside groupFlags, so a new remembered group needs an entry there as well as a
// FlagRole value on its row.
const PreferenceKey<bool>* groupFlag(const QString& name)
{
    for (const auto* key : groupFlags)
        if (name == sidebarText(key->name))
            return key;
    return nullptr;
}

// The row has no parent yet: the caller must add it to the tree or to another row, which then owns
// it. A count of 0 leaves the second column blank.
QTreeWidgetItem* makeRow(const QString& title, const QIcon& icon, int count)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, title);
    item->setIcon(0, icon);
    item->setText(1, count > 0 ? QString::number(count) : QString());
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void setDestination(QTreeWidgetItem* item, const SidebarDestination& d)
{
    item->setData(0, DestinationRole, QVariant::fromValue(d));
}

} // namespace

SidebarView::SidebarView(AppNavigationModel& navigation, LibraryModel& listVM, Settings& defaults,
                         QWidget* parent)
    : QWidget(parent), navigation_(navigation), listVM_(listVM), defaults_(defaults)
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(190);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Bibliothèque"), this);
    heading->setObjectName(QStringLiteral("sidebarTitle"));
    heading->setContentsMargins(12, 0, 12, 4);
    heading->setFont(Style::systemFont(QApplication::font().pointSizeF(), QFont::DemiBold));
    layout->addWidget(heading);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("sidebarTree"));
    tree_->setAccessibleName(QStringLiteral("Bibliothèque"));
    tree_->setColumnCount(2);
    tree_->setHeaderHidden(true);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setUniformRowHeights(true);
    layout->addWidget(tree_, 1);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (rebuilding_)
            return;
        if (!item) {
            navigation_.setSidebarSelection(SidebarDestination::allActivities());
            return;
        }
        // A row without a destination leaves the navigation as it was.
        const QVariant d = item->data(0, DestinationRole);
        if (d.isValid())
            navigation_.setSidebarSelection(d.value<SidebarDestination>());
    });
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, NewFilterRole).toBool())
            newSmartFilter();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant filter = item->data(0, FilterRole);
        if (!filter.isValid())
            return;
        // The text was written by rebuild() with Uuid::toString(). The filter is looked up in the
        // snapshot, so the editor gets its present state; no match does nothing.
        const Uuid id = *Uuid::parse(filter.toString().toStdString());
        for (const SmartFilter& f : listVM_.snapshot().smartFilters())
            if (f.id == id) {
                navigation_.setSidebarSelection(SidebarDestination::smartFilter(id));
                navigation_.setEditingSmartFilter(f);
                return;
            }
    });
    // Expanding and collapsing a group is remembered: in the defaults for the
    // groups, in the view for the years.
    const auto follow = [this](QTreeWidgetItem* item, bool expanded) {
        if (rebuilding_)
            return;
        if (const auto* key = groupFlag(item->data(0, FlagRole).toString()))
            setFlag(*key, expanded);
        // The set outlives the rows, so a year opened by the user is open again after a rebuild,
        // but not in a new view.
        const QVariant year = item->data(0, YearRole);
        if (year.isValid()) {
            if (expanded)
                expandedYears_.insert(year.toInt());
            else
                expandedYears_.erase(year.toInt());
        }
    };
    connect(tree_, &QTreeWidget::itemExpanded, this, [follow](QTreeWidgetItem* item) { follow(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [follow](QTreeWidgetItem* item) { follow(item, false); });
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = tree_->itemAt(at);
        const QVariant filter = item ? item->data(0, FilterRole) : QVariant();
        if (!filter.isValid())
            return;
        const Uuid id = *Uuid::parse(filter.toString().toStdString());
        for (const SmartFilter& f : listVM_.snapshot().smartFilters()) {
            if (f.id != id)
                continue;
            // popup() returns at once, so the actions run after this handler has ended. Each
            // captures its own copy of the filter, which stays valid even if the tree is rebuilt
            // while the menu is open.
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("Modifier…"), this, [this, f] { navigation_.setEditingSmartFilter(f); });
            menu->addAction(QStringLiteral("Supprimer"), this, [this, f] { deleteSmartFilter(f); });
            menu->popup(tree_->viewport()->mapToGlobal(at));
            return;
        }
    });

    // Each of these signals replaces all rows, so no item pointer may be kept across them.
    for (auto signal : {&LibrarySnapshot::allActivitiesChanged, &LibrarySnapshot::raidsChanged,
                        &LibrarySnapshot::smartFiltersChanged})
        connect(&listVM_.snapshot(), signal, this, &SidebarView::rebuild);
    connect(&navigation_, &AppNavigationModel::sidebarSelectionChanged, this, &SidebarView::selectDestination);
    rebuild();
}

bool SidebarView::flag(const PreferenceKey<bool>& key) const { return defaults_.value(key); }

// A value equal to the stored one is not written again. An absent key is written even if the value
// read for it is already the wanted one, which turns a default into a stored choice.
void SidebarView::setFlag(const PreferenceKey<bool>& key, bool value)
{
    if (!defaults_.contains(key) || defaults_.value(key) != value)
        defaults_.set(key, value);
}

// The filter goes first, then the selection if it pointed there. filter.id is still read after the
// deletion, so the argument must not refer to an entry that the deletion removes; the context menu
// passes its own copy.
void SidebarView::deleteSmartFilter(const SmartFilter& filter)
{
    listVM_.groups().deleteSmartFilter(filter.id);
    if (navigation_.sidebarSelection() == SidebarDestination::smartFilter(filter.id))
        navigation_.setSidebarSelection(SidebarDestination::allActivities());
}

void SidebarView::newSmartFilter() { navigation_.setEditingSmartFilter(SmartFilterEditing::newFilter()); }

// clear() loses the tree's own state, so expansion comes back from the preferences and
// expandedYears_, and the current row from the navigation model. The groups for routes, raids and
// years appear only when they have content; "Activités" and "Filtres intelligents" are there even
// when empty.
void SidebarView::rebuild()
{
    // Must be raised before clear(): losing the current row emits currentItemChanged with no item,
    // and the handler would otherwise move the navigation to all activities.
    rebuilding_ = true;
    tree_->clear();
    const QColor tint = Style::tintColor(palette());
    const auto typeRow = [](ActivityType t, int n, const SidebarDestination& d) {
        QTreeWidgetItem* item =
            makeRow(sidebarText(displayName(t)), sidebarIcon(symbolName(t), MapTrackPalette::color(t)), n);
        setDestination(item, d);
        return item;
    };

    const std::size_t activityCount = listVM_.snapshot().activityCount();
    const std::size_t courseCount = listVM_.snapshot().courseCount();

    auto* all = makeRow(QStringLiteral("Activités"), sidebarIcon("tray.full", tint), static_cast<int>(activityCount));
    setDestination(all, SidebarDestination::allActivities());
    all->setData(0, FlagRole, sidebarText(PreferenceKeys::sidebarTypesExpanded.name));
    tree_->addTopLevelItem(all);
    for (const auto& [t, n] : listVM_.snapshot().typeCounts(LibraryScope::activities))
        all->addChild(typeRow(t, n, SidebarDestination::activityType(t)));
    // setExpanded() works only on an item that is already in a tree, hence after
    // addTopLevelItem(). The groups and years below follow the same order.
    all->setExpanded(flag(PreferenceKeys::sidebarTypesExpanded));

    if (courseCount > 0) {
        auto* routes = makeRow(QStringLiteral("Parcours"),
                               sidebarIcon("point.topleft.down.to.point.bottomright.curvepath", tint),
                               static_cast<int>(courseCount));
        setDestination(routes, SidebarDestination::allCourses());
        routes->setData(0, FlagRole, sidebarText(PreferenceKeys::sidebarParcoursExpanded.name));
        tree_->addTopLevelItem(routes);
        for (const auto& [t, n] : listVM_.snapshot().typeCounts(LibraryScope::courses))
            routes->addChild(typeRow(t, n, SidebarDestination::courseType(t)));
        routes->setExpanded(flag(PreferenceKeys::sidebarParcoursExpanded));
    }

    if (!listVM_.snapshot().raids().empty()) {
        auto* raids = makeRow(QStringLiteral("Raids"), sidebarIcon("flag.2.crossed", QColor(255, 149, 0)),
                              static_cast<int>(listVM_.snapshot().raids().size()));
        setDestination(raids, SidebarDestination::allRaids());
        raids->setData(0, FlagRole, sidebarText(PreferenceKeys::sidebarRaidsExpanded.name));
        tree_->addTopLevelItem(raids);
        for (const auto& [t, n] : listVM_.groups().raidTypeCounts())
            raids->addChild(typeRow(t, n, SidebarDestination::raidType(t)));
        raids->setExpanded(flag(PreferenceKeys::sidebarRaidsExpanded));
    }

    if (const auto years = listVM_.snapshot().years(); !years.empty()) {
        auto* section = makeRow(QStringLiteral("Années"), QIcon(), 0);
        // Enabled but not selectable: the heading opens and closes the years without being a
        // destination itself.
        section->setFlags(Qt::ItemIsEnabled);
        section->setData(0, FlagRole, sidebarText(PreferenceKeys::sidebarYearsExpanded.name));
        tree_->addTopLevelItem(section);
        const auto byYear = listVM_.snapshot().typeCountsByYear();
        for (const auto& [year, n] : years) {
            auto* row = makeRow(QString::number(year), sidebarIcon("calendar", tint), n);
            setDestination(row, SidebarDestination::forYear(year));
            row->setData(0, YearRole, year);
            section->addChild(row);
            if (auto types = byYear.find(year); types != byYear.end())
                for (const auto& [t, count] : types->second)
                    row->addChild(typeRow(t, count, SidebarDestination::yearType(year, t)));
            row->setExpanded(expandedYears_.contains(year));
        }
        section->setExpanded(flag(PreferenceKeys::sidebarYearsExpanded));
    }

    auto* smart = makeRow(QStringLiteral("Filtres intelligents"), QIcon(), 0);
    smart->setFlags(Qt::ItemIsEnabled);
    smart->setData(0, FlagRole, sidebarText(PreferenceKeys::sidebarSmartExpanded.name));
    tree_->addTopLevelItem(smart);
    const QColor secondary = Style::secondaryColor(palette());
    // Read once for the loop below, which pairs counts[i] with smartFilters()[i]: both must have
    // the same order and length.
    const std::vector<int> counts = listVM_.groups().smartFilterCounts();
    for (std::size_t i = 0; i < listVM_.snapshot().smartFilters().size(); ++i) {
        const SmartFilter& f = listVM_.snapshot().smartFilters()[i];
        auto* row = makeRow(QString::fromStdString(f.name), sidebarIcon("folder.badge.gearshape", secondary),
                            counts[i]);
        setDestination(row, SidebarDestination::smartFilter(f.id));
        row->setData(0, FilterRole, QString::fromStdString(f.id.toString()));
        smart->addChild(row);
    }
    auto* add = makeRow(newFilterLabel, Icons::named("plus", secondary), 0);
    add->setForeground(0, secondary);
    add->setData(0, NewFilterRole, true);
    add->setFlags(Qt::ItemIsEnabled);
    smart->addChild(add);
    smart->setExpanded(flag(PreferenceKeys::sidebarSmartExpanded));
    rebuilding_ = false;
    fitOwnLabels();
    selectDestination();
}

void SidebarView::fitOwnLabels()
{
    // "Nouveau filtre intelligent…" sits two levels in (the decorated root
    // and its group), after its icon and before the count column; the names
    // users give their filters elide instead.
    const QStyle* style = tree_->style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const int icon = tree_->iconSize().isValid() ? tree_->iconSize().width()
                                                 : style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree_);
    int counts = 0;
    // The iterator visits collapsed rows too, so opening a group later needs no new width.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        counts = std::max(counts, tree_->fontMetrics().horizontalAdvance((*it)->text(1)));
    // The count column keeps the header's minimum width even when empty.
    counts = std::max(counts + 2 * textMargin, tree_->header()->minimumSectionSize());
    // Two indentations, the icon, a margin on both sides of icon and label, the label and the
    // count column. With an indentation of 20, an icon of 16, a margin of 3, a label of 170 and a
    // count column of 30, that is 40 + 16 + 12 + 170 + 30 = 268.
    const int row = 2 * tree_->indentation() + icon + 4 * textMargin +
                    tree_->fontMetrics().horizontalAdvance(newFilterLabel) + counts;
    const int frame = 2 * tree_->frameWidth() + tree_->verticalScrollBar()->sizeHint().width();
    // The scroll bar's width is reserved even while it is hidden, so its appearance does not cut
    // the label. With the 268 above, no frame and a bar of 14, the minimum becomes 268 + 14 + 8 =
    // 290; a smaller sum than 190 gives 190.
    setMinimumWidth(std::max(190, row + frame + 8));
}

// Makes the row of the navigation's destination current without writing it back. The search goes
// from the top, parents before children, and the first equal destination wins.
void SidebarView::selectDestination()
{
    const SidebarDestination wanted = navigation_.sidebarSelection();
    QTreeWidgetItemIterator it(tree_);
    while (*it) {
        const QVariant d = (*it)->data(0, DestinationRole);
        if (d.isValid() && d.value<SidebarDestination>() == wanted) {
            // The destination already comes from the navigation model, and a group that Qt may
            // open to show the row is not the user's choice, so the handlers must stay out.
            rebuilding_ = true;
            tree_->setCurrentItem(*it);
            rebuilding_ = false;
            return;
        }
        ++it;
    }
    // No row has the destination, for example all raids once the last raid is gone. The tree then
    // has no current row, and the flag keeps the handler from replacing the destination with all
    // activities.
    rebuilding_ = true;
    tree_->setCurrentItem(nullptr);
    rebuilding_ = false;
}

} // namespace corvel
