#pragma once
// Photo and video inserts: while the marker stands at a medium's place, the
// film shows it framed in the layout's media zone, entering and leaving with
// the film's transition. A photo lasts 120 frames; a video plays its first
// video stream at 30 frames per second, each frame showing the picture whose
// presentation time covers it (pictures held or dropped, so a clip of
// variable rate keeps its time), then leaves in 30 frames unless the
// transition is `none`; a clip of one picture is held as long as a photo. A
// photo's frames, a held still's and a clip's leaving are drawn side by side
// through the frame pipeline, as the track's are; a clip's own frames in the
// order they are decoded. An insert never fails: what cannot be read gives
// fewer frames or none.

#include <filesystem>
#include <functional>
#include <vector>

#include <QImage>
#include <QRectF>

#include "CorvelRender/Media/VideoWriter.h"
#include "video/Film/FilmPreparation.h"

namespace corvel::Film {

struct InsertContext {
    const PreparedTrack& track;
    const QImage& profileImage; ///< null without a profile
    const QImage& baseImage;
    MediaTransition transition;
    QRectF mediaZone;
    double s;
    VideoWriter& writer;
    std::vector<AudioInsert>& audio;
    /// Told of each photo or video left out because it could not be read; may be empty.
    const std::function<void(const std::filesystem::path&)>& unusable;
};

/// Appends the insert's frames; adds the sound record of a video that showed frames of its own.
void renderInsert(const PlacedMedia& item, InsertContext& context);

/// The photo's picture: its image, else its file read upright and fitted in 1280 × 1280.
QImage photoPicture(const TrackVideoMedia& media);

/// Insert frame index → progress u of a photo insert (120 frames).
double photoProgress(int i) noexcept;


} // namespace corvel::Film
