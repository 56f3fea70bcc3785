#pragma once
// The edit sheet of one of the activity's photos or videos, without widgets:
// the item edited, open until it is cancelled or saved, and what a save does.
// A save closes the sheet first, then adds the cropped JPEG or the edited
// video to the library; the copy becomes an item made by the application
// (`ActivityMediaState::adoptCopy`), unless the screen moved to another
// activity meanwhile. A crop the library refused says why (`saveFailure`).
// Made by the screen's sheets when the section asks for an edit; it lives on
// until its save ended (`finished`). Main thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel {

class ActivityMediaState;

class MediaEditModel final : public QObject {
    Q_OBJECT

public:
    MediaEditModel(ActivityMediaState& media, PhotoAsset asset, QObject* parent = nullptr);

    const PhotoAsset& asset() const noexcept { return asset_; }
    /// True until cancelled or saved.
    bool isOpen() const noexcept { return open_; }
    void cancel();
    QCoro::Task<> saveCroppedPhoto(QByteArray jpeg);
    /// The file is removed once the library took it, and kept (and said on
    /// the console) when it refused it.
    QCoro::Task<> saveEditedVideo(QString path);
    /// Why the crop could not be saved, in French; empty when it was.
    const QString& saveFailure() const noexcept { return saveFailure_; }
    void clearSaveFailure() { saveFailure_.clear(); }

signals:
    void closed();
    void saveFailed();
    /// Closed, and its save (if any) ended.
    void finished();

private:
    void close();
    /// Awaits the library's save and hands its copy over; `refusal` (none:
    /// nothing said) tells why the library refused it.
    QCoro::Task<> adopt(QCoro::Task<std::optional<std::string>> saving, bool attached,
                        std::function<QString()> refusal);

    ActivityMediaState& media_;
    PhotoAsset asset_;
    bool open_ = true;
    QString saveFailure_;
};

} // namespace corvel
