#pragma once
// The "Format" picker of the crop editors: one segment per picture format,
// "16:9", "1:1", "9:16", "Original", "Libre", at its natural width.

#include <QWidget>

#include "Corvel/Media/CropRatio.h"

class QButtonGroup;

namespace corvel {

class CropRatioPicker final : public QWidget {
    Q_OBJECT
public:
    explicit CropRatioPicker(QWidget* parent = nullptr);
    /// Selects the segment without reporting it.
    void setRatio(CropRatio ratio);
    CropRatio ratio() const;

signals:
    void ratioPicked(CropRatio ratio);

private:
    QButtonGroup* segments_ = nullptr;
};

} // namespace corvel
