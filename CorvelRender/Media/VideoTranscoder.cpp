/*
 * Pulls packets from an input video, decodes and reshapes the pictures, and feeds them to an x264
 * encoder and the MP4 muxer. A Job holds the state of one run: run() opens everything and writes
 * the header, then loops over packets, sending pictures through handleVideoFrame and
 * emitVideoUntil and sound through handleAudioPacket. One decoded frame is held back until the
 * next tells how long it lasts, which maps any input rate onto the fixed output grid. transcode()
 * gives the Job a temporary file and renames it over the destination on success; firstFrame()
 * decodes a single picture without a Job.
 */
#include "CorvelRender/Media/VideoTranscoder.h"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Media/AudioStreamDecoder.h"
#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/FramePictures.h"
#include "CorvelRender/Media/VideoProbe.h"

namespace corvel::VideoTranscoder {

namespace fs = std::filesystem;

namespace {

constexpr int outputRate = 30;

// Clears the lowest bit but never goes below 2, so 405 gives 404 and 1 gives 2. The 4:2:0 output
// halves both sides for its colour planes, which needs even sizes.
int even(int value) { return std::max(2, value & ~1); }

// "2024-05-12T08:30:00.000000Z" or "2024-05-12T10:30:00+0200" moved by `seconds`,
// written as it came (its fraction's digits and its zone); unchanged when unreadable.
std::string shiftedDate(const std::string& text, double seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read and does not count as a conversion, hence the test
    // for 6. Everything from that offset on is the fraction and the zone.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
        return text;
    std::size_t at = static_cast<std::size_t>(used);
    double fraction = 0;
    std::size_t digits = 0;
    if (at < text.size() && text[at] == '.') {
        double unit = 0.1;
        // Counts the digits as it adds them up, so that the result can be written with as many.
        // ".50" gives a fraction of 0.5 and 2 digits.
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at, ++digits) {
            fraction += (text[at] - '0') * unit;
            unit /= 10;
        }
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as if they were UTC whatever zone the text names. As gmtime_r undoes
    // exactly that, the local clock time moves and the zone suffix stays true: 10:30:00+0200 moved
    // by 5 s gives 10:30:05+0200.
    const double moved = static_cast<double>(timegm(&fields)) + fraction + seconds;
    // Floor, not truncation, keeps the remainder between 0 and 1 even for dates before 1970.
    const auto whole = static_cast<std::time_t>(std::floor(moved));
    std::tm out{};
    gmtime_r(&whole, &out);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", out.tm_year + 1900, out.tm_mon + 1, out.tm_mday,
                  out.tm_hour, out.tm_min, out.tm_sec);
    std::string result = buffer;
    if (digits > 0) {
        // With "08:30:00.50Z" moved by 2.25 s, the whole part is 08:30:02 and the rest 0.75, which
        // two digits turn into "75". Shorter numbers are padded with zeros on the left below, so
        // 0.05 gives "05" and not "5".
        const double rest = moved - static_cast<double>(whole);
        std::string decimals = std::to_string(static_cast<long long>(std::llround(rest * std::pow(10.0, static_cast<double>(digits)))));
        if (decimals.size() > digits) // rounded up to a whole second: keep the digits' count
            decimals = std::string(digits, '9');
        result += "." + std::string(digits - decimals.size(), '0') + decimals;
    }
    return result + text.substr(at);
}

// What the camera wrote goes with the copy, its dates moved by the trim's start;
// what describes the old encoding or turn does not.
void copyTags(AVDictionary** to, const AVDictionary* from, double shift)
{
    const AVDictionaryEntry* entry = nullptr;
    // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
    // continues from there.
    while ((entry = ffmpeg::api().av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        const std::string key = entry->key;
        // "rotate" must not survive: the pictures are already turned, and a player that obeyed the
        // tag would turn them again.
        if (key == "encoder" || key == "major_brand" || key == "minor_version" || key == "compatible_brands"
            || key == "rotate" || key == "DURATION" || key == "duration")
            continue;
        const bool date = key == "creation_time" || key == "com.apple.quicktime.creationdate" || key == "date";
        const std::string value = date && shift > 0 ? shiftedDate(entry->value, shift) : std::string(entry->value);
        ffmpeg::api().av_dict_set(to, entry->key, value.c_str(), 0);
    }
}

// One transcoding from an open input to an output file.
class Job {
public:
    // A Job serves for one run: its indexes, slot counter and end time start from their initial
    // values and are not reset.
    Job(const VideoTranscodeOptions& options) : options_(options) {}
    bool run(const fs::path& source, const fs::path& target);

private:
    bool openVideo(const VideoProbe& probe);
    bool openAudio();
    bool writePacket(AVPacket* packet, AVRational from, AVStream* stream);
    bool encodeVideo(AVFrame* frame);
    bool emitVideoUntil(double limit);
    bool convertCurrent();
    bool handleVideoFrame(AVFrame* frame);
    bool handleAudioPacket(AVPacket* packet);
    bool encodeAudioFrames(bool flush);

    VideoTranscodeOptions options_;
    InputFormatPtr input_;
    OutputFormatPtr output_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    // Decoder and encoder are separate contexts; between them lie `current_` (as decoded) and
    // `converted_` (as encoded).
    AVCodecContextPtr videoDecoder_;
    AVCodecContextPtr videoEncoder_;
    std::unique_ptr<AudioStreamDecoder> audioDecoder_;
    AVCodecContextPtr audioEncoder_;
    // Queue between the resampler and the AAC encoder, because decoded chunks rarely have the
    // number of samples that the encoder takes per frame.
    AudioFifoPtr samples_;
    // Set for AAC input. The audio decoder, encoder and queue then stay null, and
    // handleAudioPacket must not touch them.
    bool copyAudio_ = false;
    // Samples given to the audio encoder so far, which is also the time of the next audio frame in
    // 1/sample-rate units.
    std::int64_t audioSamplesOut_ = 0;

    int rotation_ = 0;
    // In pixels of the upright picture, after the turn, and clipped to it.
    QRect crop_;
    QSize outputSize_;
    SwsContextPtr toRgb_;
    SwsContextPtr toOutput_;
    // The latest decoded frame before the end of the span, held until a later one arrives.
    AVFramePtr current_ = ffmpeg::newFrame();
    bool haveCurrent_ = false;
    // Whether `converted_` already holds `current_`, so that a frame filling several slots is
    // converted once.
    bool currentConverted_ = false;
    AVFramePtr converted_;
    double lastTime_ = 0;
    double inputFrameDuration_ = 1.0 / outputRate;
    // Index of the next output frame, counted from the trim's start; also its pts.
    std::int64_t nextSlot_ = 0;
    // Infinite when the options give no end, so that the comparisons with it need no special case.
    double end_ = std::numeric_limits<double>::infinity();
};

bool Job::openVideo(const VideoProbe& probe)
{
    const AVStream* stream = input_->streams[videoIndex_];
    videoDecoder_ = ffmpeg::openDecoder(*stream);
    if (!videoDecoder_)
        return false;
    rotation_ = probe.rotation;
    const QRect frame(0, 0, probe.displayWidth, probe.displayHeight);
    // Clipping keeps the plane offsets in convertCurrent inside the decoded picture. A rectangle
    // wholly outside the frame becomes empty and is refused by the next test.
    crop_ = (options_.crop ? *options_.crop : frame).intersected(frame);
    if (crop_.width() < 2 || crop_.height() < 2)
        return false;
    crop_.setWidth(even(crop_.width()));
    crop_.setHeight(even(crop_.height()));
    double scale = 1;
    // The smaller ratio wins and 1 caps it, so the picture is never enlarged. A 1080x1920 crop in
    // a 1280x720 box gives min(1, 1.185, 0.375) = 0.375, thus 405x720, made even as 404x720.
    if (options_.fitInside && !options_.fitInside->isEmpty())
        scale = std::min({1.0, options_.fitInside->width() / static_cast<double>(crop_.width()),
                          options_.fitInside->height() / static_cast<double>(crop_.height())});
    outputSize_ = QSize(even(static_cast<int>(std::lround(crop_.width() * scale))),
                        even(static_cast<int>(std::lround(crop_.height() * scale))));
    const AVRational rate = ffmpeg::api().av_guess_frame_rate(input_.get(), const_cast<AVStream*>(stream), nullptr);
    // Kept for the last frame, which has no successor to tell how long it stays on screen. An
    // unknown rate leaves the default of 1/30 s.
    if (rate.num > 0 && rate.den > 0)
        inputFrameDuration_ = av_q2d(av_inv_q(rate));

    const AVCodec* encoder = ffmpeg::api().avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr)
        return false;
    videoEncoder_.reset(ffmpeg::api().avcodec_alloc_context3(encoder));
    AVCodecContext* context = videoEncoder_.get();
    if (context == nullptr)
        return false;
    context->width = outputSize_.width();
    context->height = outputSize_.height();
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, outputRate};
    context->framerate = AVRational{outputRate, 1};
    context->sample_aspect_ratio = AVRational{1, 1};
    context->gop_size = 2 * outputRate;
    // Zero lets the encoder choose its number of threads.
    context->thread_count = 0;
    // MP4 stores the encoder's parameter sets once in the header instead of in the stream, and the
    // flag must be set before avcodec_open2 for the encoder to put them there.
    if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Tagged, so that a player does not guess from the new size: a copy cropped in
    // place keeps its samples' matrix; one converted through RGB is written BT.709.
    const AVCodecParameters* in = stream->codecpar;
    const auto inFormat = static_cast<AVPixelFormat>(in->format);
    // This test must stay the same as the one in convertCurrent, which picks the path the samples
    // really take. If the two drifted apart, the tags would name a matrix the samples were not
    // written with.
    if (rotation_ == 0 && (inFormat == AV_PIX_FMT_YUV420P || inFormat == AV_PIX_FMT_YUVJ420P) && crop_.x() % 2 == 0
        && crop_.y() % 2 == 0) {
        context->colorspace = static_cast<AVColorSpace>(FramePictures::matrixOf(in->color_space, in->width, in->height));
        context->color_primaries = in->color_primaries;
        context->color_trc = in->color_trc;
    } else {
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
    }
    // Both conversion paths write limited-range samples, also from full-range sources.
    context->color_range = AVCOL_RANGE_MPEG;
    ffmpeg::api().av_opt_set(context->priv_data, "preset", "veryfast", 0);
    ffmpeg::api().av_opt_set_double(context->priv_data, "crf", options_.quality, 0);
    if (ffmpeg::api().avcodec_open2(context, encoder, nullptr) < 0)
        return false;
    videoOut_ = ffmpeg::api().avformat_new_stream(output_.get(), nullptr);
    if (videoOut_ == nullptr || ffmpeg::api().avcodec_parameters_from_context(videoOut_->codecpar, context) < 0)
        return false;
    videoOut_->time_base = context->time_base;

