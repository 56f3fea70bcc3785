/*
 * Shows a warning panel with one button when the type that fits the track's speeds differs from
 * the activity's own. Clicking changes the type through the header model; the resulting signals
 * run refresh(), which hides the panel once the two types agree.
 */
#include "Corvel/Activity/ActivityTypeNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivityTypeNotice::ActivityTypeNotice(ActivityDetailModel& model, QWidget* parent)
    : RoundedPanel(12, parent), model_(model)
{
    setObjectName(QStringLiteral("typeNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::named("exclamationmark.triangle", Style::secondaryColor(palette()))
                        .pixmap(QSize(22, 22), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("typeNoticeText"));
    text_->setWordWrap(true);
    text_->setFont(Style::captionFont());
    row->addWidget(text_, 1);
    change_ = new QPushButton(this);
    change_->setObjectName(QStringLiteral("typeNoticeChange"));
    row->addWidget(change_, 0, Qt::AlignVCenter);
    // The fitting type is read at the click, not kept from the last refresh, so the button applies
    // the latest derived value, or does nothing if there is none.
    connect(change_, &QPushButton::clicked, this, [this] {
        if (const auto fitting = model_.derived().typeItsSpeedsFit)
            model_.headerModel().changeType(*fitting);
    });
    // Either side of the comparison can change: the type with the activity, the fitting type with
    // the derived figures.
    connect(&model_, &ActivityDetailModel::activityChanged, this, &ActivityTypeNotice::refresh);
    connect(&model_, &ActivityDetailModel::derivedChanged, this, &ActivityTypeNotice::refresh);
    refresh();
}

void ActivityTypeNotice::refresh()
{
    const auto fitting = model_.derived().typeItsSpeedsFit;
    const ActivityType type = model_.activity().activityType;
    // Shown only if a fitting type exists and is another one; the texts below need that value,
    // hence the early return without it.
    setVisible(fitting && *fitting != type);
    if (!fitting)
        return;
    text_->setText(ActivityDetailRules::beyondTypeText(type, *fitting));
    change_->setText(ActivityDetailRules::beyondTypeAction(*fitting));
    change_->setAccessibleName(change_->text());
}

} // namespace corvel
