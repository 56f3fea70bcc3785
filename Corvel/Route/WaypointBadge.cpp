/*
 * Decides how a waypoint of an editable route looks and which menu entries it offers, then draws
 * the badge and runs the chosen entry. The rules return plain values: forWaypoint() a badge, the
 * two menu functions a list of entries. buildWaypointMenu() turns such a list into a QMenu whose
 * actions reach the RouteEditingModel through applyWaypointMenuAction(). Position counts as well
 * as role, since a shaping point at either end stands for the departure or the arrival.
 */
#include "Corvel/Route/WaypointBadge.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Style/Icons.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"

namespace corvel {

using Role = RouteWaypoint::Role;

WaypointBadge WaypointBadge::forWaypoint(Role role, std::size_t index, std::size_t count, bool selected,
                                         std::optional<int> stageNumber, const std::optional<std::string>& label,
                                         const QColor& accent)
{
    WaypointBadge b;
    const auto textBadge = [&](const QString& caption, bool small, const QColor& tint) {
        b.kind = Kind::text;
        b.text = caption;
        b.compact = small;
        b.color = tint;
    };
    const auto symbolBadge = [&](std::string name, double points, const QColor& tint) {
        b.kind = Kind::symbol;
        b.symbol = std::move(name);
        b.symbolPoints = points;
        b.color = tint;
    };
    const auto labelOr = [&](const char* fallback) {
        return label ? QString::fromStdString(*label) : QString::fromLatin1(fallback);
    };
    // The order of the tests decides. Stage number 2 gives "J2" in palette colour 1, whatever the
    // role, and a point of interest at index 0 shows its label or "P", not the crossed flags. Both
    // flags need at least two waypoints, so a lone shaping point falls through to the compact text
    // badge.
    if (stageNumber)
        textBadge(QStringLiteral("J%1").arg(*stageNumber), false, MapTrackPalette::paletteColor(*stageNumber - 1));
    else if (role == Role::poi)
        textBadge(labelOr("P"), false, SystemColors::orange());
    else if (role == Role::shaping && index == 0 && count > 1)
        symbolBadge("flag.2.crossed.fill", 15, SystemColors::green());
    else if (role == Role::shaping && count >= 2 && index == count - 1)
        symbolBadge("flag.checkered", 14, SystemColors::red());
    else if (role == Role::stageStop)
        symbolBadge("mappin.circle.fill", 17, SystemColors::orange());
    else
        textBadge(labelOr("T"), true, SystemColors::gray());
    // Selection replaces the colour only; text, symbol and size stay as chosen above.
    if (selected)
        b.color = accent;
    return b;
}

void paintWaypointBadge(QPainter& p, const QRect& frame, const WaypointBadge& badge)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (badge.kind == WaypointBadge::Kind::symbol) {
        // The icons leave a margin inside their box that the system's symbols do not.
        const int side = static_cast<int>(std::lround(badge.symbolPoints * 1.25));
        // A 14 point symbol gives 17.5, rounded to 18, so the box starts 9 left of and 9 above the
        // centre.
        const QRect glyph(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
        Icons::named(badge.symbol, badge.color).paint(&p, glyph);
        p.restore();
        return;
    }
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(badge.compact ? 9 : 11);
    const QFontMetricsF metrics(font);
    // The box grows with the text, 5 on each side, while its height depends only on compact.
    const double width = metrics.horizontalAdvance(badge.text) + 10;
    const double height = badge.compact ? 17 : 22;
    // QRect::center() names a whole pixel; the added half moves to the middle of that pixel.
    const QRectF shape(frame.center().x() + 0.5 - width / 2, frame.center().y() + 0.5 - height / 2, width, height);
    QPainterPath path;
    path.addRoundedRect(shape, 5, 5);
    p.fillPath(path, badge.color);
    p.setPen(QPen(Qt::white, 1));
    p.drawPath(path);
    p.setFont(font);
    p.drawText(shape, Qt::AlignCenter, badge.text);
    p.restore();
}

std::vector<WaypointMenuItem> waypointTypeMenu(Role role, std::size_t index, std::size_t count)
{
    using A = WaypointMenuItem::Action;
    std::vector<WaypointMenuItem> items;
    if (count <= 1)
        return items;
    // Index 0 of 3 with the shaping role gets point of interest, divider, arrival. Index 1 of 3
    // gets all five actions around the divider.
    const bool interior = index > 0 && index + 1 < count;
    if (interior)
        items.push_back({A::shaping, QStringLiteral("Point de tracé"), "point.topleft.down.to.point.bottomright.curvepath"});
    items.push_back({A::poi, QStringLiteral("Point d'intérêt"), "mappin"});
    if (interior)
        items.push_back({A::stageStop, QStringLiteral("Fin d'étape (parcours sur plusieurs jours)"), "flag.fill"});
    items.push_back({A::divider, {}, {}});
    // A first waypoint with another role keeps this entry, because only the shaping role makes it
    // show as the departure.
    if (!(index == 0 && role == Role::shaping))
        items.push_back({A::departure, QStringLiteral("Définir comme départ"), "flag.2.crossed.fill"});
    if (!(index + 1 == count && role == Role::shaping))
        items.push_back({A::arrival, QStringLiteral("Définir comme arrivée"), "flag.checkered"});
    return items;
}

std::vector<WaypointMenuItem> waypointContextMenu(std::size_t index, std::size_t count)
{
    using A = WaypointMenuItem::Action;
    // Written as index + 1 < count because count - 1 would wrap for a count of 0. A route of one
    // or two waypoints has no interior and gets an empty list.
    if (!(index > 0 && index + 1 < count))
        return {};
    return {{A::shaping, QStringLiteral("Point de tracé"), "point.topleft.down.to.point.bottomright.curvepath"},
            {A::poi, QStringLiteral("Point d'intérêt"), "mappin"},
            {A::stageStop, QStringLiteral("Fin d'étape"), "flag.fill"}};
}

QString waypointTypeMenuHelp() { return QStringLiteral("Type du point · définir comme départ/arrivée"); }

void applyWaypointMenuAction(RouteEditingModel& model, WaypointMenuItem::Action action, const Uuid& id)
{
    using A = WaypointMenuItem::Action;
    // Without a default case, compilers that check enum switches can report a new action that has
    // no branch here.
    switch (action) {
    case A::shaping: model.setRole(Role::shaping, id); break;
    case A::poi: model.setRole(Role::poi, id); break;
    case A::stageStop: model.setRole(Role::stageStop, id); break;
    case A::departure: model.setDeparture(id); break;
    case A::arrival: model.setArrival(id); break;
    case A::divider: break;
    }
}

QMenu* buildWaypointMenu(const std::vector<WaypointMenuItem>& items, RouteEditingModel& model, const Uuid& id,
                         QWidget* parent)
{
    // The parent owns the menu; with a null parent the caller has to delete it.
    auto* menu = new QMenu(parent);
    QPointer<RouteEditingModel> target(&model);
    for (const auto& item : items) {
        if (item.action == WaypointMenuItem::Action::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(Icons::named(item.symbol), item.label);
        // Action and id are copied, so the entry still acts on the same waypoint if the rows move
        // while the menu is open. The QPointer makes the click do nothing once the model is gone.
        QObject::connect(action, &QAction::triggered, menu, [target, a = item.action, id] {
            if (target)
                applyWaypointMenuAction(*target, a, id);
        });
    }
    return menu;
}

} // namespace corvel
