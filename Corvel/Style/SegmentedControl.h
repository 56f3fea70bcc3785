#pragma once
// The segmented picker of the sheets: a row of exclusive checkable buttons,
// one per choice, side by side without a gap, at their ideal size.

#include <QString>
#include <QStringList>

class QButtonGroup;
class QWidget;

namespace corvel {

/// Lays out in `host` one button per label, the one at `checked` checked. The
/// group's ids are the labels' indexes; `host` takes `name` and each button
/// `name` followed by its index.
QButtonGroup* segmentedControl(QWidget& host, const QStringList& labels, int checked, const QString& name);

} // namespace corvel
