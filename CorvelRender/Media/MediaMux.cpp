/*
 * Remuxes MP4 pictures without decoding them, either joining clips end to end or laying one AAC
 * track beside a film's picture. A clip is opened and probed once, compared with others for
 * matching codec parameters, then spent by a join or by handing its input to a reader. Both
 * writers follow the same order: streams described, file opened, header written, packets copied,
 * trailer written. Packet times are rescaled to the output stream's time base only after the
 * header, because the muxer may change that base while writing it. Failures while writing leave as
 * MediaWriteError.
 */
#include "CorvelRender/Media/MediaMux.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string_view>
#include <system_error>
#include <vector>

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/VideoClipReader.h"

namespace corvel {

namespace {

[[noreturn]] void failWith(std::string_view what, int code)
{
    throw MediaWriteError(std::string(what) + " : " + ffmpeg::errorText(code), ffmpeg::noRoomLeft(code));
}

// Only negative codes are failures; avformat_write_header, for one, may return a positive value on
// success.
void check(int rc, std::string_view what)
{
    if (rc < 0)
        failWith(what, rc);
}

/// Opens the output's file and writes its header with the index in front.
int startFile(AVFormatContext* out, const std::filesystem::path& file)
{
    // Errors are returned rather than thrown, so the caller words the exception. A file opened
    // here stays in out->pb, and the context's owner closes it.
    int rc = ffmpeg::api().avio_open(&out->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return rc;
    AVDictionary* options = nullptr;
    // With faststart the index is moved to the front while the trailer is written, so the file is
    // complete only after av_write_trailer succeeds.
    ffmpeg::api().av_dict_set(&options, "movflags", "+faststart", 0);
    rc = ffmpeg::api().avformat_write_header(out, &options);
    // The muxer leaves the options it did not use in the dictionary, so it is freed whether or not
    // the header was written.
    ffmpeg::api().av_dict_free(&options);
    return rc;
}

} // namespace

MediaClip::~MediaClip() = default;

std::unique_ptr<MediaClip> MediaClip::open(const std::filesystem::path& file, Problem& problem)
{
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<MediaClip> clip(new MediaClip());
    clip->file_ = file;
    clip->input_ = ffmpeg::openInput(file);
    if (!clip->input_) {
        problem = Problem::unreadable;
        return nullptr;
    }
    AVFormatContext* ctx = clip->input_.get();
    clip->video_ = ffmpeg::api().av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (clip->video_ < 0) {
        problem = Problem::noPicture;
        return nullptr;
    }
    const AVStream* video = ctx->streams[clip->video_];
    clip->storedSize_ = QSize(video->codecpar->width, video->codecpar->height);
    // The picture stream's own length comes first, in its time base: 153600 units of 1/15360 give
    // 10 s. The file's length, in AV_TIME_BASE units, stands in when the stream has none.
    if (video->duration > 0)
        clip->duration_ = static_cast<double>(video->duration) * av_q2d(video->time_base);
    else if (ctx->duration > 0)
        clip->duration_ = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    // Both a positive length and a frame count are required; a length alone is not enough.
    if (!(clip->duration_ > 0) || video->nb_frames == 0) {
        problem = Problem::empty;
        return nullptr;
    }
    // Having no sound is not a problem: audioStart_ then stays empty, whereas a sound stream that
    // does not state its start counts as starting at 0.
    const int a = ffmpeg::api().av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
        const AVStream* audio = ctx->streams[a];
        clip->audioStart_ = audio->start_time == AV_NOPTS_VALUE
                                ? 0.0
                                : static_cast<double>(audio->start_time) * av_q2d(audio->time_base);
    }
    return clip;
}

// joinPictures gives the output the first clip's codec parameters only, so a clip that differs
// here would be decoded with the wrong header. The codec header is compared byte for byte, and two
// empty ones match. A clip already spent by takeReader matches nothing.
bool MediaClip::encodedAs(const MediaClip& other) const noexcept
{
    if (!input_ || !other.input_)
        return false;
    const AVCodecParameters* a = input_->streams[video_]->codecpar;
    const AVCodecParameters* b = other.input_->streams[other.video_]->codecpar;
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height && a->format == b->format
           && a->extradata_size == b->extradata_size
           && (a->extradata_size == 0
               || std::memcmp(a->extradata, b->extradata, static_cast<std::size_t>(a->extradata_size)) == 0);
}

// Moves the input out, so the clip must not be passed to joinPictures afterwards.
std::unique_ptr<VideoClipReader> MediaClip::takeReader()
{
    video_ = -1;
    return VideoClipReader::open(std::move(input_));
}

// Needs at least one clip, each with its input still held. Inputs are read forward from where they
// stand and are not rewound, so a clip serves for one join.
std::vector<double> MediaClip::joinPictures(std::vector<std::unique_ptr<MediaClip>>& clips,
                                            const std::filesystem::path& output)
{
    const AVStream* firstVideo = clips.front()->input_->streams[clips.front()->video_];
    OutputFormatPtr out = ffmpeg::newOutput("mp4", output);
    if (!out)
        throw MediaWriteError("conteneur", false);
    AVStream* stream = ffmpeg::api().avformat_new_stream(out.get(), nullptr);
    if (!stream || ffmpeg::api().avcodec_parameters_copy(stream->codecpar, firstVideo->codecpar) < 0)
        throw MediaWriteError("flux vidéo", false);
    // Zero lets the MP4 muxer choose its own tag; one carried over from another container could be
    // refused.
    stream->codecpar->codec_tag = 0;
    stream->time_base = firstVideo->time_base;
    // Index in front, as the writer's own films: without sound this file becomes the film.
    int rc = startFile(out.get(), output);
    if (rc < 0)
        failWith("écriture", rc);
    const AVPacketPtr owned = ffmpeg::newPacket();
    AVPacket* packet = owned.get();
    std::vector<double> starts;
    std::int64_t offset = 0; // in the output stream's time base
    for (const auto& clip : clips) {
        const AVStream* video = clip->input_->streams[clip->video_];
        // Taken before the clip's packets are copied, so it is the end of the previous clip. With
        // a base of 1/15360 and a first clip of two frames of 512 units, the second starts at
        // 1024, or about 0.067 s.
        starts.push_back(static_cast<double>(offset) * av_q2d(stream->time_base));
        const std::int64_t first = ffmpeg::originOf(*video);
        std::int64_t end = offset;
        while (ffmpeg::api().av_read_frame(clip->input_.get(), packet) >= 0) {
            if (packet->stream_index != video->index) {
                ffmpeg::api().av_packet_unref(packet);
                continue;
            }
            // Brings the clip's times to its own origin before the offset is added. The
            // subtraction is in the input's time base and the offset in the output's, hence the
            // rescale between them.
            packet->pts -= first;
            packet->dts -= first;
            ffmpeg::api().av_packet_rescale_ts(packet, video->time_base, stream->time_base);
            packet->pts += offset;
            packet->dts += offset;
            // The maximum is needed because packets come in decoding order: with reordered frames
            // the last one read need not be the last one shown. It is taken before the write,
            // which takes over the packet's contents and leaves it blank.
            end = std::max(end, packet->pts + packet->duration);
            packet->stream_index = 0;
            // The byte position belonged to the input file and means nothing in the output.
            packet->pos = -1;
            rc = ffmpeg::api().av_interleaved_write_frame(out.get(), packet);
            ffmpeg::api().av_packet_unref(packet);
            if (rc < 0)
                failWith("écriture", rc);
        }
        offset = end;
    }
    if ((rc = ffmpeg::api().av_write_trailer(out.get())) < 0)
        failWith("écriture", rc);
    return starts;
}

namespace MediaMux {

void addSoundTrack(const std::filesystem::path& muted, const SoundSource& sound, int sampleRate,
                   const std::filesystem::path& output)
{
    int code = 0;
    const InputFormatPtr input = ffmpeg::openInput(muted, &code);
    check(code, "film muet");
    const int videoIndex = ffmpeg::api().av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        throw MediaWriteError("film muet sans image", false);
    AVStream* inVideo = input->streams[videoIndex];
    // Frame count over average rate is preferred: 300 frames at 30 per second make 10 s, or 480000
    // samples at 48000 Hz. The file's length is used when either is missing.
    double pictureSeconds = 0;
    if (inVideo->nb_frames > 0 && inVideo->avg_frame_rate.num > 0)
        pictureSeconds = static_cast<double>(inVideo->nb_frames) / av_q2d(inVideo->avg_frame_rate);
    else if (input->duration > 0)
        pictureSeconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    const auto pictureSamples = static_cast<std::size_t>(std::llround(pictureSeconds * sampleRate));

    OutputFormatPtr out = ffmpeg::newOutput("mp4", output, &code);
    check(code, "conteneur");
    AVStream* outVideo = ffmpeg::api().avformat_new_stream(out.get(), nullptr);
    if (!outVideo)
        failWith("flux", AVERROR(ENOMEM));
    check(ffmpeg::api().avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar), "flux");
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;

