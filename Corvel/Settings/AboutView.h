#pragma once
// The "À propos" pane: the application's name and version.

#include <QWidget>

namespace corvel {

class AboutView final : public QWidget {
    Q_OBJECT
public:
    /// `version` as the application reports it; a blank one shows "—".
    explicit AboutView(const QString& version, QWidget* parent = nullptr);
};

} // namespace corvel
