/*
 * Offers two pairs of exclusive buttons for the profile's metric and mode. A click only writes to
 * the profile model; its change signal then brings the buttons into line through refresh(), so
 * changes made elsewhere show up too.
 */
#include "Corvel/Activity/ActivityProfilePickers.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityProfileModel.h"

namespace corvel {

namespace {

// Numbers the buttons from 0 in label order. The click handlers and refresh() rely on these
// numbers, so reordering the labels means changing both.
QButtonGroup* segmentedPicker(QWidget* parent, QHBoxLayout* row, std::initializer_list<QString> labels)
{
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    int id = 0;
    for (const QString& label : labels) {
        auto* b = new QToolButton(parent);
        b->setText(label);
        b->setAccessibleName(label);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        group->addButton(b, id++);
        box->addWidget(b);
    }
    row->addLayout(box);
    return group;
}

} // namespace

ActivityProfilePickers::ActivityProfilePickers(ActivityDetailModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    metrics_ = segmentedPicker(this, row, {QStringLiteral("Altitude"), QStringLiteral("Vitesse")});
    modes_ = segmentedPicker(this, row, {QStringLiteral("Distance"), QStringLiteral("Temps")});
    connect(metrics_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.profileModel().setProfileMetric(id == 0 ? ProfileMetric::altitude : ProfileMetric::speed);
    });
    connect(modes_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.profileModel().setProfileMode(id == 0 ? ProfileMode::distance : ProfileMode::time); });
    connect(&model_.profileModel(), &ActivityProfileModel::profileChanged, this, &ActivityProfilePickers::refresh);
    refresh();
}

void ActivityProfilePickers::refresh()
{
    // Checking one button unchecks the other, as the groups are exclusive. setChecked() does not
    // emit idClicked, so this does not write back to the model.
    metrics_->button(model_.profileModel().profileMetric() == ProfileMetric::altitude ? 0 : 1)->setChecked(true);
    modes_->button(model_.profileModel().profileMode() == ProfileMode::distance ? 0 : 1)->setChecked(true);
}

} // namespace corvel
