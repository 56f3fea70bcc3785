#pragma once
// The sheet in which the user trims and crops one video of the library: the
// video playing in a loop between the kept part's marks under the crop
// frame, the "Format" picker, the play button and the trim bar, the
// summary of the kept part, "Annuler" and "Enregistrer". On "Enregistrer" it
// writes the kept part, cropped, to a new MP4 in the temporary folder and
// hands its path over (the file is then the caller's); it writes nothing to
// the library. Its player and filmstrip end with the sheet.

#include <QDialog>
#include <QString>

#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace corvel {

class CropRatioPicker;
class CropRectView;
class TrimBar;
class VideoEditorModel;
class VideoPlayerSurface;

class VideoEditor final : public QDialog {
    Q_OBJECT
public:
    /// Starts loading the video at once; `library` is the item's and
    /// outlives the sheet.
    VideoEditor(PhotoAsset asset, const PhotoLibrary& library, QWidget* parent = nullptr);
    ~VideoEditor() override;

    VideoEditorModel& model() noexcept { return *model_; }

signals:
    void cancelled();
    /// The trimmed and cropped MP4 in the temporary folder.
    void exported(QString mp4Path);

protected:
    void reject() override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshPlayhead();
    void attachPlayback();

    VideoEditorModel* model_ = nullptr;
    CropRatioPicker* picker_ = nullptr;
    QWidget* pictureArea_ = nullptr;
    VideoPlayerSurface* surface_ = nullptr;
    CropRectView* frame_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QWidget* transport_ = nullptr;
    QToolButton* play_ = nullptr;
    TrimBar* trimBar_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* exporting_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace corvel
