#pragma once
// The sheet in which the user crops one photo of the library: the working
// image (fitted in 4,096 pixels) under the crop frame, the "Format" picker,
// "Annuler" and "Enregistrer". It hands the cropped picture back as a JPEG
// and writes nothing itself; its caller stores the picture and closes it.

#include <QByteArray>
#include <QDialog>

#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

class QPushButton;

namespace corvel {

class CropRatioPicker;
class PhotoCropModel;

class PhotoCropEditor final : public QDialog {
    Q_OBJECT
public:
    /// Starts loading the photo's working image at once. `library` is the
    /// library the item belongs to; it outlives the sheet.
    PhotoCropEditor(PhotoAsset asset, const PhotoLibrary& library, QWidget* parent = nullptr);
    ~PhotoCropEditor() override;

    PhotoCropModel& model() noexcept { return *model_; }

signals:
    void cancelled();
    /// The cropped photo, JPEG at quality 92.
    void saved(QByteArray jpegBytes);

protected:
    void reject() override;

private:
    void save();
    void refresh();

    PhotoCropModel* model_ = nullptr;
    CropRatioPicker* picker_ = nullptr;
    QWidget* canvas_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    bool rendering_ = false;
};

} // namespace corvel
