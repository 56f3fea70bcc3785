#pragma once
// The small "ALPHA 1.4 (212)" capsule in the bottom-leading corner of every
// window's normal content, on a strip of its own under the content so that it
// covers nothing. It takes no clicks.

#include <QLabel>

namespace corvel {

class VersionBadge final : public QLabel {
    Q_OBJECT

public:
    explicit VersionBadge(QWidget* parent);

    /// "ALPHA " and the version string.
    static QString badgeText();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvel
