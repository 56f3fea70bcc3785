#include "Corvel/Film/ActivityFilmPublishedRow.h"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Film/ActivityFilmController.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Shell/Publication.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace {

QToolButton* actionButton(QWidget* parent, const QString& name, const QString& text, const char* icon,
                          const QString& help)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(Icons::named(icon));
    b->setAccessibleName(text.isEmpty() ? help : text);
    b->setToolTip(help);
    b->setIconSize(QSize(14, 14));
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return b;
}

} // namespace

ActivityFilmPublishedRow::ActivityFilmPublishedRow(ActivityFilmController& controller, ActivityDetailModel& model,
                                                   QWidget* parent)
    : RoundedPanel(12, parent), controller_(controller), model_(model)
{
    setObjectName(QStringLiteral("filmPublishedCard"));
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
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::named("film", accent).pixmap(QSize(14, 14), devicePixelRatioF()));
    row->addWidget(symbol);
    auto* title = new QLabel(QStringLiteral("Film publié"), this);
    QFont caption = Style::captionFont();
    caption.setWeight(QFont::Medium);
    title->setFont(caption);
    Style::setTextColor(*title, Style::secondaryColor(palette()));
    row->addWidget(title);
    row->addStretch(1);
    recreate_ = actionButton(this, QStringLiteral("filmRecreate"), QStringLiteral("Recréer"), "arrow.clockwise",
                             QStringLiteral("Recréer et republier le film"));
    open_ = actionButton(this, QStringLiteral("filmOpen"), QStringLiteral("Ouvrir"), "arrow.up.right.square",
                         QStringLiteral("Ouvrir"));
    copy_ = actionButton(this, QStringLiteral("filmCopyLink"), QString(), "doc.on.doc", QStringLiteral("Copier le lien"));
    for (QToolButton* b : {recreate_, open_, copy_})
        row->addWidget(b);
    column->addLayout(row);

    link_ = new QLabel(this);
    link_->setObjectName(QStringLiteral("filmPublishedLink"));
    link_->setTextFormat(Qt::RichText);
    link_->setOpenExternalLinks(false);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont callout = font();
    callout.setPointSizeF(font().pointSizeF() - 1);
    link_->setFont(callout);
    column->addWidget(link_);

    // The sheet opens with publication chosen, and keeps that choice for later openings.
    connect(recreate_, &QToolButton::clicked, this, [this] {
        controller_.setPublish(true);
        model_.actionsModel().trigger(ActivityAction::video);
    });
    connect(open_, &QToolButton::clicked, this, &ActivityFilmPublishedRow::open);
    connect(link_, &QLabel::linkActivated, this, &ActivityFilmPublishedRow::open);
    connect(copy_, &QToolButton::clicked, this,
            [this] { Publication::copy(model_.publicationModel().filmAddress().value_or(std::string())); });
    connect(&model_.publicationModel(), &ActivityPublicationModel::publicationChanged, this, &ActivityFilmPublishedRow::refresh);
    connect(&model_, &ActivityDetailModel::settingsChanged, this, &ActivityFilmPublishedRow::refresh);
    connect(&controller_, &ActivityFilmController::exportingChanged, this, &ActivityFilmPublishedRow::refresh);
    refresh();
}

void ActivityFilmPublishedRow::open() const
{
    if (const auto address = model_.publicationModel().filmAddress())
        controller_.publication().open(*address);
}

void ActivityFilmPublishedRow::refresh()
{
    const auto address = model_.publicationModel().filmAddress();
    setVisible(address.has_value());
    if (!address)
        return;
    recreate_->setEnabled(!controller_.isExporting() && controller_.isPublishingConfigured());
    link_->setToolTip(QString::fromStdString(*address));
    elideLink();
}

void ActivityFilmPublishedRow::elideLink()
{
    const auto address = model_.publicationModel().filmAddress();
    if (!address)
        return;
    const QString text = QString::fromStdString(*address);
    const QString shown = link_->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(40, link_->width()));
    link_->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(text.toHtmlEscaped(), shown.toHtmlEscaped()));
}

void ActivityFilmPublishedRow::resizeEvent(QResizeEvent* event)
{
    RoundedPanel::resizeEvent(event);
    elideLink();
}

} // namespace corvel
