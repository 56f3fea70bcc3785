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

namespace {

/// The inserts' sounds laid on one timeline from the film's start, silence elsewhere, a later
/// insert over an earlier one where they meet, as the encoder comes to them: each sound is
/// decoded when the timeline reaches its start and let go once past its end, so that a film
/// holds one insert's sound at a time (a raid's stages one after another) whatever its length.
class SoundTimeline {
public:
    explicit SoundTimeline(const std::vector<AudioInsert>& inserts)
    {
        for (const AudioInsert& insert : inserts) {
            const auto at = std::llround(insert.start * audioSampleRate);
            laid_.push_back({&insert, static_cast<std::size_t>(std::max<long long>(at, 0)), {}, false});
        }
    }

    /// Whether any insert has a sound to lay (those read to tell are kept for the timeline).
    bool hasSound()
    {
        return std::any_of(laid_.begin(), laid_.end(), [this](Laid& l) { return decode(l); });
    }

    std::size_t fill(std::size_t from, std::size_t count, float* left, float* right)
    {
        const std::size_t to = from + count;
        std::size_t known = end_;
        for (Laid& l : laid_) {
            if (!l.decoded && l.offset <= to)
                decode(l);
            if (!l.decoded) {
                known = std::max(known, l.offset);
                continue;
            }
            if (l.sound.empty())
                continue;
            const std::size_t soundEnd = l.offset + l.sound[0].size();
            const std::size_t a = std::max(from, l.offset), b = std::min(to, soundEnd);
            for (std::size_t i = a; i < b; ++i) {
                left[i - from] = l.sound[0][i - l.offset];
                right[i - from] = l.sound[1][i - l.offset];
            }
            if (soundEnd <= to)
                Pcm().swap(l.sound);
        }
        return known;
    }

private:
    struct Laid {
        const AudioInsert* insert;
        std::size_t offset;
        Pcm sound;
        bool decoded;
    };

    bool decode(Laid& l)
    {
        if (!l.decoded) {
            l.decoded = true;
            l.sound = decodeAudio(l.insert->file, l.insert->duration);
            if (!l.sound.empty())
                end_ = std::max(end_, l.offset + l.sound[0].size());
        }
        return !l.sound.empty();
    }

    std::vector<Laid> laid_;
    std::size_t end_ = 0; ///< the end of the latest sound decoded
};

} // namespace

void muxAudio(const std::filesystem::path& muted, const std::vector<AudioInsert>& inserts,
              const std::filesystem::path& output)
{
    std::error_code ignored;
    std::filesystem::remove(output, ignored);

    SoundTimeline timeline(inserts);
    if (!timeline.hasSound()) {
        // Nothing to add: the film stays as it was written, its index already in front.
        std::error_code moved;
        std::filesystem::rename(muted, output, moved);
        if (moved)
            throw TrackVideoError(TrackVideoErrorKind::writerFailed, "film muet : " + moved.message());
        return;
    }

    try {
        MediaMux::addSoundTrack(
            muted,
            [&timeline](std::size_t from, std::size_t count, float* left, float* right) {
                return timeline.fill(from, count, left, right);
            },
            audioSampleRate, output);
    } catch (const MediaWriteError& e) {
        throw TrackVideoError(e.diskFull() ? TrackVideoErrorKind::diskFull : TrackVideoErrorKind::writerFailed, e.what());
    }
}

} // namespace corvel::Film
