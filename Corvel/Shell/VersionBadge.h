#pragma once
// The small "ALPHA 1.4 (212)" capsule laid over the bottom-leading corner of
// every window's normal content. It takes no clicks: they reach the content
// beneath.

#include <QLabel>

namespace corvel {

class VersionBadge final : public QLabel {
    Q_OBJECT

public:
    explicit VersionBadge(QWidget* parent);

    /// "ALPHA " and the version string.
    static QString badgeText();

    /// Places the badge 8 points in from the bottom-left corner of its parent.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvel
