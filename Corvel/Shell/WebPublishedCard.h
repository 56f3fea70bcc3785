#pragma once
// The card that shows a published web page (an activity's, a route's): its
// address as a link and four actions, republish with the stored options,
// open, copy the link, and remove the page from the web. Its owner says
// when it shows and what runs; the card copies the link itself.

#include <optional>
#include <string>

#include "Corvel/Style/RoundedPanel.h"

class QLabel;
class QToolButton;

namespace corvel {

class WebPublishedCard : public RoundedPanel {
    Q_OBJECT

public:
    explicit WebPublishedCard(QWidget* parent = nullptr);

    QToolButton* republishButton() const noexcept { return republish_; }
    QToolButton* openButton() const noexcept { return open_; }
    QToolButton* copyButton() const noexcept { return copy_; }
    QToolButton* removeButton() const noexcept { return remove_; }
    QLabel* link() const noexcept { return link_; }

    /// Shown when `shown` and the address parses as an address; republish and
    /// remove need the storage zone and wait while either runs.
    void present(const std::optional<std::string>& address, bool shown, bool configured, bool publishing,
                 bool removing);

signals:
    void republishRequested();
    void removeRequested();
    /// "Ouvrir" or the link.
    void openRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideLink();

    std::optional<std::string> address_;
    QToolButton* republish_;
    QToolButton* open_;
    QToolButton* copy_;
    QToolButton* remove_;
    QLabel* link_;
};

} // namespace corvel
