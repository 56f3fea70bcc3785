/*
 * Builds the card's controls once, then changes them through `present`. The constructor applies
 * the look and wires the buttons; `present` stores the address, decides whether the card shows,
 * and sets the icons, enabled states and link from the flags it receives. `elideLink` works from
 * the stored address, so a resize can shorten the link again without a new `present`.
 */
#include "Corvel/Shell/WebPublishedCard.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Shell/Publication.h"
#include "Corvel/Shell/WebAddress.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QToolButton* actionButton(QWidget* parent, const QString& name, const QString& text, const QString& help)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    // An icon-only button has no text to be read out, so its help becomes the accessible name.
    b->setAccessibleName(text.isEmpty() ? help : text);
    b->setToolTip(help);
    b->setIconSize(QSize(14, 14));
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return b;
}

/// The stored text reads as an address (the card is shown for it).
bool parses(const std::optional<std::string>& address)
{
    if (!address)
        return false;
    // Looser than `isWebAddress`: any scheme passes. An `ftp` address therefore shows the card,
    // but with "Ouvrir" disabled and the address as plain text.
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

WebPublishedCard::Look WebPublishedCard::filmLook()
{
    Look look;
    look.symbol = "film";
    look.caption = QStringLiteral("Film publié");
    look.redoText = QStringLiteral("Recréer");
    look.redoHelp = QStringLiteral("Recréer et republier le film");
    look.removable = false;
    // While a film is being published its redo button keeps icon and label and is only disabled.
    look.busyMark = false;
    return look;
}

WebPublishedCard::WebPublishedCard(const Look& look, QWidget* parent) : RoundedPanel(12, parent), look_(look)
{
    const QColor accent = Style::tintColor(palette());
    QColor fill = accent, stroke = accent;
    fill.setAlphaF(0.08f);
    stroke.setAlphaF(0.25f);
    setFill(fill, stroke);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* globe = new QLabel(this);
    globe->setPixmap(Icons::named(look_.symbol, accent).pixmap(QSize(14, 14), devicePixelRatioF()));
    row->addWidget(globe);
    auto* title = new QLabel(look_.caption, this);
    QFont caption = Style::captionFont();
    caption.setWeight(QFont::Medium);
    title->setFont(caption);
    Style::setTextColor(*title, Style::secondaryColor(palette()));
    row->addWidget(title);
    row->addStretch(1);
    republish_ = actionButton(this, QStringLiteral("webRepublish"), look_.redoText, look_.redoHelp);
    open_ = actionButton(this, QStringLiteral("webOpen"), QStringLiteral("Ouvrir"), QStringLiteral("Ouvrir"));
    open_->setIcon(Icons::named("arrow.up.right.square"));
    copy_ = actionButton(this, QStringLiteral("webCopyLink"), QString(), QStringLiteral("Copier le lien"));
    copy_->setIcon(Icons::named("doc.on.doc"));
    remove_ = actionButton(this, QStringLiteral("webRemove"), QStringLiteral("Supprimer"),
                           QStringLiteral("Retire la page publiée du web"));
    // Their icons from the start, so that their first size makes room for them.
    republish_->setIcon(Icons::named("arrow.clockwise"));
    remove_->setIcon(Icons::named("trash"));
    for (QToolButton* b : {republish_, open_, copy_, remove_})
        row->addWidget(b);
    // Set once from the look: `present` changes this button's icon and enabled state, never its
    // visibility.
    remove_->setVisible(look_.removable);
    column->addLayout(row);

    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("webPublishedLink"));
    link_->setTextFormat(Qt::RichText);
    // The label must not open the browser itself. With this off it emits `linkActivated`, which
    // joins the open button in `openRequested` and leaves the opening to the owner.
    link_->setOpenExternalLinks(false);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The width of the text is ignored in the layout, so a long address cannot widen the card;
    // `elideLink` fits the text to the width the label is given.
    link_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (look_.smallerLink) {
        QFont smaller = font();
        smaller.setPointSizeF(font().pointSizeF() - 1);
        link_->setFont(smaller);
    }
    column->addWidget(link_);

    connect(republish_, &QToolButton::clicked, this, &WebPublishedCard::republishRequested);
    connect(remove_, &QToolButton::clicked, this, &WebPublishedCard::removeRequested);
    connect(open_, &QToolButton::clicked, this, &WebPublishedCard::openRequested);
    connect(link_, &QLabel::linkActivated, this, &WebPublishedCard::openRequested);
    // The address is read at the click, so the copy follows the latest `present`. Before the first
    // one it is an empty string.
    connect(copy_, &QToolButton::clicked, this, [this] { Publication::copy(address_.value_or(std::string())); });
}

void WebPublishedCard::present(const std::optional<std::string>& address, bool shown, bool configured,
                               bool publishing, bool removing)
{
    // Stored even when the card then hides, since a resize or a copy reads it later.
    address_ = address;
    setVisible(shown && parses(address));
    // `isHidden` tests the card's own flag, not whether it is on screen, so a card inside a window
    // not yet shown is still filled in. This return also protects the dereferences below: `parses`
    // refuses a missing address, so past this point there is one.
    if (isHidden())
        return;
    // While busy the label gives way to the turning arrows.
    const bool turning = publishing && look_.busyMark;
    republish_->setIcon(Icons::named(turning ? "arrow.triangle.2.circlepath" : "arrow.clockwise"));
    republish_->setToolButtonStyle(turning ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    republish_->setEnabled(!publishing && !removing && configured);
    remove_->setIcon(Icons::named(removing ? "arrow.triangle.2.circlepath" : "trash"));
    // Unlike the redo button, this one gives way to the arrows whatever `busyMark` says.
    remove_->setToolButtonStyle(removing ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    remove_->setEnabled(!removing && !publishing && configured);
    open_->setEnabled(isWebAddress(*address));
    link_->setToolTip(QString::fromStdString(*address));
    elideLink();
}

void WebPublishedCard::elideLink()
{
    if (!address_)
        return;
    const QString text = QString::fromStdString(*address_);
    // Before the first layout the label may have almost no width; the floor of 40 pixels keeps
    // something to show. Cutting the middle leaves the host and the end of the path readable.
    const QString shown = link_->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(40, link_->width()));
    // The label reads rich text, so both strings are escaped, or an `&` or `<` in the address
    // would be taken as markup. The link target keeps the full address and only the visible part
    // is shortened. Passing both values to one `arg` call matters too: with chained calls, a `%2F`
    // inside the address could be taken for the second placeholder.
    if (isWebAddress(*address_))
        link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(text.toHtmlEscaped(), shown.toHtmlEscaped()));
    else
        link_->setText(shown.toHtmlEscaped());
}

void WebPublishedCard::resizeEvent(QResizeEvent* event)
{
    RoundedPanel::resizeEvent(event);
    elideLink();
}

} // namespace corvel
