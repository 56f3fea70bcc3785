#include "video/Film/FilmAudio.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "CorvelRender/Media/MediaMux.h"
#include "CorvelRender/Media/VideoAudioDecoder.h"

namespace corvel::Film {

namespace {

using Pcm = std::vector<std::vector<float>>;

/// Appends the samples of `chunk` (planar float, two channels) to `pcm`, up to `limit` a channel.
void append(const AudioChunk& chunk, Pcm& pcm, std::size_t limit)
{
    if (chunk.samples <= 0 || chunk.planes.size() < 2)
        return;
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(chunk.samples), limit - std::min(limit, pcm[0].size()));
    for (std::size_t ch = 0; ch < 2; ++ch) {
        const auto* samples = reinterpret_cast<const float*>(chunk.planes[ch].data());
        pcm[ch].insert(pcm[ch].end(), samples, samples + keep);
    }
}

} // namespace

Pcm decodeAudio(const std::filesystem::path& file, double seconds)
{
    Pcm pcm(2);
    if (!(seconds > 0))
        return {};
    const auto limit = static_cast<std::size_t>(std::llround(seconds * audioSampleRate));
    const auto decoder = VideoAudioDecoder::open(file, AudioFormat{audioSampleRate, 2, SampleLayout::planarFloat});
    if (!decoder)
        return {};
    // The sound is laid on its picture's clock: a sound stream that starts after
    // (or before) the picture's first instant starts as late (or as early) in the film.
    std::size_t skip = 0; // samples of sound before the first picture
    bool placed = false;
    AudioChunk chunk;
    std::optional<double> start;
    while (pcm[0].size() < limit + skip && decoder->next(chunk, start)) {
        if (!placed) {
            placed = true;
            const double lead = start ? *start - decoder->pictureStart() : 0;
            const auto samples = static_cast<std::size_t>(std::llround(std::abs(lead) * audioSampleRate));
            if (lead > 0)
                for (auto& channel : pcm)
                    channel.assign(std::min(samples, limit), 0.0F);
            else
                skip = samples;
        }
        append(chunk, pcm, limit + skip);
    }
    if (pcm[0].size() < limit + skip && decoder->drain(chunk))
        append(chunk, pcm, limit + skip);
    if (pcm[0].size() <= skip)
        return {};
    for (auto& channel : pcm)
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(skip));
    return pcm;
}

void muxAudio(const std::filesystem::path& muted, const std::vector<AudioInsert>& inserts,
              const std::filesystem::path& output)
{
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    // The sound: the inserts' sounds laid on one timeline from the film's start,
    // silence elsewhere, so that sound and picture start and end together.
    Pcm timeline(2);
    const std::int64_t firstSample = 0;
    bool haveSound = false;
    for (const AudioInsert& insert : inserts) {
        Pcm sound = decodeAudio(insert.file, insert.duration);
        if (sound.empty())
            continue;
        haveSound = true;
        const auto at = static_cast<std::int64_t>(std::llround(insert.start * audioSampleRate));
        const auto offset = static_cast<std::size_t>(std::max<std::int64_t>(at - firstSample, 0));
        const std::size_t end = offset + sound[0].size();
        for (std::size_t ch = 0; ch < 2; ++ch) {
            if (timeline[ch].size() < end)
                timeline[ch].resize(end, 0.0F);
            std::copy(sound[ch].begin(), sound[ch].end(), timeline[ch].begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }
    if (!haveSound) {
        // Nothing to add: the film stays as it was written, its index already in front.
        std::error_code moved;
        std::filesystem::rename(muted, output, moved);
        if (moved)
            throw TrackVideoError(TrackVideoErrorKind::writerFailed, "film muet : " + moved.message());
        return;
    }

    try {
        MediaMux::addSoundTrack(muted, std::move(timeline), audioSampleRate, output);
    } catch (const MediaWriteError& e) {
        throw TrackVideoError(e.diskFull() ? TrackVideoErrorKind::diskFull : TrackVideoErrorKind::writerFailed, e.what());
    }
}

} // namespace corvel::Film
