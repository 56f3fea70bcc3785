#include "Corvel/Raid/RaidFullscreenMap.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QToolButton>

#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/Icons.h"

namespace corvel {

namespace {
constexpr int exitInset = 16;
constexpr int fadeMilliseconds = 180;
} // namespace

RaidFullscreenMap::RaidFullscreenMap(std::vector<ActivitySummary> stages, SqliteActivityRepository& repository,
                                     WindowModel& windowModel, Settings& defaults,
                                     const std::optional<TrackMapView::TileSource>& tiles, QWidget* window)
    : QWidget(window), windowModel_(windowModel), exit_(nullptr)
{
    setObjectName(QStringLiteral("raidFullscreenMap"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // Whichever stage is picked, the map closes and nothing is selected.
    map_ = new MapOverviewView(std::move(stages), repository, windowModel, defaults,
                               [this](Uuid) { windowModel_.setFullscreenRaidId(std::nullopt); }, true, this);
    map_->setObjectName(QStringLiteral("raidFullscreenOverview"));
    if (tiles)
        map_->setTileSource(*tiles);

    exit_ = new QToolButton(this);
    exit_->setObjectName(QStringLiteral("exitFullscreenButton"));
    exit_->setIcon(Icons::named("arrow.down.right.and.arrow.up.left"));
    exit_->setIconSize(QSize(20, 20));
    exit_->setFixedSize(40, 40);
    exit_->setToolTip(QStringLiteral("Quitter le plein écran"));
    exit_->setAccessibleName(exit_->toolTip());
    exit_->setCursor(Qt::PointingHandCursor);
    exit_->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(0,0,0,0.12); border-radius: 20px;"
                                        " background: rgba(246,246,246,0.92); }"));
    connect(exit_, &QToolButton::clicked, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { windowModel_.setFullscreenRaidId(std::nullopt); });

    window->installEventFilter(this);
    setGeometry(window->rect());
    place();
    show();
    raise();
    setFocus();
    fade(0, 1, false);
}

void RaidFullscreenMap::setStages(std::vector<ActivitySummary> stages) { map_->setActivities(std::move(stages)); }

void RaidFullscreenMap::fade(double from, double to, bool thenDelete)
{
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(from);
    setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(fadeMilliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QPropertyAnimation::finished, this, [this, thenDelete] {
        if (thenDelete) {
            deleteLater();
            return;
        }
        // Drawn straight again once shown: the effect would repaint through an off-screen picture.
        setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RaidFullscreenMap::leave()
{
    setEnabled(false);
    fade(1, 0, true);
}

void RaidFullscreenMap::place()
{
    map_->setGeometry(rect());
    exit_->move(width() - exitInset - exit_->width(), exitInset);
    exit_->raise();
}

void RaidFullscreenMap::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool RaidFullscreenMap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace corvel
