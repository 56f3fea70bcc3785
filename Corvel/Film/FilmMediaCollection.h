#pragma once
// The photos and videos a track film inserts, from the photo library: which
// items take part, where each sits on the track, and for each its thumbnail
// and either its full picture or its video file. The pictures are read on
// the thread pool, a few items at a time, into a `PictureArena`; nothing
// fails (an item that cannot be placed or read is left out).

#include <cstddef>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Track/MediaPlacement.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::FilmMedia {

using Inclusion = std::function<bool(const PhotoAsset&)>;

/// The given items in their order, then the attached ones not among them
/// (oldest first); the list keeps that order. With `isIncluded` its answer
/// alone decides; without it, the placement's explicit choice, else the
/// default. Each item's distance along `points` is settled on their times (a
/// copy's: those its source recorded, `RecordedTimes`) into `manualMeters`,
/// since the film's own may be mirrored. Positions set by hand are metres
/// walked along `points`: the step into each of `partStarts` covers no ground.
/// Nothing without an authorised library.
QCoro::Task<std::vector<TrackVideoMedia>> collect(const PhotoLibrary* library, std::vector<PhotoAsset> assets,
                                                  Track points, MediaState placements, Inclusion isIncluded,
                                                  bool byDefault, std::vector<std::size_t> partStarts = {});

} // namespace corvel::FilmMedia