    AVCodecContextPtr aac;
    AVStream* outAudio = nullptr;
    {
        const AVCodec* encoder = ffmpeg::api().avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            failWith("encodeur AAC", AVERROR_ENCODER_NOT_FOUND);
        aac.reset(ffmpeg::api().avcodec_alloc_context3(encoder));
        outAudio = ffmpeg::api().avformat_new_stream(out.get(), nullptr);
        if (!aac || !outAudio)
            failWith("flux", AVERROR(ENOMEM));
        aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aac->sample_rate = sampleRate;
        aac->bit_rate = 160000;
        aac->time_base = AVRational{1, sampleRate};
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        check(ffmpeg::api().av_channel_layout_copy(&aac->ch_layout, &stereo), "son");
        // MP4 keeps the codec header in the file's header instead of in the packets. The flag has
        // to be set before the encoder is opened.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(ffmpeg::api().avcodec_open2(aac.get(), encoder, nullptr), "encodeur AAC");
        // Copied only once the encoder is open, since opening it is what fills in its codec header
        // and frame size.
        check(ffmpeg::api().avcodec_parameters_from_context(outAudio->codecpar, aac.get()), "son");
        outAudio->time_base = aac->time_base;
    }

    check(ffmpeg::api().avio_open(&out->pb, output.c_str(), AVIO_FLAG_WRITE), "fichier");
    AVDictionary* options = nullptr;
    ffmpeg::api().av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = ffmpeg::api().avformat_write_header(out.get(), &options);
    ffmpeg::api().av_dict_free(&options);
    check(header, "en-tête");