    // Allocated once at the output size and reused for each converted frame.
    converted_ = FramePictures::allocate(AV_PIX_FMT_YUV420P, outputSize_.width(), outputSize_.height());
    return converted_ != nullptr;
}

bool Job::openAudio()
{
    const AVStream* stream = input_->streams[audioIndex_];
    audioOut_ = ffmpeg::api().avformat_new_stream(output_.get(), nullptr);
    if (audioOut_ == nullptr)
        return false;
    if (stream->codecpar->codec_id == AV_CODEC_ID_AAC) {
        copyAudio_ = true;
        if (ffmpeg::api().avcodec_parameters_copy(audioOut_->codecpar, stream->codecpar) < 0)
            return false;
        // The tag belongs to the source's container; zero lets the MP4 muxer choose its own.
        audioOut_->codecpar->codec_tag = 0;
        audioOut_->time_base = stream->time_base;
        return true;
    }
    audioDecoder_ = AudioStreamDecoder::open(*stream);
    if (!audioDecoder_)
        return false;
    const AVCodec* encoder = ffmpeg::api().avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (encoder == nullptr)
        return false;
    audioEncoder_.reset(ffmpeg::api().avcodec_alloc_context3(encoder));
    AVCodecContext* context = audioEncoder_.get();
    if (context == nullptr || audioDecoder_->sourceRate() <= 0)
        return false;
    // Keeps mono as mono and mixes anything wider down to stereo: 6 channels give 2.
    const int channels = std::min(2, std::max(1, audioDecoder_->sourceChannels()));
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = audioDecoder_->sourceRate();
    ffmpeg::api().av_channel_layout_default(&context->ch_layout, channels);
    context->bit_rate = 160'000;
    context->time_base = AVRational{1, context->sample_rate};
    if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ffmpeg::api().avcodec_open2(context, encoder, nullptr) < 0)
        return false;
    if (ffmpeg::api().avcodec_parameters_from_context(audioOut_->codecpar, context) < 0)
        return false;
    audioOut_->time_base = context->time_base;
    // Brings the decoded sound to the encoder's rate, channel count and planar float samples, so
    // that chunks can go into the queue unchanged.
    if (!audioDecoder_->resampleTo(AudioFormat{context->sample_rate, channels, SampleLayout::planarFloat}))
        return false;
    samples_.reset(ffmpeg::api().av_audio_fifo_alloc(context->sample_fmt, context->ch_layout.nb_channels, 4096));
    return samples_ != nullptr;
}

