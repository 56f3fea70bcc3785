#pragma once
// The one presentation of "nothing to show here": a tinted symbol, a title and
// a secondary description, centred in the space given. Every empty state of
// the application uses it, so they read alike.

#include <string_view>

#include <QWidget>

class QLabel;

namespace corvel {

class ContentUnavailableView final : public QWidget {
public:
    ContentUnavailableView(std::string_view symbol, const QString& title, const QString& description,
                           QWidget* parent = nullptr);

    QLabel& titleLabel() const noexcept { return *title_; }
    QLabel& descriptionLabel() const noexcept { return *description_; }
    void setDescription(const QString& text);

private:
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
};

} // namespace corvel
