#include "video/Film/FilmAudio.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "video/Film/FFmpegText.h"

namespace corvel::Film {

namespace {

struct FormatInput {
    AVFormatContext* ctx = nullptr;
    ~FormatInput() { avformat_close_input(&ctx); }
};
struct FormatOutput {
    AVFormatContext* ctx = nullptr;
    ~FormatOutput()
    {
        if (ctx && ctx->pb)
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
struct Codec {
    AVCodecContext* ctx = nullptr;
    ~Codec() { avcodec_free_context(&ctx); }
};
struct Packet {
    AVPacket* p = av_packet_alloc();
    ~Packet() { av_packet_free(&p); }
};
struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};
struct Resampler {
    SwrContext* ctx = nullptr;
    ~Resampler() { swr_free(&ctx); }
};

[[noreturn]] void fail(std::string_view what, int code)
{
    throw TrackVideoError(FFmpegText::noRoomLeft(code) ? TrackVideoErrorKind::diskFull : TrackVideoErrorKind::writerFailed,
                          std::string(what) + " : " + FFmpegText::error(code));
}

void check(int rc, std::string_view what)
{
    if (rc < 0)
        fail(what, rc);
}

using Pcm = std::vector<std::vector<float>>;

/// Appends the converted samples of `in` (null flushes) to `pcm`.
void convert(SwrContext* swr, const AVFrame* in, Pcm& pcm, std::size_t limit)
{
    const int inSamples = in ? in->nb_samples : 0;
    const int room = swr_get_out_samples(swr, inSamples);
    if (room <= 0)
        return;
    std::vector<float> left(static_cast<std::size_t>(room)), right(static_cast<std::size_t>(room));
    std::uint8_t* out[2] = {reinterpret_cast<std::uint8_t*>(left.data()), reinterpret_cast<std::uint8_t*>(right.data())};
    const int got = swr_convert(swr, out, room, in ? const_cast<const std::uint8_t**>(in->extended_data) : nullptr,
                                inSamples);
    if (got <= 0)
        return;
    const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(got), limit - std::min(limit, pcm[0].size()));
    pcm[0].insert(pcm[0].end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(keep));
    pcm[1].insert(pcm[1].end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(keep));
}

} // namespace

Pcm decodeAudio(const std::filesystem::path& file, double seconds)
{
    Pcm pcm(2);
    if (!(seconds > 0))
        return {};
    const auto limit = static_cast<std::size_t>(std::llround(seconds * audioSampleRate));
    FormatInput input;
    if (avformat_open_input(&input.ctx, file.string().c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(input.ctx, nullptr) < 0)
        return {};
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(input.ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    Codec codec;
    codec.ctx = avcodec_alloc_context3(decoder);
    if (!codec.ctx || avcodec_parameters_to_context(codec.ctx, input.ctx->streams[index]->codecpar) < 0
        || avcodec_open2(codec.ctx, decoder, nullptr) < 0)
        return {};
    if (codec.ctx->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&codec.ctx->ch_layout, 2);
    Resampler swr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr.ctx, &stereo, AV_SAMPLE_FMT_FLTP, audioSampleRate, &codec.ctx->ch_layout,
                            codec.ctx->sample_fmt, codec.ctx->sample_rate, 0, nullptr) < 0
        || swr_init(swr.ctx) < 0)
        return {};
    // The sound is laid on its picture's clock: a sound stream that starts after
    // (or before) the picture's first instant starts as late (or as early) in the film.
    const int videoIndex = av_find_best_stream(input.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    double pictureStart = 0;
    if (videoIndex >= 0) {
        const AVStream* video = input.ctx->streams[videoIndex];
        if (video->start_time != AV_NOPTS_VALUE)
            pictureStart = static_cast<double>(video->start_time) * av_q2d(video->time_base);
    }
    const AVRational soundBase = input.ctx->streams[index]->time_base;
    std::size_t skip = 0; // samples of sound before the first picture
    bool placed = false;
    Packet packet;
    Frame frame;
    bool draining = false;
    while (pcm[0].size() < limit + skip) {
        const int rc = avcodec_receive_frame(codec.ctx, frame.f);
        if (rc == 0) {
            if (!placed) {
                placed = true;
                const std::int64_t pts = frame.f->best_effort_timestamp;
                const double lead = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * av_q2d(soundBase) - pictureStart;
                const auto samples = static_cast<std::size_t>(std::llround(std::abs(lead) * audioSampleRate));
                if (lead > 0)
                    for (auto& channel : pcm)
                        channel.assign(std::min(samples, limit), 0.0F);
                else
                    skip = samples;
            }
            convert(swr.ctx, frame.f, pcm, limit + skip);
            av_frame_unref(frame.f);
            continue;
        }
        if (rc != AVERROR(EAGAIN) || draining)
            break;
        if (av_read_frame(input.ctx, packet.p) < 0) {
            avcodec_send_packet(codec.ctx, nullptr);
            draining = true;
            continue;
        }
        if (packet.p->stream_index == index)
            avcodec_send_packet(codec.ctx, packet.p);
        av_packet_unref(packet.p);
    }
    if (pcm[0].size() < limit + skip)
        convert(swr.ctx, nullptr, pcm, limit + skip);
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

    FormatInput input;
    check(avformat_open_input(&input.ctx, muted.string().c_str(), nullptr, nullptr), "film muet");
    check(avformat_find_stream_info(input.ctx, nullptr), "film muet");
    const int videoIndex = av_find_best_stream(input.ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        throw TrackVideoError(TrackVideoErrorKind::writerFailed, "film muet sans image");
    AVStream* inVideo = input.ctx->streams[videoIndex];
    double pictureSeconds = 0;
    if (inVideo->nb_frames > 0 && inVideo->avg_frame_rate.num > 0)
        pictureSeconds = static_cast<double>(inVideo->nb_frames) / av_q2d(inVideo->avg_frame_rate);
    else if (input.ctx->duration > 0)
        pictureSeconds = static_cast<double>(input.ctx->duration) / AV_TIME_BASE;
    const auto pictureSamples = static_cast<std::size_t>(std::llround(pictureSeconds * audioSampleRate));
    for (auto& channel : timeline)
        if (channel.size() < pictureSamples)
            channel.resize(pictureSamples, 0.0F);

    FormatOutput out;
    const std::string path = output.string();
    check(avformat_alloc_output_context2(&out.ctx, nullptr, "mp4", path.c_str()), "conteneur");
    AVStream* outVideo = avformat_new_stream(out.ctx, nullptr);
    if (!outVideo)
        fail("flux", AVERROR(ENOMEM));
    check(avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar), "flux");
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    outVideo->avg_frame_rate = inVideo->avg_frame_rate;

    Codec aac;
    AVStream* outAudio = nullptr;
    {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            fail("encodeur AAC", AVERROR_ENCODER_NOT_FOUND);
        aac.ctx = avcodec_alloc_context3(encoder);
        outAudio = avformat_new_stream(out.ctx, nullptr);
        if (!aac.ctx || !outAudio)
            fail("flux", AVERROR(ENOMEM));
        aac.ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aac.ctx->sample_rate = audioSampleRate;
        aac.ctx->bit_rate = 160000;
        aac.ctx->time_base = AVRational{1, audioSampleRate};
        const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        check(av_channel_layout_copy(&aac.ctx->ch_layout, &stereo), "son");
        if (out.ctx->oformat->flags & AVFMT_GLOBALHEADER)
            aac.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(aac.ctx, encoder, nullptr), "encodeur AAC");
        check(avcodec_parameters_from_context(outAudio->codecpar, aac.ctx), "son");
        outAudio->time_base = aac.ctx->time_base;
    }

    check(avio_open(&out.ctx->pb, path.c_str(), AVIO_FLAG_WRITE), "fichier");
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(out.ctx, &options);
    av_dict_free(&options);
    check(header, "en-tête");

    // Encode the whole sound first; its packets are then merged with the picture's by time.
    std::vector<AVPacket*> audioPackets;
    struct PacketList {
        std::vector<AVPacket*>& list;
        ~PacketList()
        {
            for (AVPacket*& p : list)
                av_packet_free(&p);
        }
    } ownedPackets{audioPackets};
    {
        Frame frame;
        Packet packet;
        const int frameSize = aac.ctx->frame_size > 0 ? aac.ctx->frame_size : 1024;
        auto drain = [&]() {
            while (avcodec_receive_packet(aac.ctx, packet.p) == 0) {
                av_packet_rescale_ts(packet.p, aac.ctx->time_base, outAudio->time_base);
                packet.p->stream_index = outAudio->index;
                audioPackets.push_back(av_packet_clone(packet.p));
                av_packet_unref(packet.p);
            }
        };
        const std::size_t total = timeline[0].size();
        for (std::size_t at = 0; at < total; at += static_cast<std::size_t>(frameSize)) {
            const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(frameSize), total - at));
            frame.f->nb_samples = frameSize;
            frame.f->format = AV_SAMPLE_FMT_FLTP;
            frame.f->sample_rate = audioSampleRate;
            check(av_channel_layout_copy(&frame.f->ch_layout, &aac.ctx->ch_layout), "son");
            check(av_frame_get_buffer(frame.f, 0), "son");
            for (std::size_t ch = 0; ch < 2; ++ch) {
                auto* dst = reinterpret_cast<float*>(frame.f->data[ch]);
                std::fill(dst, dst + frameSize, 0.0F);
                std::copy_n(timeline[ch].begin() + static_cast<std::ptrdiff_t>(at), n, dst);
            }
            frame.f->nb_samples = n < frameSize && aac.ctx->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME
                                      ? n
                                      : frameSize;
            frame.f->pts = firstSample + static_cast<std::int64_t>(at);
            check(avcodec_send_frame(aac.ctx, frame.f), "encodage du son");
            av_frame_unref(frame.f);
            drain();
        }
        avcodec_send_frame(aac.ctx, nullptr);
        drain();
    }

    Packet packet;
    std::size_t nextAudio = 0;
    auto writeAudioUpTo = [&](const AVPacket* video) {
        while (nextAudio < audioPackets.size()) {
            AVPacket* a = audioPackets[nextAudio];
            if (video && av_compare_ts(a->dts, outAudio->time_base, video->dts, outVideo->time_base) > 0)
                break;
            check(av_interleaved_write_frame(out.ctx, a), "écriture du son");
            ++nextAudio;
        }
    };
    while (av_read_frame(input.ctx, packet.p) >= 0) {
        if (packet.p->stream_index != videoIndex) {
            av_packet_unref(packet.p);
            continue;
        }
        av_packet_rescale_ts(packet.p, inVideo->time_base, outVideo->time_base);
        packet.p->stream_index = outVideo->index;
        packet.p->pos = -1;
        writeAudioUpTo(packet.p);
        const int rc = av_interleaved_write_frame(out.ctx, packet.p);
        av_packet_unref(packet.p);
        check(rc, "écriture de l'image");
    }
    writeAudioUpTo(nullptr);
    check(av_write_trailer(out.ctx), "finalisation");
    check(avio_closep(&out.ctx->pb), "fermeture");
}

} // namespace corvel::Film