bool Job::writePacket(AVPacket* packet, AVRational from, AVStream* stream)
{
    // The muxer may replace a stream's time base when the header is written, so the times are
    // converted from the producer's units at each write. With a stream base of 1/15360, video pts
    // 1 in 1/30 s becomes 512.
    ffmpeg::api().av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    return ffmpeg::api().av_interleaved_write_frame(output_.get(), packet) >= 0;
}

bool Job::encodeVideo(AVFrame* frame)
{
    // A null frame starts the draining of the encoder. One frame in may give no packet or several,
    // since the encoder looks ahead and reorders, hence the loop until it asks for more (EAGAIN)
    // or has ended (EOF).
    if (ffmpeg::api().avcodec_send_frame(videoEncoder_.get(), frame) < 0)
        return false;
    const AVPacketPtr packet = ffmpeg::newPacket();
    for (;;) {
        const int got = ffmpeg::api().avcodec_receive_packet(videoEncoder_.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0 || !writePacket(packet.get(), videoEncoder_->time_base, videoOut_))
            return false;
    }
}

// The decoded frame turned upright, cropped and scaled into `converted_`.
bool Job::convertCurrent()
{
    AVFrame* source = current_.get();
    AVFrame* target = converted_.get();
    // The encoder may still hold a reference to the previous picture's buffer. This gives
    // `converted_` a buffer of its own in that case, so that the new picture does not overwrite
    // one still waiting to be encoded.
    if (ffmpeg::api().av_frame_make_writable(target) < 0)
        return false;
    const auto format = static_cast<AVPixelFormat>(source->format);
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    // Odd corners go the long way round, because a colour sample covers two pixels each way and
    // the planes could not start halfway through one.
    if (rotation_ == 0 && planar420 && crop_.x() % 2 == 0 && crop_.y() % 2 == 0) {
        // Upright 4:2:0 frames are cropped in place: the planes start at the corner. The
        // samples keep their matrix, so the copy keeps the source's colour tags.
        ffmpeg::cacheScaler(toOutput_, crop_.width(), crop_.height(), format, outputSize_.width(), outputSize_.height(),
                            AV_PIX_FMT_YUV420P, SWS_BICUBIC);
        if (toOutput_ == nullptr)
            return false;
        // The same matrix on both sides means no change of colour, only of range: full-range input
        // is squeezed into limited range by the destination range of 0. The last numbers are
        // neutral brightness, contrast and saturation, 1 << 16 being 1.0.
        const int* matrix = ffmpeg::api().sws_getCoefficients(FramePictures::matrixOf(*source));
        ffmpeg::api().sws_setColorspaceDetails(toOutput_.get(), matrix, FramePictures::fullRangeOf(*source) ? 1 : 0,
                                               matrix, 0, 0, 1 << 16, 1 << 16);
        // The colour planes have half the resolution, so a corner at (100, 50) starts at row 50,
        // column 100 in the first plane and at row 25, column 50 in the other two.
        const std::uint8_t* planes[4] = {
            source->data[0] + crop_.y() * source->linesize[0] + crop_.x(),
            source->data[1] + (crop_.y() / 2) * source->linesize[1] + crop_.x() / 2,
            source->data[2] + (crop_.y() / 2) * source->linesize[2] + crop_.x() / 2, nullptr};
        ffmpeg::api().sws_scale(toOutput_.get(), planes, source->linesize, 0, crop_.height(), target->data, target->linesize);
        return true;
    }
    // Converted at the source's own size; the scaling comes last, after the turn and the crop,
    // since `crop_` is measured on the upright picture.
    const QImage rgb = FramePictures::toImage(*source, QSize(source->width, source->height), toRgb_, SWS_POINT);
    if (rgb.isNull())
        return false;
    const QImage upright = rotation_ == 0 ? rgb : rgb.transformed(QTransform().rotate(rotation_));
    // The crop was clipped to the probed size, but a decoded frame can have another one. right()
    // and bottom() are the last pixels inside, hence the + 1.
    if (upright.width() < crop_.right() + 1 || upright.height() < crop_.bottom() + 1)
        return false;
    const AVFramePtr cropped = FramePictures::fromImage(upright, crop_);
    if (!cropped)
        return false;
    ffmpeg::cacheScaler(toOutput_, crop_.width(), crop_.height(), AV_PIX_FMT_RGB32, outputSize_.width(),
                        outputSize_.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC);
    // Must agree with the BT.709 tags that openVideo set for this path.
    if (!FramePictures::writeBt709(toOutput_.get()))
        return false;
    ffmpeg::api().sws_scale(toOutput_.get(), cropped->data, cropped->linesize, 0, crop_.height(), target->data, target->linesize);
    return true;
}

