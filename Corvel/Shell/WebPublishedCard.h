#pragma once
// The card that shows a published web page or film (an activity's, a
// route's, a raid's): its address as a link and its actions, publish again,
// open, copy the link, and, where the item can be taken off the web, remove
// it. Its owner says when it shows and what runs; the card copies the link
// itself.

#include <optional>
#include <string>

#include <QString>

#include "Corvel/Style/RoundedPanel.h"

class QLabel;
class QToolButton;

namespace corvel {

class WebPublishedCard : public RoundedPanel {
    Q_OBJECT

public:
    /// What the card says: a web page by default.
    struct Look {
        const char* symbol = "globe";
        QString caption = QStringLiteral("Publié sur le web");
        QString redoText = QStringLiteral("Republier");
        QString redoHelp = QStringLiteral("Republier avec les mêmes paramètres");
        /// Offers "Supprimer".
        bool removable = true;
        /// While publishing, the redo label gives way to the turning arrows.
        bool busyMark = true;
        /// The link a point smaller than the card's text.
        bool smallerLink = false;
    };
    /// A published film's: "Film publié", made and published again through the film's options, never removed.
    static Look filmLook();

    explicit WebPublishedCard(QWidget* parent = nullptr) : WebPublishedCard(Look{}, parent) {}
    WebPublishedCard(const Look& look, QWidget* parent);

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

    Look look_;
    std::optional<std::string> address_;
    QToolButton* republish_;
    QToolButton* open_;
    QToolButton* copy_;
    QToolButton* remove_;
    QLabel* link_;
};

} // namespace corvel
