#pragma once
// The layers of the film's frames over the base image: an ordinary frame of
// the track animation (marker, profile overlay, head-up display, labels) and
// the still layers an insert keeps for all its frames.

#include <vector>

#include <QImage>
#include <QRect>
#include <QPointF>

#include "video/Film/FilmPreparation.h"

namespace corvel::Film {

/// Track frame k of 901 into `frame` (the base image's size and format): the
/// base image copied, then the layers at k / 900 of the track's length.
void composeTrackFrame(QImage& frame, const QImage& base, const PreparedTrack& track, const QImage& profileImage,
                       int k, double s);

/// The layers of track frame k drawn into `frame`, which holds the base
/// image; gives the areas they cover (pixels), outside which the frame is
/// still the base.
std::vector<QRect> drawTrackFrame(QImage& frame, const PreparedTrack& track, const QImage& profileImage, int k,
                                  double s);

/// The base of a film's track frames: the map, and the same map under the
/// profile overlay's picture, which every frame shows unchanged, laid once.
struct TrackFrameBase {
    QImage map;
    QImage laid;      ///< what the frames start from: the map under the picture (the map without one)
    QRect underLaid;  ///< the pixels the picture may change; empty without one
};
TrackFrameBase trackFrameBase(const QImage& map, const PreparedTrack& track, const QImage& profileImage);

/// The same layers drawn into `frame`, which holds `base.laid`: only what
/// moves is drawn, with the same pixels as over the map (where the marker
/// passes under the profile, that corner is drawn again in the layers' order).
std::vector<QRect> drawTrackFrame(QImage& frame, const TrackFrameBase& base, const PreparedTrack& track,
                                  const QImage& profileImage, int k, double s);

/// The layers every frame of an insert shares: the base image, the marker at
/// `marker`, the profile overlay and the head-up display at `dist`.
QImage composeStill(const PreparedTrack& track, const QImage& base, const QImage& profileImage, QPointF marker,
                    double dist, double s);

} // namespace corvel::Film