// Output frame n shows at start + n / 30 s: the latest input frame shown by then.
bool Job::emitVideoUntil(double limit)
{
    // Input at 25 frames a second shows how slots are filled: when the frame at 0.04 s arrives,
    // the one at 0 takes slots 0 and 1 (0 and 0.033 s); when the one at 0.08 s arrives, the frame
    // at 0.04 takes slot 2 (0.067 s). With faster input, some frames find no slot and are dropped
    // without being converted.
    while (haveCurrent_) {
        const double slot = options_.start + static_cast<double>(nextSlot_) / outputRate;
        // Stopping at the limit is success: the slot belongs to the next frame, or lies past the
        // trim.
        if (slot >= limit || slot >= end_)
            return true;
        if (!currentConverted_) {
            if (!convertCurrent())
                return false;
            currentConverted_ = true;
        }
        // Counts from 0 in 1/30 s units, so a trimmed copy starts at time zero.
        converted_->pts = nextSlot_++;
        if (!encodeVideo(converted_.get()))
            return false;
    }
    return true;
}

bool Job::handleVideoFrame(AVFrame* frame)
{
    const double time = ffmpeg::frameSeconds(*frame, *input_->streams[videoIndex_]);
    // A new frame ends the time of the one before, so the held frame's slots must be written
    // before it is replaced.
    if (!emitVideoUntil(time))
        return false;
    // A frame at or past the end only served to close the one before it.
    if (time >= end_)
        return true;
    // av_frame_ref expects an empty target. It shares the decoder's buffer rather than copying the
    // pixels, and the caller can unreference its own frame afterwards.
    ffmpeg::api().av_frame_unref(current_.get());
    if (ffmpeg::api().av_frame_ref(current_.get(), frame) < 0)
        return false;
    haveCurrent_ = true;
    currentConverted_ = false;
    lastTime_ = time;
    return true;
}

