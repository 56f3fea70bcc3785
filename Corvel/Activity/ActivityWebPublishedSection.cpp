#include "Corvel/Activity/ActivityWebPublishedSection.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QToolButton* actionButton(QWidget* parent, const QString& name, const QString& text, const QString& help)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAccessibleName(text.isEmpty() ? help : text);
    b->setToolTip(help);
    b->setIconSize(QSize(14, 14));
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return b;
}

/// The stored text reads as an address (the block is shown for it).
bool parses(const std::optional<std::string>& address)
{
    if (!address)
        return false;
    const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

ActivityWebPublishedSection::ActivityWebPublishedSection(ActivityWebExport& exporter, ActivityDetailModel& model,
                                                         QWidget* parent)
    : RoundedPanel(12, parent), exporter_(exporter), model_(model)
{
    setObjectName(QStringLiteral("webPublishedSection"));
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
    globe->setPixmap(Icons::named("globe", accent).pixmap(QSize(14, 14), devicePixelRatioF()));
    row->addWidget(globe);
    auto* title = new QLabel(QStringLiteral("Publié sur le web"), this);
    QFont caption = Style::captionFont();
    caption.setWeight(QFont::Medium);
    title->setFont(caption);
    Style::setTextColor(*title, Style::secondaryColor(palette()));
    row->addWidget(title);
    row->addStretch(1);
    republish_ = actionButton(this, QStringLiteral("webRepublish"), QStringLiteral("Republier"),
                              QStringLiteral("Republier avec les mêmes paramètres"));
    open_ = actionButton(this, QStringLiteral("webOpen"), QStringLiteral("Ouvrir"), QStringLiteral("Ouvrir"));
    open_->setIcon(Icons::named("arrow.up.right.square"));
    copy_ = actionButton(this, QStringLiteral("webCopyLink"), QString(), QStringLiteral("Copier le lien"));
    copy_->setIcon(Icons::named("doc.on.doc"));
    remove_ = actionButton(this, QStringLiteral("webRemove"), QStringLiteral("Supprimer"),
                           QStringLiteral("Retire la page publiée du web"));
    for (QToolButton* b : {republish_, open_, copy_, remove_})
        row->addWidget(b);
    column->addLayout(row);

    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("webPublishedLink"));
    link_->setTextFormat(Qt::RichText);
    link_->setOpenExternalLinks(false);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(link_);

    connect(republish_, &QToolButton::clicked, this, [this] { exporter_.republishWebPage(); });
    connect(remove_, &QToolButton::clicked, this, [this] { exporter_.unpublishWebPage(); });
    connect(open_, &QToolButton::clicked, this, [this] {
        if (const auto& address = model_.publishedURL())
            exporter_.openAddress(*address);
    });
    connect(link_, &QLabel::linkActivated, this, [this] {
        if (const auto& address = model_.publishedURL())
            exporter_.openAddress(*address);
    });
    connect(copy_, &QToolButton::clicked, this, [this] {
        QClipboard* board = QGuiApplication::clipboard();
        board->clear();
        if (const auto& address = model_.publishedURL())
            board->setText(QString::fromStdString(*address));
    });
    connect(&model_, &ActivityDetailModel::publicationChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&model_, &ActivityDetailModel::actionsChanged, this, &ActivityWebPublishedSection::refresh);
    connect(&exporter_, &ActivityWebExport::unpublishingChanged, this, &ActivityWebPublishedSection::refresh);
    refresh();
}

void ActivityWebPublishedSection::refresh()
{
    const auto& address = model_.publishedURL();
    setVisible(model_.isExpanded(DetailSection::info) && parses(address));
    if (isHidden())
        return;
    const bool configured = exporter_.isPublishingConfigured();
    const bool publishing = model_.isExportingWeb();
    const bool removing = exporter_.isUnpublishingWeb();
    // While busy the label gives way to the turning arrows.
    republish_->setIcon(Icons::named(publishing ? "arrow.triangle.2.circlepath" : "arrow.clockwise"));
    republish_->setToolButtonStyle(publishing ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    republish_->setEnabled(!publishing && !removing && configured);
    remove_->setIcon(Icons::named(removing ? "arrow.triangle.2.circlepath" : "trash"));
    remove_->setToolButtonStyle(removing ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    remove_->setEnabled(!removing && !publishing && configured);
    const bool web = ActivityDetailRules::isWebAddress(*address);
    open_->setEnabled(web);
    link_->setToolTip(QString::fromStdString(*address));
    elideLink();
}

void ActivityWebPublishedSection::elideLink()
{
    const auto& address = model_.publishedURL();
    if (!address)
        return;
    const QString text = QString::fromStdString(*address);
    const QString shown = link_->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(40, link_->width()));
    if (ActivityDetailRules::isWebAddress(*address))
        link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(text.toHtmlEscaped(), shown.toHtmlEscaped()));
    else
        link_->setText(shown.toHtmlEscaped());
}

void ActivityWebPublishedSection::resizeEvent(QResizeEvent* event)
{
    RoundedPanel::resizeEvent(event);
    elideLink();
}

} // namespace corvel
