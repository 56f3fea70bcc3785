/*
 * Decides which of the three columns show, from the splitter's width, the user's choice and the
 * detail-only mode. The public setters change one of the latter two and call apply, which works
 * out the whole state again; the event filter calls it too when the splitter is resized or its
 * layout changes. Since apply alone touches visibility, the columns, the button and the splitter's
 * minimum width stay in step.
 */
#include "Corvel/App/ContentColumns.h"

#include <QEvent>
#include <QKeySequence>
#include <QSplitter>
#include <QToolButton>

#include <algorithm>

#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {

// A widget without a layout may report a hint of -1; the larger of the two is then its explicit
// minimum.
int leastWidth(const QWidget& w) { return std::max(w.minimumWidth(), w.minimumSizeHint().width()); }

} // namespace

ContentColumns::ContentColumns(QSplitter& split, QWidget& sidebar, QWidget& list, QWidget& detail)
    : QObject(&split), split_(split), sidebar_(sidebar), list_(list), detail_(detail)
{
    split_.installEventFilter(this);
}

QToolButton* ContentColumns::makeToggle(QWidget* parent)
{
    toggle_ = new QToolButton(parent);
    toggle_->setObjectName(QStringLiteral("sidebarToggle"));
    toggle_->setIcon(Icons::named("sidebar.left"));
    toggle_->setAccessibleName(QStringLiteral("Barre latérale"));
    toggle_->setCheckable(true);
    toggle_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(toggle_, &QToolButton::clicked, this, [this] { setSidebarShown(!sidebarShown()); });
    apply();
    return toggle_;
}

// isHidden tells whether the widget itself was hidden; isVisible would also be false before the
// window shows or while the splitter is hidden.
bool ContentColumns::sidebarShown() const { return !sidebar_.isHidden(); }

void ContentColumns::setSidebarShown(bool shown)
{
    choice_ = shown ? Choice::shown : Choice::hidden;
    apply();
}

void ContentColumns::placeChosen()
{
    if (!roomForAll() && choice_ == Choice::shown) {
        choice_ = Choice::automatic;
        apply();
    }
}

void ContentColumns::setDetailOnly(bool only)
{
    detailOnly_ = only;
    apply();
}

bool ContentColumns::roomForAll() const
{
    // Two handles part three columns: least widths of 200, 260 and 400 with 5-pixel handles need
    // 870.
    const int handles = 2 * split_.handleWidth();
    return split_.width() >= leastWidth(sidebar_) + leastWidth(list_) + leastWidth(detail_) + handles;
}

void ContentColumns::apply()
{
    bool sidebar = false;
    bool list = false;
    if (!detailOnly_) {
        if (roomForAll()) {
            sidebar = choice_ != Choice::hidden;
            list = true;
        } else {
            // Two columns at most: the sidebar the user asked for in the list's place.
            sidebar = choice_ == Choice::shown;
            list = !sidebar;
        }
    }
    // The window may be as narrow as two columns: below three the sidebar gives way.
    const int two = std::max(leastWidth(sidebar_), leastWidth(list_)) + leastWidth(detail_) + split_.handleWidth();
    // With those widths, two is 260 + 400 + 5 = 665, so from 665 to 869 either the sidebar or the
    // list shows beside the detail. Changes are made only on a difference, as they can raise the
    // layout requests that call apply.
    if (split_.minimumWidth() != (detailOnly_ ? 0 : two))
        split_.setMinimumWidth(detailOnly_ ? 0 : two);
    const bool changed = sidebar != sidebarShown();
    if (sidebar_.isHidden() == sidebar)
        sidebar_.setVisible(sidebar);
    if (list_.isHidden() == list)
        list_.setVisible(list);
    if (toggle_) {
        toggle_->setVisible(!detailOnly_);
        toggle_->setChecked(sidebar);
        const QString help =
            sidebar ? QStringLiteral("Masquer la barre latérale") : QStringLiteral("Afficher la barre latérale");
        toggle_->setToolTip(help + QStringLiteral(" (Ctrl+Alt+S)"));
    }
    if (changed)
        emit sidebarShownChanged();
}

bool ContentColumns::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &split_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        apply();
    return QObject::eventFilter(watched, event);
}

} // namespace corvel