bool Job::encodeAudioFrames(bool flush)
{
    AVCodecContext* context = audioEncoder_.get();
    AVAudioFifo* fifo = samples_.get();
    // Encoders that accept any size report 0, and then 1024 samples are sent at a time.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    const AVPacketPtr packet = ffmpeg::newPacket();
    auto drain = [&]() -> bool {
        for (;;) {
            const int got = ffmpeg::api().avcodec_receive_packet(context, packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0 || !writePacket(packet.get(), context->time_base, audioOut_))
                return false;
        }
    };
    // With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait for the
    // next call. Only a flush sends that remainder, as a shorter last frame, because a short frame
    // in the middle would break the encoder's fixed size.
    while (ffmpeg::api().av_audio_fifo_size(fifo) >= frameSize || (flush && ffmpeg::api().av_audio_fifo_size(fifo) > 0)) {
        const AVFramePtr frame = ffmpeg::newFrame();
        frame->nb_samples = std::min(frameSize, ffmpeg::api().av_audio_fifo_size(fifo));
        frame->format = context->sample_fmt;
        frame->sample_rate = context->sample_rate;
        if (ffmpeg::api().av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || ffmpeg::api().av_frame_get_buffer(frame.get(), 0) < 0)
            return false;
        if (ffmpeg::api().av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples) < frame->nb_samples)
            return false;
        frame->pts = audioSamplesOut_;
        audioSamplesOut_ += frame->nb_samples;
        if (ffmpeg::api().avcodec_send_frame(context, frame.get()) < 0 || !drain())
            return false;
    }
    if (flush) {
        // No frame may be sent after this, so the flush belongs at the very end of the run.
        ffmpeg::api().avcodec_send_frame(context, nullptr);
        return drain();
    }
    return true;
}

