// The list's menus: sort, filters, and the rows' context menu.
#include "Corvel/Library/ActivityListView.h"

#include <QAction>
#include <QMenu>

#include <functional>

#include "Corvel/Library/ActivityTypeMenu.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/MenuText.h"

namespace corvel {

namespace {

// The length is passed along because a `string_view` need not end in a null character.
QString utf8Label(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

void ActivityListView::rebuildSortMenu()
{
    QMenu* menu = sort_->menu();
    // Clearing deletes the entries this menu owns, and their connections with them, so rebuilding
    // does not stack up handlers.
    menu->clear();
    for (ActivitySortOrder order : allCases<ActivitySortOrder>()) {
        QAction* entry = menu->addAction(utf8Label(label(order)));
        entry->setCheckable(true);
        entry->setChecked(order == listVM_.choices().sortOrder());
        connect(entry, &QAction::triggered, this, [this, order] { listVM_.choices().setSortOrder(order); });
    }
}

void ActivityListView::rebuildFilterMenu()
{
    QMenu* menu = filter_->menu();
    menu->clear();
    // A copy that serves the check marks and the reset entry only; the handlers fetch the filters
    // again.
    const ActivityFilters current = listVM_.choices().filters();
    if (!current.isEmpty()) {
        menu->addAction(QStringLiteral("Réinitialiser les filtres"), this, [this] { listVM_.choices().setFilters({}); });
        menu->addSeparator();
    }
    // Adds one checkable entry whose click applies `flip` to the filters. `flip` is held by value
    // because the entry outlives this function.
    const auto toggle = [this](QMenu* into, const QString& name, bool on, std::function<void(ActivityFilters&)> flip) {
        QAction* entry = into->addAction(menuText(name));
        entry->setCheckable(true);
        entry->setChecked(on);
        connect(entry, &QAction::triggered, this, [this, flip] {
            // Read at the click, not when the menu was built, so a filter changed in between is
            // kept.
            ActivityFilters next = listVM_.choices().filters();
            flip(next);
            listVM_.choices().setFilters(std::move(next));
        });
    };
    // `erase` returns how many it removed, so 0 means the value was absent and must go in. With
    // {2023} set, choosing 2024 gives {2023, 2024}; choosing 2023 then leaves {2024}.
    const auto flipIn = [](auto& set, auto value) {
        if (!set.erase(value))
            set.insert(value);
    };
    QMenu* types = menu->addMenu(QStringLiteral("Type"));
    // The handlers here and below copy their value in the capture, since they run long after the
    // loop variable is gone.
    for (const auto& [type, n] : LibrarySnapshot::typeCounts(listVM_.snapshot().activities()))
        toggle(types, utf8Label(displayName(type)) + QStringLiteral(" (%1)").arg(n), current.activityTypes.contains(type),
               [type = type, flipIn](ActivityFilters& f) { flipIn(f.activityTypes, type); });
    // Years, sources and tags get a submenu only when there is something to list; the type submenu
    // is added regardless.
    if (const auto years = listVM_.snapshot().years(); !years.empty()) {
        QMenu* sub = menu->addMenu(QStringLiteral("Année"));
        for (const auto& [year, n] : years)
            toggle(sub, QString::number(year) + QStringLiteral(" (%1)").arg(n), current.years.contains(year),
                   [year = year, flipIn](ActivityFilters& f) { flipIn(f.years, year); });
    }
    if (const auto sources = listVM_.snapshot().sources(); !sources.empty()) {
        QMenu* sub = menu->addMenu(QStringLiteral("Source"));
        for (const auto& [source, n] : sources)
            toggle(sub, QString::fromStdString(source.displayName()) + QStringLiteral(" (%1)").arg(n),
                   current.sources.contains(source),
                   [source = source, flipIn](ActivityFilters& f) { flipIn(f.sources, source); });
    }
    if (const auto tags = listVM_.snapshot().tags(); !tags.empty()) {
        QMenu* sub = menu->addMenu(QStringLiteral("Tags"));
        for (const auto& [tag, n] : tags)
            toggle(sub, QString::fromStdString(tag) + QStringLiteral(" (%1)").arg(n), current.tags.contains(tag),
                   [tag = tag, flipIn](ActivityFilters& f) { flipIn(f.tags, tag); });
    }
}

// Builds a new menu for `ids`, owned by `parent` if there is one. Each command captures its own
// copy of the ids, so it acts on the set the menu was opened for even if the selection changes
// meanwhile.
QMenu* ActivityListView::contextMenu(const IdSet& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("activityContextMenu"));
    QMenu* types = menu->addMenu(QStringLiteral("Changer le type"));
    addActivityTypeMenu(*types, std::nullopt, [this, ids](ActivityType type) {
        listVM_.edits().changeTypeOfSelection(ids, type);
    });
    QMenu* raid = menu->addMenu(QStringLiteral("Raid"));
    raid->addAction(QStringLiteral("Nouveau raid…"), this, [this, ids] { promptNewRaid(ids); });
    // Without a raid to choose from, the submenu would open empty.
    if (!listVM_.snapshot().raids().empty()) {
        QMenu* add = raid->addMenu(QStringLiteral("Ajouter au raid"));
        for (const Raid& r : listVM_.snapshot().raids())
            add->addAction(menuText(r.name), this,
                           [this, raidId = r.id, ids] { listVM_.groups().addToRaid(raidId, ids); });
    }
    // One walk over the library gathers what the optional entries below depend on. Ids that are
    // not found add nothing, so a set of unknown ids gets none of those entries.
    bool inRaid = false;
    bool anyActivity = false;
    bool anyRoute = false;
    const ActivitySummary* single = nullptr;
    for (const ActivitySummary& s : listVM_.snapshot().allActivities()) {
        if (!ids.contains(s.id))
            continue;
        inRaid = inRaid || s.raidId.has_value();
        anyActivity = anyActivity || !s.isCourse;
        anyRoute = anyRoute || s.isCourse;
        // Set only when exactly one id was asked for and the snapshot holds it. The pointer leads
        // into the snapshot and serves only while the menu is being built.
        if (ids.size() == 1 && !single)
            single = &s;
    }
    // One selected activity in a raid is enough; the command still receives the whole set.
    if (inRaid)
        raid->addAction(QStringLiteral("Retirer du raid"), this, [this, ids] { listVM_.groups().removeFromRaid(ids); });
    if (single) {
        if (single->isCourse)
            menu->addAction(QStringLiteral("Ouvrir le parcours"), this,
                            [this, id = single->id] { navigation_.selectCourse(id); });
        else
            menu->addAction(QStringLiteral("Faire un parcours de cette trace"), this,
                            [this, summary = *single] { makeRoute(summary); });
    }
    menu->addSeparator();
    // The two entries are independent: a mixed selection offers both, and either one applies to
    // all the ids, including those already of that kind.
    if (anyActivity)
        menu->addAction(QStringLiteral("Classer comme parcours"), this,
                        [this, ids] { listVM_.edits().setIsCourseOfSelection(ids, true); });
    if (anyRoute)
        menu->addAction(QStringLiteral("Classer comme activité"), this,
                        [this, ids] { listVM_.edits().setIsCourseOfSelection(ids, false); });
    menu->addSeparator();
    // The set is copied into a vector, in the set's own iteration order, because
    // `deleteActivities` takes an ordered list.
    menu->addAction(QStringLiteral("Supprimer"), this,
                    [this, ids] { deleteActivities(std::vector<Uuid>(ids.begin(), ids.end())); });
    return menu;
}

} // namespace corvel