    // The sound is encoded as the pictures are copied, a frame ahead of the picture at most: its
    // packets wait for their turn in a short queue rather than the whole film's sound being held.
    std::deque<AVPacketPtr> audioPackets;
    const AVFramePtr frame = ffmpeg::newFrame();
    const AVPacketPtr encoded = ffmpeg::newPacket();
    // A frame size of 0 means the encoder accepts any count, so 1024 is used.
    const int frameSize = aac->frame_size > 0 ? aac->frame_size : 1024;
    // Moves every packet the encoder has ready into the queue, in the output's time base. Each is
    // cloned because the one receiving packet is used again.
    auto drain = [&]() {
        while (ffmpeg::api().avcodec_receive_packet(aac.get(), encoded.get()) == 0) {
            ffmpeg::api().av_packet_rescale_ts(encoded.get(), aac->time_base, outAudio->time_base);
            encoded->stream_index = outAudio->index;
            audioPackets.emplace_back(ffmpeg::api().av_packet_clone(encoded.get()));
            ffmpeg::api().av_packet_unref(encoded.get());
        }
    };
    // The sound as long as the picture, or as itself when it runs on after it.
    std::vector<float> left(static_cast<std::size_t>(frameSize)), right(left.size());
    // A count of 0 asks only for the length known so far. A picture of 480000 samples with a sound
    // of 500000 gives 500000; a shorter sound is padded to 480000.
    std::size_t total = std::max(pictureSamples, sound(0, 0, left.data(), right.data()));
    std::size_t at = 0;
    bool flushed = false;
    // One more frame of sound encoded (the encoder drained after the last); false once all is.
    auto encodeMore = [&]() {
        if (flushed)
            return false;
        // A null frame makes the encoder give up the samples it still holds. This happens once;
        // the next call returns false.
        if (at >= total) {
            ffmpeg::api().avcodec_send_frame(aac.get(), nullptr);
            drain();
            flushed = true;
            return true;
        }
        // The source expects silence and overwrites only where there is sound, so what the
        // previous frame left must be cleared.
        std::fill(left.begin(), left.end(), 0.0F);
        std::fill(right.begin(), right.end(), 0.0F);
        total = std::max(total, sound(at, left.size(), left.data(), right.data()));
        // Samples that count in this frame: with a total of 2500 and frames of 1024, the third
        // starts at 2048 and has 452.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frameSize), total - at));
        // The full size is set first because av_frame_get_buffer allocates from these fields. They
        // are set again for every frame, since av_frame_unref resets them.
        frame->nb_samples = frameSize;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        check(ffmpeg::api().av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout), "son");
        check(ffmpeg::api().av_frame_get_buffer(frame.get(), 0), "son");
        for (std::size_t ch = 0; ch < 2; ++ch) {
            auto* dst = reinterpret_cast<float*>(frame->data[ch]);
            std::fill(dst, dst + frameSize, 0.0F);
            std::copy_n((ch == 0 ? left : right).begin(), n, dst);
        }
        // A short last frame is passed at its true length if the encoder takes one; otherwise it
        // goes in whole, its tail already silent.
        frame->nb_samples = n < frameSize && aac->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME ? n : frameSize;
        // Counted in samples, as the encoder's time base is one over the sample rate.
        frame->pts = static_cast<std::int64_t>(at);
        check(ffmpeg::api().avcodec_send_frame(aac.get(), frame.get()), "encodage du son");
        ffmpeg::api().av_frame_unref(frame.get());
        drain();
        at += static_cast<std::size_t>(frameSize);
        return true;
    };

