/*
 * Fills a host widget with a row of checkable buttons tied together by an exclusive group, which
 * is returned so that the caller can follow the choice by index.
 */
#include "Corvel/Style/SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>
#include <QWidget>

namespace corvel {

QButtonGroup* segmentedControl(QWidget& host, const QStringList& labels, int checked, const QString& name)
{
    // The host owns the group, as it does the layout and the buttons; the caller must not delete
    // it.
    auto* group = new QButtonGroup(&host);
    group->setExclusive(true);
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(&host);
        b->setText(labels[i]);
        b->setCheckable(true);
        // An index outside the labels, such as -1, leaves every button unchecked at first.
        b->setChecked(i == checked);
        b->setObjectName(name + QString::number(i));
        b->setAccessibleName(labels[i]);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(28);
        group->addButton(b, i);
        row->addWidget(b);
    }
    host.setObjectName(name);
    return group;
}

} // namespace corvel