bool Job::handleAudioPacket(AVPacket* packet)
{
    const AVStream* stream = input_->streams[audioIndex_];
    const double tb = av_q2d(stream->time_base);
    // Times in the options count from the start of the video, while packets carry the stream's own
    // times, which need not begin at 0.
    const std::int64_t origin = ffmpeg::originOf(*stream);
    if (copyAudio_) {
        // Without a time the packet cannot be placed inside or outside the span.
        if (packet->pts == AV_NOPTS_VALUE)
            return true;
        const double time = static_cast<double>(packet->pts - origin) * tb;
        if (time < options_.start || time >= end_)
            return true;
        // Moves the trim's start to zero. With a base of 1/48000, an origin of 0 and a start of 2
        // s the shift is 96000, so a packet at 97024 is written at 1024. pts and dts move together
        // to keep their distance.
        const auto shift = origin + static_cast<std::int64_t>(std::llround(options_.start / tb));
        packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        return writePacket(packet, stream->time_base, audioOut_);
    }
    if (!audioDecoder_->send(packet))
        return true; // a damaged packet costs its sound only
    AudioChunk chunk;
    for (;;) {
        const auto got = audioDecoder_->receive();
        if (got == AudioStreamDecoder::Received::needsInput || got == AudioStreamDecoder::Received::ended)
            break;
        if (got == AudioStreamDecoder::Received::failed)
            return false;
        const double time = static_cast<double>(audioDecoder_->framePts().value_or(0) - origin) * tb;
        // A decoded chunk is kept or dropped whole by the time it starts; nothing is cut inside
        // it.
        if (time >= options_.start && time < end_) {
            if (!audioDecoder_->convert(chunk))
                return false;
            // The queue wants an array of plane pointers, one per channel for planar samples.
            std::vector<void*> planes;
            for (auto& plane : chunk.planes)
                planes.push_back(plane.data());
            if (chunk.samples > 0 && ffmpeg::api().av_audio_fifo_write(samples_.get(), planes.data(), chunk.samples) < chunk.samples)
                return false;
        }
    }
    return encodeAudioFrames(false);
}

