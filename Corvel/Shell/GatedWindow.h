#pragma once
// A top-level window whose normal content carries the version badge and, for
// the gated kinds (main, item and stage windows), gives way to the
// update-required screen while the update gate says this build is too old.

#include <QMainWindow>
#include <QPointer>

class QStackedWidget;
class QVBoxLayout;

namespace corvel {

class UpdateGate;
class UpdateRequiredView;
class VersionBadge;

class GatedWindow : public QMainWindow {
    Q_OBJECT

public:
    /// `gated` false: the gate never covers this window (the settings window).
    GatedWindow(UpdateGate& gate, bool gated, QWidget* parent = nullptr);
    ~GatedWindow() override;

    /// Replaces the content of the normal page (the window takes it over);
    /// none leaves the page empty.
    void setContent(QWidget* content);
    QWidget* content() const noexcept { return content_; }

    /// True while the normal content, not the update-required screen, is shown.
    bool showsNormalContent() const;
    VersionBadge* badge() const noexcept { return badge_; }
    UpdateRequiredView* updateRequiredView() const noexcept { return required_; }
    UpdateGate& gate() const noexcept { return gate_; }

signals:
    /// Each time the normal content comes on screen: the window opens, or the
    /// gate opens again.
    void normalContentShown();

protected:
    void showEvent(QShowEvent* event) override;
    /// Called with the signal above.
    virtual void onNormalContentShown() {}
    /// Called when the update-required screen takes the normal content's place.
    virtual void onNormalContentHidden() {}

private:
    void applyGate();

    UpdateGate& gate_;
    const bool gated_;
    QStackedWidget* pages_;
    QWidget* normalPage_;
    QVBoxLayout* contentLayout_;
    QPointer<QWidget> content_;
    VersionBadge* badge_;
    UpdateRequiredView* required_ = nullptr;
    bool announcedNormal_ = false;
};

} // namespace corvel
