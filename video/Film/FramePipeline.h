#pragma once
// Frames drawn side by side: a run of frames is drawn and converted to the
// film's pixels on the films' own pool, a few in flight at a time (each in a
// picture of its own), and handed to the writer in their order as each
// turn comes, so that the encoder never waits on the drawing of one frame.

#include <functional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QThreadPool>

#include "CorvelRender/Media/VideoWriter.h"

namespace corvel::Film {

/// Frames at once: as many as the machine has cores, within 2 … 8.
int framesInFlight() noexcept;

/// The pool a film is rendered and its frames drawn on, as many threads as
/// cores. Not Qt's global pool: Qt splits the UI thread's large fills over
/// that one and waits for them, so a film holding its threads (all of them on
/// one core) would freeze the window that shows the film's progress.
QThreadPool& filmPool();

/// Draws frames `first` … `last - 1` with `draw(k, picture)`, which must draw
/// the whole frame into the picture it is given (a copy of `blank` the size of
/// the film, reused for later frames) and may run on any thread, several at
/// once. Each frame is appended in order, then `written(k)` is called on this
/// thread. Stops at the first append that fails; false then.
bool drawFrames(VideoWriter& writer, int first, int last, const QImage& blank,
                const std::function<void(int k, QImage& picture)>& draw, const std::function<void(int k)>& written = {});

/// The same for frames that draw a few layers over one base: `draw(k,
/// picture)` is handed a picture that holds `base` and gives the areas it
/// drew in (pixels, every changed pixel within one). Only those areas are
/// put back and converted again for a later frame; the rest of each frame
/// is the base, converted once.
bool drawFramesOver(VideoWriter& writer, int first, int last, const QImage& base,
                    const std::function<std::vector<QRect>(int k, QImage& picture)>& draw,
                    const std::function<void(int k)>& written = {});

} // namespace corvel::Film
