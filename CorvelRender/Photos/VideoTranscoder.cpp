/*
 * Rewrites a stretch of a video as an MP4 with H.264 pictures at a constant rate, cropped, turned
 * upright and shrunk to fit, and with AAC sound. A Job reads packets in file order: video frames
 * are decoded, held one at a time and repeated or dropped to fill output slots, while sound is
 * copied when it is AAC already, or else decoded, queued and encoded. Streams and tags must be in
 * place before the header, and the encoders drained before the trailer. The work goes to a
 * temporary file, renamed to the destination only after success. A separate path decodes just the
 * first picture.
 */
#include "CorvelRender/Photos/VideoTranscoder.h"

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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Media/FramePictures.h"
#include "CorvelRender/Photos/VideoProbe.h"

namespace corvel::VideoTranscoder {

namespace fs = std::filesystem;

namespace {

// Pictures a second in the output. The encoder's time base is its inverse, so the number of an
// output frame is also its pts.
constexpr int outputRate = 30;

// This holder and those below free what they own on each early return. avformat_close_input
// accepts a context that is still null.
struct InputFile {
    AVFormatContext* format = nullptr;
    ~InputFile() { avformat_close_input(&format); }
};
struct OutputFile {
    AVFormatContext* format = nullptr;
    ~OutputFile()
    {
        if (format == nullptr)
            return;
        // avformat_free_context does not close the file behind pb, so that comes first. After a
        // complete run pb is null already, as avio_closep clears it.
        if (format->pb != nullptr)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
struct Codec {
    AVCodecContext* context = nullptr;
    ~Codec() { avcodec_free_context(&context); }
};
struct Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};
struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};
struct Scaler {
    SwsContext* context = nullptr;
    ~Scaler() { sws_freeContext(context); }
};
struct Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};
// Samples waiting for the encoder: decoded frames come in the source's sizes, while the encoder
// wants its own.
struct SampleQueue {
    AVAudioFifo* fifo = nullptr;
    ~SampleQueue()
    {
        if (fifo != nullptr)
            av_audio_fifo_free(fifo);
    }
};

// 4:2:0 chroma has half the samples each way, so both sides must be even: 1081 becomes 1080, and 0
// or 1 becomes 2.
int even(int value) { return std::max(2, value & ~1); }

// "2024-05-12T08:30:00.000000Z" or "2024-05-12T10:30:00+0200" moved by `seconds`,
// written as it came (its fraction's digits and its zone); unchanged when unreadable.
std::string shiftedDate(const std::string& text, double seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n stores how many characters were read and is not counted among the six conversions. The
    // fraction and the zone are taken from that position on.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
        return text;
    std::size_t at = static_cast<std::size_t>(used);
    double fraction = 0;
    std::size_t digits = 0;
    if (at < text.size() && text[at] == '.') {
        double unit = 0.1;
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
    // timegm reads the fields as UTC whatever zone the text names. That does no harm, since a
    // shift is the same in each zone and the zone's text is put back unchanged: 10:30:00+0200
    // moved by 90 seconds becomes 10:31:30+0200.
    const double moved = static_cast<double>(timegm(&fields)) + fraction + seconds;
    // floor, not a cast, so that the rest below is never negative, even for a date before 1970.
    const auto whole = static_cast<std::time_t>(std::floor(moved));
    std::tm out{};
    gmtime_r(&whole, &out);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", out.tm_year + 1900, out.tm_mon + 1, out.tm_mday,
                  out.tm_hour, out.tm_min, out.tm_sec);
    std::string result = buffer;
    if (digits > 0) {
        const double rest = moved - static_cast<double>(whole);
        // With three digits, a rest of 0.05 gives "50", padded to "050" below. A rest of 0.9996
        // gives "1000", one digit too many, and becomes "999" rather than carrying into the
        // seconds already printed.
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
    // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry in turn, starting after the one
    // passed in.
    while ((entry = av_dict_get(from, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        const std::string key = entry->key;
        if (key == "encoder" || key == "major_brand" || key == "minor_version" || key == "compatible_brands"
            || key == "rotate" || key == "DURATION" || key == "duration")
            continue;
        const bool date = key == "creation_time" || key == "com.apple.quicktime.creationdate" || key == "date";
        const std::string value = date && shift > 0 ? shiftedDate(entry->value, shift) : std::string(entry->value);
        // Without flags the dictionary copies both strings, so the local value may go out of
        // scope.
        av_dict_set(to, entry->key, value.c_str(), 0);
    }
}

bool openDecoder(const AVStream* stream, Codec& codec)
{
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return false;
    codec.context = avcodec_alloc_context3(decoder);
    if (codec.context == nullptr || avcodec_parameters_to_context(codec.context, stream->codecpar) < 0)
        return false;
    // Zero lets FFmpeg choose the number of threads. Decoding on several can delay frames, one
    // reason why the video decoder is drained with a null packet at the end.
    codec.context->thread_count = 0;
    // The unit of the packets' timestamps, which the decoder needs to move a frame's time when it
    // trims leading sound samples.
    codec.context->pkt_timebase = stream->time_base;
    return avcodec_open2(codec.context, decoder, nullptr) >= 0;
}

// One transcoding from an open input to an output file.
class Job {
public:
    Job(const VideoTranscodeOptions& options) : options_(options) {}
    // Serves one call for each Job: the members below keep the state of that run and are not
    // reset.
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
    double frameTime(const AVFrame* frame, const AVStream* stream) const;

    VideoTranscodeOptions options_;
    InputFile input_;
    OutputFile output_;
    // Stream numbers in the input. A negative video index ends the run; a negative audio index
    // gives a silent copy.
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    Codec videoDecoder_;
    Codec videoEncoder_;
    Codec audioDecoder_;
    Codec audioEncoder_;
    Resampler resampler_;
    SampleQueue samples_;
    // Set when the source's sound is AAC: the audio codecs, the resampler and the queue then stay
    // unopened, and a null audio encoder tells the end of the run that there is nothing to flush.
    bool copyAudio_ = false;
    // Samples sent to the audio encoder so far, and so the pts of its next frame, as its time base
    // is one sample.
    std::int64_t audioSamplesOut_ = 0;

    // Degrees that turn a decoded frame upright. The crop is in the coordinates of the upright
    // picture, not of the stored one.
    int rotation_ = 0;
    QRect crop_;
    QSize outputSize_;
    Scaler toRgb_;
    // Kept between frames, so that sws_getCachedContext can reuse it as long as sizes and formats
    // stay the same.
    Scaler toOutput_;
    // The latest input frame, held until the next one arrives, since only then is it known how
    // many output slots it fills.
    Frame current_;
    bool haveCurrent_ = false;
    bool currentConverted_ = false;
    AVFramePtr converted_;
    // Time of the held frame. With the duration below it gives the end of the last frame, which no
    // later frame marks.
    double lastTime_ = 0;
    double inputFrameDuration_ = 1.0 / outputRate;
    // Number of the next output frame, and so the count of those already sent; still 0 at the end
    // means that no picture was written.
    std::int64_t nextSlot_ = 0;
    // Infinity stands for no end, so that the comparisons need no special case.
    double end_ = std::numeric_limits<double>::infinity();
};

// Seconds since the stream's own start, so that the trim's bounds hold in a file whose timestamps
// begin elsewhere. With a time base of 1/600, a start of 1200 and a pts of 1500 the result is 0.5.
// A frame without any timestamp is taken as pts 0.
double Job::frameTime(const AVFrame* frame, const AVStream* stream) const
{
    std::int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    if (pts == AV_NOPTS_VALUE)
        pts = 0;
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return static_cast<double>(pts - origin) * av_q2d(stream->time_base);
}

// Settles the geometry first, as the encoder, the colour tags and the reused output frame all
// depend on it. Needs both format contexts, and must come before the header, since it adds a
// stream.
bool Job::openVideo(const VideoProbe& probe)
{
    const AVStream* stream = input_.format->streams[videoIndex_];
    if (!openDecoder(stream, videoDecoder_))
        return false;
    rotation_ = probe.rotation;
    const QRect frame(0, 0, probe.displayWidth, probe.displayHeight);
    crop_ = (options_.crop ? *options_.crop : frame).intersected(frame);
    if (crop_.width() < 2 || crop_.height() < 2)
        return false;
    // Both sides are at least 2 here, so even() can only round down and the crop stays inside the
    // frame.
    crop_.setWidth(even(crop_.width()));
    crop_.setHeight(even(crop_.height()));
    double scale = 1;
    // The 1.0 keeps small pictures from being enlarged. A 1920x1080 crop fitted inside 1280x1280
    // takes the least of 1, 0.667 and 1.185, and becomes 1280x720.
    if (options_.fitInside && !options_.fitInside->isEmpty())
        scale = std::min({1.0, options_.fitInside->width() / static_cast<double>(crop_.width()),
                          options_.fitInside->height() / static_cast<double>(crop_.height())});
    outputSize_ = QSize(even(static_cast<int>(std::lround(crop_.width() * scale))),
                        even(static_cast<int>(std::lround(crop_.height() * scale))));
    const AVRational rate = av_guess_frame_rate(input_.format, const_cast<AVStream*>(stream), nullptr);
    // The inverse of the rate is the duration of one frame: 25/1 gives 0.04 s. Without a usable
    // rate the default of one output frame stays.
    if (rate.num > 0 && rate.den > 0)
        inputFrameDuration_ = av_q2d(av_inv_q(rate));

    // Asked for by name, since the preset and crf set below are libx264's own options. An FFmpeg
    // built without it fails here.
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr)
        return false;
    videoEncoder_.context = avcodec_alloc_context3(encoder);
    AVCodecContext* context = videoEncoder_.context;
    if (context == nullptr)
        return false;
    context->width = outputSize_.width();
    context->height = outputSize_.height();
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, outputRate};
    context->framerate = AVRational{outputRate, 1};
    context->sample_aspect_ratio = AVRational{1, 1};
    // At most 60 frames, two seconds, from one keyframe to the next, which bounds what a player
    // must decode after a seek.
    context->gop_size = 2 * outputRate;
    context->thread_count = 0;
    // MP4 keeps the codec's parameter sets in its header rather than in the stream. The flag has
    // to be set before the encoder is opened for them to end up in the stream's parameters.
    if ((output_.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Tagged, so that a player does not guess from the new size: a copy cropped in
    // place keeps its samples' matrix; one converted through RGB is written BT.709.
    const AVCodecParameters* in = stream->codecpar;
    const auto inFormat = static_cast<AVPixelFormat>(in->format);
    // The same test as in convertCurrent, and the two must change together: the tags are fixed
    // here before any frame is decoded, while the samples they describe are written there.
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
    // Limited range even for a full-range source: convertCurrent squeezes the samples to match.
    context->color_range = AVCOL_RANGE_MPEG;
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    // The quality is passed on as x264's CRF, where a lower number means a better picture and a
    // larger file.
    av_opt_set_double(context->priv_data, "crf", options_.quality, 0);
    if (avcodec_open2(context, encoder, nullptr) < 0)
        return false;
    videoOut_ = avformat_new_stream(output_.format, nullptr);
    if (videoOut_ == nullptr || avcodec_parameters_from_context(videoOut_->codecpar, context) < 0)
        return false;
    // Only a suggestion: writing the header may replace it, which is why writePacket rescales to
    // whatever the stream holds by then.
    videoOut_->time_base = context->time_base;

    converted_ = FramePictures::allocate(AV_PIX_FMT_YUV420P, outputSize_.width(), outputSize_.height());
    return converted_ != nullptr;
}

// Adds the sound stream in one of two ways. AAC is passed through; other sound gets a decoder, an
// encoder, a resampler and a queue, in that order because each is set up from those before it.
bool Job::openAudio()
{
    const AVStream* stream = input_.format->streams[audioIndex_];
    audioOut_ = avformat_new_stream(output_.format, nullptr);
    if (audioOut_ == nullptr)
        return false;
    if (stream->codecpar->codec_id == AV_CODEC_ID_AAC) {
        copyAudio_ = true;
        if (avcodec_parameters_copy(audioOut_->codecpar, stream->codecpar) < 0)
            return false;
        // The tag belongs to the source's container. Zero lets the MP4 muxer pick its own, where a
        // foreign one could be refused.
        audioOut_->codecpar->codec_tag = 0;
        audioOut_->time_base = stream->time_base;
        return true;
    }
    if (!openDecoder(stream, audioDecoder_))
        return false;
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (encoder == nullptr)
        return false;
    audioEncoder_.context = avcodec_alloc_context3(encoder);
    AVCodecContext* context = audioEncoder_.context;
    AVCodecContext* decoder = audioDecoder_.context;
    if (context == nullptr || decoder->sample_rate <= 0)
        return false;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = decoder->sample_rate;
    // Mono stays mono and anything wider is mixed down to stereo: 6 channels give 2. The sample
    // rate is kept, so the resampler changes only the sample format and the channels.
    av_channel_layout_default(&context->ch_layout, std::min(2, std::max(1, decoder->ch_layout.nb_channels)));
    context->bit_rate = 160'000;
    context->time_base = AVRational{1, context->sample_rate};
    if ((output_.format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, encoder, nullptr) < 0)
        return false;
    // Copied after the encoder is opened, since opening it fills in the frame size and the codec's
    // header data.
    if (avcodec_parameters_from_context(audioOut_->codecpar, context) < 0)
        return false;
    audioOut_->time_base = context->time_base;
    if (swr_alloc_set_opts2(&resampler_.context, &context->ch_layout, context->sample_fmt, context->sample_rate,
                            &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr)
            < 0
        || swr_init(resampler_.context) < 0)
        return false;
    // 4096 samples are only a starting size: av_audio_fifo_write enlarges the queue when needed.
    samples_.fifo = av_audio_fifo_alloc(context->sample_fmt, context->ch_layout.nb_channels, 4096);
    return samples_.fifo != nullptr;
}

bool Job::writePacket(AVPacket* packet, AVRational from, AVStream* stream)
{
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    // The muxer holds packets back to interleave pictures and sound by time. It takes over the
    // packet's data and leaves the packet blank, so the caller can use it again at once.
    return av_interleaved_write_frame(output_.format, packet) >= 0;
}

// A null frame tells the encoder that no more will come and drains it. One frame may yield no
// packet or several: EAGAIN means that more input is wanted, EOF that all is out, and both count
// as success.
bool Job::encodeVideo(AVFrame* frame)
{
    if (avcodec_send_frame(videoEncoder_.context, frame) < 0)
        return false;
    Packet packet;
    for (;;) {
        const int got = avcodec_receive_packet(videoEncoder_.context, packet.packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0 || !writePacket(packet.packet, videoEncoder_.context->time_base, videoOut_))
            return false;
    }
}

// The decoded frame turned upright, cropped and scaled into `converted_`.
bool Job::convertCurrent()
{
    AVFrame* source = current_.frame;
    AVFrame* target = converted_.get();
    // The encoder may still hold a reference to these buffers from the previous picture. If so,
    // the frame gets buffers of its own here, and the waiting picture is not written over.
    if (av_frame_make_writable(target) < 0)
        return false;
    const auto format = static_cast<AVPixelFormat>(source->format);
    const bool planar420 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (rotation_ == 0 && planar420 && crop_.x() % 2 == 0 && crop_.y() % 2 == 0) {
        // Upright 4:2:0 frames are cropped in place: the planes start at the corner. The
        // samples keep their matrix, so the copy keeps the source's colour tags.
        toOutput_.context = sws_getCachedContext(toOutput_.context, crop_.width(), crop_.height(), format,
                                                 outputSize_.width(), outputSize_.height(), AV_PIX_FMT_YUV420P,
                                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (toOutput_.context == nullptr)
            return false;
        const int* matrix = sws_getCoefficients(FramePictures::matrixOf(*source));
        // With one matrix on both sides the colours are not converted; only the range changes,
        // from the source's to limited. A brightness of 0 and a contrast and saturation of 1 <<
        // 16, 1.0 in 16.16 fixed point, leave the rest as it is.
        sws_setColorspaceDetails(toOutput_.context, matrix, FramePictures::fullRangeOf(*source) ? 1 : 0, matrix, 0, 0,
                                 1 << 16, 1 << 16);
        // Chroma planes have half the size, so the corner is halved for them: a crop at (100, 40)
        // starts at luma row 40, column 100, and at chroma row 20, column 50. An odd corner would
        // fall between two chroma samples, hence the test above.
        const std::uint8_t* planes[4] = {
            source->data[0] + crop_.y() * source->linesize[0] + crop_.x(),
            source->data[1] + (crop_.y() / 2) * source->linesize[1] + crop_.x() / 2,
            source->data[2] + (crop_.y() / 2) * source->linesize[2] + crop_.x() / 2, nullptr};
        sws_scale(toOutput_.context, planes, source->linesize, 0, crop_.height(), target->data, target->linesize);
        return true;
    }
    // Turned frames, other pixel formats and odd corners go through RGB at the stored size. The
    // crop comes after the turn, as its coordinates are those of the upright picture.
    const QImage rgb = FramePictures::toImage(*source, QSize(source->width, source->height), toRgb_.context, SWS_POINT);
    if (rgb.isNull())
        return false;
    const QImage upright = rotation_ == 0 ? rgb : rgb.transformed(QTransform().rotate(rotation_));
    // The crop was checked against the probe's size, and a decoded frame may differ from it.
    // QRect's right() is the last column inside, so one more is the width needed.
    if (upright.width() < crop_.right() + 1 || upright.height() < crop_.bottom() + 1)
        return false;
    const AVFramePtr cropped = FramePictures::fromImage(upright, crop_);
    if (!cropped)
        return false;
    toOutput_.context = sws_getCachedContext(toOutput_.context, crop_.width(), crop_.height(), AV_PIX_FMT_RGB32,
                                             outputSize_.width(), outputSize_.height(), AV_PIX_FMT_YUV420P,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!FramePictures::writeBt709(toOutput_.context))
        return false;
    sws_scale(toOutput_.context, cropped->data, cropped->linesize, 0, crop_.height(), target->data, target->linesize);
    return true;
}

// Output frame n shows at start + n / 30 s: the latest input frame shown by then.
bool Job::emitVideoUntil(double limit)
{
    while (haveCurrent_) {
        // From a start of 2 s the slots lie at 2.000, 2.033, 2.067 and so on. With input at 25 a
        // second, the frame of 2.00 is held until that of 2.04 comes and fills the first two; the
        // frame of 2.04 fills the third. Input faster than the output leaves some frames without a
        // slot.
        const double slot = options_.start + static_cast<double>(nextSlot_) / outputRate;
        if (slot >= limit || slot >= end_)
            return true;
        // Converted only when a slot needs it, and once however many slots it fills, so a frame
        // that is dropped costs no scaling.
        if (!currentConverted_) {
            if (!convertCurrent())
                return false;
            currentConverted_ = true;
        }
        converted_->pts = nextSlot_++;
        if (!encodeVideo(converted_.get()))
            return false;
    }
    return true;
}

bool Job::handleVideoFrame(AVFrame* frame)
{
    const double time = frameTime(frame, input_.format->streams[videoIndex_]);
    // The held frame must fill its slots up to this one's time before it is replaced. For frames
    // up to the trim's start this emits nothing, as the first slot is not below their time; the
    // last of them stays held and becomes the first picture.
    if (!emitVideoUntil(time))
        return false;
    // The frame before has just filled the slots up to the end, so this one is not needed.
    if (time >= end_)
        return true;
    // av_frame_ref wants an empty destination. It shares the pixels instead of copying them, so
    // the caller can release its own frame afterwards.
    av_frame_unref(current_.frame);
    if (av_frame_ref(current_.frame, frame) < 0)
        return false;
    haveCurrent_ = true;
    currentConverted_ = false;
    lastTime_ = time;
    return true;
}

// Sends the queue on in frames of the encoder's size: of 2500 samples at 1024 a frame, two frames
// go and 452 samples wait for the next call. With flush they go as a shorter frame, which the
// encoder accepts only as the last, and the encoder is then drained.
bool Job::encodeAudioFrames(bool flush)
{
    AVCodecContext* context = audioEncoder_.context;
    // A frame size of 0 means that the encoder takes any number of samples.
    const int frameSize = context->frame_size > 0 ? context->frame_size : 1024;
    Packet packet;
    auto drain = [&]() -> bool {
        for (;;) {
            const int got = avcodec_receive_packet(context, packet.packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0 || !writePacket(packet.packet, context->time_base, audioOut_))
                return false;
        }
    };
    while (av_audio_fifo_size(samples_.fifo) >= frameSize || (flush && av_audio_fifo_size(samples_.fifo) > 0)) {
        Frame frame;
        frame.frame->nb_samples = std::min(frameSize, av_audio_fifo_size(samples_.fifo));
        frame.frame->format = context->sample_fmt;
        frame.frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame.frame->ch_layout, &context->ch_layout) < 0
            || av_frame_get_buffer(frame.frame, 0) < 0)
            return false;
        if (av_audio_fifo_read(samples_.fifo, reinterpret_cast<void**>(frame.frame->data), frame.frame->nb_samples)
            < frame.frame->nb_samples)
            return false;
        frame.frame->pts = audioSamplesOut_;
        audioSamplesOut_ += frame.frame->nb_samples;
        if (avcodec_send_frame(context, frame.frame) < 0 || !drain())
            return false;
    }
    if (flush) {
        avcodec_send_frame(context, nullptr);
        return drain();
    }
    return true;
}

// Trims by whole units on both paths: a packet or a decoded frame is kept when it begins between
// start and end, so the cut falls on its border and not on the exact sample.
bool Job::handleAudioPacket(AVPacket* packet)
{
    const AVStream* stream = input_.format->streams[audioIndex_];
    const double tb = av_q2d(stream->time_base);
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    if (copyAudio_) {
        // Without a time the packet cannot be placed in the trimmed copy, so it is left out and
        // the run goes on.
        if (packet->pts == AV_NOPTS_VALUE)
            return true;
        const double time = static_cast<double>(packet->pts - origin) * tb;
        if (time < options_.start || time >= end_)
            return true;
        // The start in the stream's own ticks: at a time base of 1/48000 a start of 2.5 s is
        // 120000, so a pts of 120000 becomes 0. The dts moves by the same amount, which keeps its
        // distance from the pts.
        const auto shift = origin + static_cast<std::int64_t>(std::llround(options_.start / tb));
        packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        return writePacket(packet, stream->time_base, audioOut_);
    }
    if (avcodec_send_packet(audioDecoder_.context, packet) < 0)
        return true; // a damaged packet costs its sound only
    Frame decoded;
    for (;;) {
        const int got = avcodec_receive_frame(audioDecoder_.context, decoded.frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            break;
        if (got < 0)
            return false;
        const double time = frameTime(decoded.frame, stream);
        if (time >= options_.start && time < end_) {
            // An upper bound that counts what the resampler still holds; the number really made
            // comes back from swr_convert, and only that many are queued.
            const int room = swr_get_out_samples(resampler_.context, decoded.frame->nb_samples);
            Frame converted;
            converted.frame->nb_samples = room;
            converted.frame->format = audioEncoder_.context->sample_fmt;
            converted.frame->sample_rate = audioEncoder_.context->sample_rate;
            if (room <= 0 || av_channel_layout_copy(&converted.frame->ch_layout, &audioEncoder_.context->ch_layout) < 0
                || av_frame_get_buffer(converted.frame, 0) < 0)
                return false;
            const int made = swr_convert(resampler_.context, converted.frame->data, room,
                                         const_cast<const std::uint8_t**>(decoded.frame->extended_data),
                                         decoded.frame->nb_samples);
            if (made < 0 || av_audio_fifo_write(samples_.fifo, reinterpret_cast<void**>(converted.frame->data), made) < made)
                return false;
        }
        av_frame_unref(decoded.frame);
    }
    return encodeAudioFrames(false);
}

// The order is binding: streams and tags before the header, the header before any packet, both
// encoders drained before the trailer. A false return may leave a partial file at the target,
// which the caller removes.
bool Job::run(const fs::path& source, const fs::path& target)
{
    if (avformat_open_input(&input_.format, source.c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(input_.format, nullptr) < 0)
        return false;
    const auto probe = VideoProbe::of(input_.format);
    if (!probe || probe->displayWidth <= 0 || probe->displayHeight <= 0)
        return false;
    videoIndex_ = av_find_best_stream(input_.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex_ < 0)
        return false;
    // Naming the video stream as related makes FFmpeg prefer sound of the same programme.
    audioIndex_ = av_find_best_stream(input_.format, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
    if (options_.end)
        end_ = *options_.end;
    // Written as a negation so that a NaN bound, for which each comparison is false, is refused
    // too.
    if (!(end_ > options_.start) || options_.start < 0)
        return false;

    // The format is named because the target ends in ".part", from which FFmpeg could not tell it.
    if (avformat_alloc_output_context2(&output_.format, nullptr, "mp4", target.c_str()) < 0 || output_.format == nullptr)
        return false;
    if (!openVideo(*probe))
        return false;
    if (audioIndex_ >= 0 && !openAudio())
        return false;
    copyTags(&output_.format->metadata, input_.format->metadata, options_.start);
    copyTags(&videoOut_->metadata, input_.format->streams[videoIndex_]->metadata, options_.start);
    if (audioOut_ != nullptr)
        copyTags(&audioOut_->metadata, input_.format->streams[audioIndex_]->metadata, options_.start);
    if (avio_open(&output_.format->pb, target.c_str(), AVIO_FLAG_WRITE) < 0)
        return false;
    AVDictionary* muxerOptions = nullptr;
    // Every tag is written, not only those of iTunes' list: a camera's own keys stay.
    av_dict_set(&muxerOptions, "movflags", "+faststart+use_metadata_tags", 0);
    // faststart has the index moved to the front of the file when the trailer is written, so that
    // playing can begin before all of it is loaded. The header call leaves options it does not
    // know in the dictionary, which is freed whatever the outcome.
    const int header = avformat_write_header(output_.format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (header < 0)
        return false;

    AVStream* videoIn = input_.format->streams[videoIndex_];
    if (options_.start > 0) {
        const std::int64_t origin = videoIn->start_time == AV_NOPTS_VALUE ? 0 : videoIn->start_time;
        const auto target_ts = origin + static_cast<std::int64_t>(options_.start / av_q2d(videoIn->time_base));
        // Backward to a keyframe, since decoding cannot begin between two. The frames from there
        // to the start are decoded, but fill no slot.
        if (av_seek_frame(input_.format, videoIndex_, target_ts, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
    }

    Packet packet;
    Frame decoded;
    bool videoDone = false;
    auto receiveVideo = [&]() -> bool {
        for (;;) {
            const int got = avcodec_receive_frame(videoDecoder_.context, decoded.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool ok = handleVideoFrame(decoded.frame);
            av_frame_unref(decoded.frame);
            if (!ok)
                return false;
        }
    };
    while (av_read_frame(input_.format, packet.packet) >= 0) {
        bool ok = true;
        if (packet.packet->stream_index == videoIndex_ && !videoDone) {
            // A packet the decoder refuses is passed over and does not end the run.
            if (avcodec_send_packet(videoDecoder_.context, packet.packet) >= 0)
                ok = receiveVideo();
            // True once the slots up to the end are filled. Video packets are then skipped, while
            // reading goes on for the sound that lies behind its pictures.
            if (haveCurrent_ && options_.start + static_cast<double>(nextSlot_) / outputRate >= end_)
                videoDone = true;
        } else if (packet.packet->stream_index == audioIndex_ && audioOut_ != nullptr) {
            ok = handleAudioPacket(packet.packet);
        }
        const AVStream* stream = input_.format->streams[packet.packet->stream_index];
        // A copied sound packet comes back blank from the muxer, without a pts, and so never
        // counts as past the end. One that begins after the end is not written and still has its
        // time here.
        const bool pastEnd = packet.packet->pts != AV_NOPTS_VALUE
                             && static_cast<double>(packet.packet->pts) * av_q2d(stream->time_base) > end_ + 1;
        av_packet_unref(packet.packet);
        if (!ok)
            return false;
        // Sound lies near its pictures in the file: a second past the end, all is read.
        if (videoDone && (audioOut_ == nullptr || pastEnd))
            break;
    }
    // The file ran out before the end was reached: a null packet makes the decoder give up the
    // frames it still holds.
    if (!videoDone) {
        avcodec_send_packet(videoDecoder_.context, nullptr);
        if (!receiveVideo())
            return false;
    }
    // The last frame is shown for one input frame: at 25 a second, one of 9.96 s fills the slots
    // below 10.00. When the end was reached before, this adds nothing. A copy without a single
    // picture counts as a failure.
    if (!emitVideoUntil(lastTime_ + inputFrameDuration_) || nextSlot_ == 0)
        return false;
    // The encoder holds pictures back to look ahead and reorder them; without this the last ones
    // would be missing.
    if (!encodeVideo(nullptr))
        return false;
    if (audioEncoder_.context != nullptr && !encodeAudioFrames(true))
        return false;
    if (av_write_trailer(output_.format) < 0)
        return false;
    // Closed here rather than by the destructor, because closing writes out what is still
    // buffered, and a full disk may show only then.
    return avio_closep(&output_.format->pb) >= 0;
}

} // namespace

// Reads from the beginning, without a seek, until the decoder gives one frame, and returns it at
// its stored size, turned upright.
std::optional<QImage> firstFrame(const fs::path& source)
{
    quietFFmpegLog();
    InputFile input;
    if (avformat_open_input(&input.format, source.c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(input.format, nullptr) < 0)
        return std::nullopt;
    const auto probe = VideoProbe::of(input.format);
    if (!probe)
        return std::nullopt;
    const int index = av_find_best_stream(input.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    Codec decoder;
    if (index < 0 || !openDecoder(input.format->streams[index], decoder))
        return std::nullopt;
    Packet packet;
    Frame frame;
    bool got = false;
    // A decoder that wants more packets leaves this false, and the loop reads on.
    auto receive = [&] { got = avcodec_receive_frame(decoder.context, frame.frame) == 0; };
    while (!got && av_read_frame(input.format, packet.packet) >= 0) {
        if (packet.packet->stream_index == index && avcodec_send_packet(decoder.context, packet.packet) >= 0)
            receive();
        av_packet_unref(packet.packet);
    }
    // In a very short file the packets can run out before the first frame is given, so the decoder
    // is drained.
    if (!got) {
        avcodec_send_packet(decoder.context, nullptr);
        receive();
    }
    if (!got || frame.frame->width <= 0 || frame.frame->height <= 0)
        return std::nullopt;
    Scaler scaler;
    QImage image = FramePictures::toImage(*frame.frame, QSize(frame.frame->width, frame.frame->height), scaler.context,
                                          SWS_BICUBIC);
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
    // In the destination's own folder, so that the rename stays on one file system and replaces an
    // existing file in a single step. The random part keeps two runs for the same destination
    // apart.
    const fs::path temporary = folder / ("." + destination.filename().string() + "." + Uuid::random().toString() + ".part");
    bool written = false;
    {
        // In a scope of its own, so that the Job has closed its files before the rename or the
        // removal.
        Job job(options);
        written = job.run(source, temporary);
    }
    std::error_code error;
    if (written) {
        fs::rename(temporary, destination, error);
        if (!error)
            return true;
    }
    // Reached after a failed run or a failed rename. An error here is dropped, since false already
    // tells the caller that there is no new file.
    fs::remove(temporary, error);
    return false;
}

} // namespace corvel::VideoTranscoder