    const AVPacketPtr packet = ffmpeg::newPacket();
    // The sound's packets up to the picture's time (all that is left without a picture).
    auto writeAudioUpTo = [&](const AVPacket* video) {
        while (!audioPackets.empty() || encodeMore()) {
            // The encoder may take in a frame before it gives a packet, so an empty queue here
            // means encoding more, not the end.
            if (audioPackets.empty())
                continue;
            AVPacket* a = audioPackets.front().get();
            // Compared across the two time bases. The first packet later than the picture stays at
            // the head of the queue for the next call.
            if (video && ffmpeg::api().av_compare_ts(a->dts, outAudio->time_base, video->dts, outVideo->time_base) > 0)
                break;
            check(ffmpeg::api().av_interleaved_write_frame(out.get(), a), "écriture du son");
            audioPackets.pop_front();
        }
    };
    while (ffmpeg::api().av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index != videoIndex) {
            ffmpeg::api().av_packet_unref(packet.get());
            continue;
        }
        ffmpeg::api().av_packet_rescale_ts(packet.get(), inVideo->time_base, outVideo->time_base);
        packet->stream_index = outVideo->index;
        packet->pos = -1;
        // Must follow the rescale, because the comparison reads the packet's time in the output's
        // base.
        writeAudioUpTo(packet.get());
        const int rc = ffmpeg::api().av_interleaved_write_frame(out.get(), packet.get());
        ffmpeg::api().av_packet_unref(packet.get());
        check(rc, "écriture de l'image");
    }
    // Encodes and writes all the remaining sound, including what the encoder still holds, before
    // the trailer.
    writeAudioUpTo(nullptr);
    check(ffmpeg::api().av_write_trailer(out.get()), "finalisation");
    // Closed by hand so that an error in writing the last buffered bytes is reported; avio_closep
    // also clears the pointer.
    check(ffmpeg::api().avio_closep(&out->pb), "fermeture");
}

} // namespace MediaMux
} // namespace corvel
