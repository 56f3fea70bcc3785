#pragma once
// The wheel over a map that lies in a scrolling screen: the page scrolls on a
// plain wheel and the map zooms with Ctrl held, or once it was clicked (until
// the pointer leaves it). The first plain wheel says so in a hint over the
// map's centre, for 3 s. One rule for every map inside a scrolling page.
// Main thread.

#include <QObject>

class QLabel;
class QWidget;

namespace corvel {

class MapWheelGuard final : public QObject {
    Q_OBJECT

public:
    /// Watches `map`, which owns the guard.
    explicit MapWheelGuard(QWidget& map);

    /// "Ctrl + molette pour zoomer, ou cliquez d'abord sur la carte".
    QLabel* hint() const noexcept { return hint_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeHint();

    QWidget& map_;
    QLabel* hint_;
    bool taken_ = false;
    bool hintShown_ = false;
};

} // namespace corvel
