/*
 * Builds a row of exclusive buttons, one per format, and keeps the selection in a button group.
 * The enum's integer value serves as the button id, and it carries the format both into the group
 * and back out of it. Clicks are reported through ratioPicked, while setRatio stays silent, so an
 * owner can feed its own state back without a loop.
 */
#include "Corvel/Media/CropRatioPicker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace corvel {

CropRatioPicker::CropRatioPicker(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cropRatioPicker"));
    setAccessibleName(QStringLiteral("Format"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Format"), this);
    row->addWidget(title);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (CropRatio ratio : allCases<CropRatio>()) {
        const auto text = label(ratio);
        auto* button = new QToolButton(this);
        button->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        button->setAccessibleName(button->text());
        // rawValue returns views of whole string literals, so data() ends in a null character as
        // this conversion needs.
        button->setObjectName(QStringLiteral("cropRatio-") + QString::fromLatin1(rawValue(ratio).data()));
        button->setCheckable(true);
        button->setMinimumHeight(26);
        button->setMinimumWidth(56);
        segments_->addButton(button, static_cast<int>(ratio));
        pair->addWidget(button);
    }
    row->addLayout(pair);
    setRatio(CropRatio::original);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click on the segment already selected is reported too, so receivers should expect a
    // repeated ratio.
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { emit ratioPicked(static_cast<CropRatio>(id)); });
}

void CropRatioPicker::setRatio(CropRatio ratio)
{
    const QSignalBlocker blocked(segments_);
    if (auto* button = segments_->button(static_cast<int>(ratio)))
        button->setChecked(true);
}

// checkedId is -1 while nothing is checked; the maximum turns that into 0, the first format.
CropRatio CropRatioPicker::ratio() const { return static_cast<CropRatio>(std::max(0, segments_->checkedId())); }

} // namespace corvel