bool Job::run(const fs::path& source, const fs::path& target)
{
    input_ = ffmpeg::openInput(source);
    if (!input_)
        return false;
    const auto probe = VideoProbe::of(input_.get());
    if (!probe || probe->displayWidth <= 0 || probe->displayHeight <= 0)
        return false;
    videoIndex_ = ffmpeg::api().av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0)
        return false;
    // Naming the video stream makes FFmpeg prefer sound that belongs to the same programme. A
    // negative result means a silent copy, not a failure.
    audioIndex_ = ffmpeg::api().av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
    if (options_.end)
        end_ = *options_.end;
    // Written as a negated comparison so that a NaN bound is refused too.
    if (!(end_ > options_.start) || options_.start < 0)
        return false;

    // Must exist before openVideo and openAudio, which read its format flags and add their streams
    // to it.
    output_ = ffmpeg::newOutput("mp4", target);
    if (!output_)
        return false;
    if (!openVideo(*probe))
        return false;
    if (audioIndex_ >= 0 && !openAudio())
        return false;
    // Tags must be in place before the header is written. Container and streams each have their
    // own, and the creation date can stand in more than one of them.
    copyTags(&output_->metadata, input_->metadata, options_.start);
    copyTags(&videoOut_->metadata, input_->streams[videoIndex_]->metadata, options_.start);
    if (audioOut_ != nullptr)
        copyTags(&audioOut_->metadata, input_->streams[audioIndex_]->metadata, options_.start);
    if (ffmpeg::api().avio_open(&output_->pb, target.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* muxerOptions = nullptr;
    // Every tag is written, not only those of iTunes' list: a camera's own keys stay.
    ffmpeg::api().av_dict_set(&muxerOptions, "movflags", "+faststart+use_metadata_tags", 0);
    const int header = ffmpeg::api().avformat_write_header(output_.get(), &muxerOptions);
    // The muxer takes out the options it knows and leaves the others, so the dictionary is freed
    // on success and failure alike.
    ffmpeg::api().av_dict_free(&muxerOptions);
    if (header < 0)
        return false;

    AVStream* videoIn = input_->streams[videoIndex_];
    // Decoding can only begin at a key frame, so the seek goes back to one at or before the start.
    // With a start of 10 s and a key frame at 8 s, the frames in between are decoded and replace
    // each other in `current_` but fill no slot, and slot 0 shows the latest one by 10 s.
    if (options_.start > 0) {
        const std::int64_t origin = videoIn->start_time == AV_NOPTS_VALUE ? 0 : videoIn->start_time;
        const auto target_ts = origin + static_cast<std::int64_t>(options_.start / av_q2d(videoIn->time_base));
        if (ffmpeg::api().av_seek_frame(input_.get(), videoIndex_, target_ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }

    const AVPacketPtr packet = ffmpeg::newPacket();
    const AVFramePtr decoded = ffmpeg::newFrame();
    if (!packet || !decoded || !current_)
        return false;
    bool videoDone = false;
    auto receiveVideo = [&]() -> bool {
        // One packet can release several frames or none, so the decoder is emptied after each
        // packet.
        for (;;) {
            const int got = ffmpeg::api().avcodec_receive_frame(videoDecoder_.get(), decoded.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool ok = handleVideoFrame(decoded.get());
            ffmpeg::api().av_frame_unref(decoded.get());
            if (!ok)
                return false;
        }
    };
    while (ffmpeg::api().av_read_frame(input_.get(), packet.get()) >= 0) {
        bool ok = true;
        if (packet->stream_index == videoIndex_ && !videoDone) {
            // A packet the decoder refuses is skipped and the run goes on.
            if (ffmpeg::api().avcodec_send_packet(videoDecoder_.get(), packet.get()) >= 0)
                ok = receiveVideo();
            // The next slot has reached the end, so no more pictures are needed. A span of one
            // second stops here once slots 0 to 29 are written.
            if (haveCurrent_ && options_.start + static_cast<double>(nextSlot_) / outputRate >= end_)
                videoDone = true;
        } else if (packet->stream_index == audioIndex_ && audioOut_ != nullptr) {
            ok = handleAudioPacket(packet.get());
        }
        // Looked up before the packet is unreferenced, which resets its index and time. A copied
        // sound packet was already emptied by the muxer, so it has no time left and does not count
        // as past the end.
        const AVStream* stream = input_->streams[packet->stream_index];
        const bool pastEnd = packet->pts != AV_NOPTS_VALUE
                             && static_cast<double>(packet->pts) * av_q2d(stream->time_base) > end_ + 1;
        ffmpeg::api().av_packet_unref(packet.get());
        if (!ok)
            return false;
        // Sound lies near its pictures in the file: a second past the end, all is read.
        if (videoDone && (audioOut_ == nullptr || pastEnd))
            break;
    }
    // Reached when the file ran out first: a null packet makes the decoder hand over the frames it
    // held back for reordering.
    if (!videoDone) {
        ffmpeg::api().avcodec_send_packet(videoDecoder_.get(), nullptr);
        if (!receiveVideo())
            return false;
    }
    // Gives the last frame its own duration: at 25 frames a second, one at 0.96 s fills the slots
    // below 1.0 s. No slot written at all, as when the trim starts after the last picture, counts
    // as failure.
    if (!emitVideoUntil(lastTime_ + inputFrameDuration_) || nextSlot_ == 0)
        return false;
    // Both encoders must be drained before the trailer, which closes the file's index.
    if (!encodeVideo(nullptr))
        return false;
    if (audioEncoder_ != nullptr && !encodeAudioFrames(true))
        return false;
    if (ffmpeg::api().av_write_trailer(output_.get()) < 0)
        return false;
    // Closing writes what is still buffered, so its result decides whether the file is complete.
    return ffmpeg::api().avio_closep(&output_->pb) >= 0;
}

} // namespace

std::optional<QImage> firstFrame(const fs::path& source)
{
    quietFFmpegLog();
    const InputFormatPtr input = ffmpeg::openInput(source);
    if (!input)
        return std::nullopt;
    const auto probe = VideoProbe::of(input.get());
    if (!probe)
        return std::nullopt;
    const int index = ffmpeg::api().av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecContextPtr decoder = index < 0 ? nullptr : ffmpeg::openDecoder(*input->streams[index]);
    const AVPacketPtr packet = ffmpeg::newPacket();
    const AVFramePtr frame = ffmpeg::newFrame();
    if (!decoder || !packet || !frame)
        return std::nullopt;
    bool got = false;
    auto receive = [&] { got = ffmpeg::api().avcodec_receive_frame(decoder.get(), frame.get()) == 0; };
    // The decoder may need several packets before its first picture; packets it refuses are passed
    // over.
    while (!got && ffmpeg::api().av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && ffmpeg::api().avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receive();
        ffmpeg::api().av_packet_unref(packet.get());
    }
    // A very short video can end before the decoder has released anything, so it is drained once.
    if (!got) {
        ffmpeg::api().avcodec_send_packet(decoder.get(), nullptr);
        receive();
    }
    if (!got || frame->width <= 0 || frame->height <= 0)
        return std::nullopt;
    SwsContextPtr scaler;
    QImage image = FramePictures::toImage(*frame, QSize(frame->width, frame->height), scaler, SWS_BICUBIC);
    if (image.isNull())
        return std::nullopt;
    if (probe->rotation != 0)
        image = image.transformed(QTransform().rotate(probe->rotation));
    return image;
}

bool transcode(const fs::path& source, const fs::path& destination, const VideoTranscodeOptions& options)
{
    quietFFmpegLog();
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // In the destination's own folder, so that the rename stays within one file system and
    // replaces the file in one step. The random part keeps two runs for the same destination from
    // writing to one file.
    const fs::path temporary = folder / ("." + destination.filename().string() + "." + Uuid::random().toString() + ".part");
    bool written = false;
    {
        // The inner scope destroys the Job, and with it the open input and output, before the file
        // is synced and renamed.
        Job job(options);
        written = job.run(source, temporary);
    }
    std::error_code error;
    if (written) {
        // On the disk before it replaces the user's file, and its name after.
        bool flushed = false;
        try {
            AtomicFile::syncFile(temporary);
            flushed = true;
        } catch (const fs::filesystem_error&) {
        }
        if (flushed)
            fs::rename(temporary, destination, error);
        if (flushed && !error) {
            try {
                AtomicFile::syncFolder(folder);
            } catch (const fs::filesystem_error&) {
                // The file is whole in its place; only its name may wait for the disk.
            }
            return true;
        }
    }
    // Reached whenever the file did not take its place: a failed run, sync or rename. A failure to
    // remove it is ignored, as the answer is false already.
    fs::remove(temporary, error);
    return false;
}

} // namespace corvel::VideoTranscoder
