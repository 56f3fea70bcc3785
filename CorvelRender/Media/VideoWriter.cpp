/*
 * Encodes a sequence of pictures into an H.264 MP4, each appended picture being the next frame. A
 * picture can be appended as an image, or first converted with convert(), then appended, then
 * handed back with recycle() so that its memory serves again. The conversions touch only the fixed
 * size and a mutex-guarded pool of spares, apart from the encoder state that append() and finish()
 * change. The first error is kept and stops further appends, and finish() must be called to learn
 * whether the film is whole.
 */
#include "CorvelRender/Media/VideoWriter.h"

#include <mutex>
#include <vector>

#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/FramePictures.h"

namespace corvel {

std::string_view errorKindName(VideoWriterErrorKind kind) noexcept
{
    switch (kind) {
    case VideoWriterErrorKind::oddSize: return "oddSize";
    case VideoWriterErrorKind::cannotCreate: return "cannotCreate";
    }
    return "cannotCreate";
}

namespace {

/// The picture at the film's size in a 32-bit format the converter reads.
QImage converterInput(const QImage& image, int width, int height)
{
    QImage source = image;
    // Stretched to the exact size without keeping proportions, since the encoder's size is fixed
    // when it is opened.
    if (source.size() != QSize(width, height))
        source = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (source.format() != QImage::Format_RGB32 && source.format() != QImage::Format_ARGB32
        && source.format() != QImage::Format_ARGB32_Premultiplied)
        source = source.convertToFormat(QImage::Format_RGB32);
    return source;
}

} // namespace

// Everything the encoder needs, kept behind a pointer so that FFmpeg's types stay out of the class
// itself.
struct VideoWriter::State {
    int width = 0;
    int height = 0;
    std::filesystem::path file;
    OutputFormatPtr format;
    AVCodecContextPtr codec;
    AVStream* stream = nullptr;
    AVFramePtr frame;
    AVPacketPtr packet;
    // Frames accepted so far, and the pts of the next one in units of one frame.
    std::int64_t count = 0;
    bool headerWritten = false;
    bool finished = false;
    std::string error;
    // Tells a full disk from other errors; set with the first error only.
    bool full = false;
    mutable std::mutex spareMutex; ///< guards `spare` and `made`
    // Pictures given back, so that a film does not map and fault in new memory at every frame.
    mutable std::vector<Picture> spare;
    // Last id given to a fully converted picture. Ids start at 1 and are not reused, so 0 can mean
    // "no background".
    mutable std::uint64_t made = 0;

    ~State()
    {
        // A film dropped without finish() still gets its trailer, which also lets the muxer
        // release what it set up with the header. Without a header there is nothing to close.
        if (format && headerWritten && !finished)
            ffmpeg::api().av_write_trailer(format.get());
    }

    bool fail(std::string_view what, int code)
    {
        // Later errors are mostly consequences of the first, so only that one is kept. Returning
        // false lets callers write `return fail(...)`.
        if (error.empty()) {
            error = std::string(what) + " : " + ffmpeg::errorText(code);
            full = ffmpeg::noRoomLeft(code);
        }
        return false;
    }

    /// Sends the frame (or the end with null) and writes what the encoder gives.
    bool encode(AVFrame* f)
    {
        int rc = ffmpeg::api().avcodec_send_frame(codec.get(), f);
        if (rc < 0)
            return fail("encodage", rc);
        // The encoder may keep frames back or release several at once, so packets are taken until
        // it asks for more or has ended.
        while (true) {
            rc = ffmpeg::api().avcodec_receive_packet(codec.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail("encodage", rc);
            ffmpeg::api().av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = ffmpeg::api().av_interleaved_write_frame(format.get(), packet.get());
            ffmpeg::api().av_packet_unref(packet.get());
            if (rc < 0)
                return fail("écriture", rc);
        }
    }
};

VideoWriter::VideoWriter(const std::filesystem::path& file, int width, int height) : state_(std::make_unique<State>())
{
    // FFmpeg's own notes (encoder settings, statistics) would fill the console at every film.
    static std::once_flag quiet;
    std::call_once(quiet, [] { ffmpeg::api().av_log_set_level(AV_LOG_ERROR); });
    // The 4:2:0 format halves both sides for colour, so odd sizes cannot be encoded; zero and
    // negative ones get the same error.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        throw VideoWriterError(VideoWriterErrorKind::oddSize, std::to_string(width) + "x" + std::to_string(height));
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.file = file;
    const std::string path = file.string();
    auto check = [&](int rc, std::string_view what) {
        if (rc < 0)
            throw VideoWriterError(VideoWriterErrorKind::cannotCreate, std::string(what) + " : " + ffmpeg::errorText(rc));
    };
    int code = 0;
    s.format = ffmpeg::newOutput("mp4", file, &code);
    check(code, "conteneur");
    const AVCodec* encoder = ffmpeg::api().avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        throw VideoWriterError(VideoWriterErrorKind::cannotCreate, "libx264 absent");
    s.stream = ffmpeg::api().avformat_new_stream(s.format.get(), nullptr);
    s.codec.reset(ffmpeg::api().avcodec_alloc_context3(encoder));
    s.packet = ffmpeg::newPacket();
    if (!s.stream || !s.codec || !s.packet)
        throw VideoWriterError(VideoWriterErrorKind::cannotCreate, "mémoire");
    s.codec->width = width;
    s.codec->height = height;
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    s.codec->time_base = AVRational{1, framesPerSecond};
    s.codec->framerate = AVRational{framesPerSecond, 1};
    // A key frame at least every four seconds bounds how far a player must decode after a jump.
    s.codec->gop_size = framesPerSecond * 4;
    // BT.709 as players assume of HD, written in the stream so that none has to guess.
    s.codec->color_primaries = AVCOL_PRI_BT709;
    s.codec->color_trc = AVCOL_TRC_BT709;
    s.codec->colorspace = AVCOL_SPC_BT709;
    s.codec->color_range = AVCOL_RANGE_MPEG;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Maps are fine lines and small text: a constant quality that keeps them
    // sharp, at a speed well ahead of the frame drawing.
    ffmpeg::api().av_opt_set(s.codec->priv_data, "preset", "veryfast", 0);
    ffmpeg::api().av_opt_set(s.codec->priv_data, "crf", "21", 0);
    check(ffmpeg::api().avcodec_open2(s.codec.get(), encoder, nullptr), "encodeur");
    check(ffmpeg::api().avcodec_parameters_from_context(s.stream->codecpar, s.codec.get()), "paramètres");
    s.stream->time_base = s.codec->time_base;
    s.stream->avg_frame_rate = AVRational{framesPerSecond, 1};
    // Opened only after the encoder has accepted its settings, so that a refusal there comes
    // before this output is opened.
    check(ffmpeg::api().avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE), "fichier");
    AVDictionary* options = nullptr;
    ffmpeg::api().av_dict_set(&options, "movflags", "+faststart", 0);
    const int rc = ffmpeg::api().avformat_write_header(s.format.get(), &options);
    ffmpeg::api().av_dict_free(&options);
    check(rc, "en-tête");
    // Set only once the header has succeeded, because the destructor relies on it when a later
    // step of this constructor throws.
    s.headerWritten = true;
    s.frame = FramePictures::allocate(AV_PIX_FMT_YUV420P, width, height);
    if (!s.frame)
        check(AVERROR(ENOMEM), "image");
    FramePictures::tagBt709(*s.frame);
}

VideoWriter::~VideoWriter() = default;

int VideoWriter::width() const noexcept { return state_->width; }
int VideoWriter::height() const noexcept { return state_->height; }
std::int64_t VideoWriter::frameCount() const noexcept { return state_->count; }
bool VideoWriter::failed() const noexcept { return !state_->error.empty(); }
const std::string& VideoWriter::errorText() const noexcept { return state_->error; }
bool VideoWriter::diskFull() const noexcept { return state_->full; }

bool VideoWriter::append(const QImage& image)
{
    State& s = *state_;
    if (failed() || s.finished)
        return false;
    const QImage source = converterInput(image, s.width, s.height);
    // The encoder can still hold the last frame's buffer; writing into it would alter a picture
    // not yet encoded.
    const int rc = ffmpeg::api().av_frame_make_writable(s.frame.get());
    if (rc < 0)
        return s.fail("image", rc);
    FramePictures::writeBt709(source, *s.frame);
    s.frame->pts = s.count;
    if (!s.encode(s.frame.get()))
        return false;
    // Advanced only after success, so frameCount() does not include a frame that failed.
    ++s.count;
    return true;
}

namespace {

/// A picture given back, else a new one; null when none can be made.
VideoWriter::Picture takeSpare(std::mutex& mutex, std::vector<VideoWriter::Picture>& spare, int width, int height)
{
    // When the spare is still shared, making it writable copies its pixels too, so what `over` and
    // `changed` say about its content stays true.
    VideoWriter::Picture picture;
    {
        // The lock covers only the removal from the pool; copying and allocating happen outside
        // it, so other threads need not wait for them.
        const std::lock_guard lock(mutex);
        if (!spare.empty()) {
            picture = std::move(spare.back());
            spare.pop_back();
        }
    }
    // A picture the encoder still shares is copied before it is written over.
    if (picture.frame && ffmpeg::api().av_frame_make_writable(picture.frame.get()) < 0)
        picture = {};
    if (!picture.frame)
        picture = {FramePictures::allocate(AV_PIX_FMT_YUV420P, width, height), 0, {}, 0};
    if (picture.frame)
        FramePictures::tagBt709(*picture.frame);
    return picture;
}

} // namespace

VideoWriter::Picture VideoWriter::convert(const QImage& image) const
{
    const State& s = *state_;
    const QImage source = converterInput(image, s.width, s.height);
    Picture picture = takeSpare(s.spareMutex, s.spare, s.width, s.height);
    if (!picture.frame)
        return picture;
    FramePictures::writeBt709(source, *picture.frame);
    // The whole picture is new, so it no longer differs from some background in known places only.
    picture.over = 0;
    picture.changed.clear();
    const std::lock_guard lock(s.spareMutex);
    // A non-zero id marks the picture as usable as a background for the other convert().
    picture.id = ++s.made;
    return picture;
}

VideoWriter::Picture VideoWriter::convert(const QImage& image, const Picture& background,
                                          std::vector<QRect> changed) const
{
    const State& s = *state_;
    // Areas can only be trusted if the image has the film's exact size, as scaling would move
    // them; otherwise the whole picture is converted.
    if (!background.frame || background.id == 0 || image.size() != QSize(s.width, s.height))
        return convert(image);
    const QImage source = converterInput(image, s.width, s.height);
    Picture picture = takeSpare(s.spareMutex, s.spare, s.width, s.height);
    if (!picture.frame)
        return picture;
    // Back to the background: where this picture last differed from it, else whole.
    if (picture.over == background.id) {
        for (const QRect& area : picture.changed)
            FramePictures::copyYuv420(*background.frame, *picture.frame, area);
    } else {
        FramePictures::copyYuv420(*background.frame, *picture.frame, QRect(0, 0, s.width, s.height));
    }
    // Only these areas are converted, so `changed` must cover every place where the image differs
    // from the background.
    for (const QRect& area : changed)
        FramePictures::writeBt709(source, *picture.frame, area);
    // Remembered for the next use of this picture's memory after recycle().
    picture.over = background.id;
    picture.changed = std::move(changed);
    // Pictures made from a background cannot serve as one themselves.
    picture.id = 0;
    return picture;
}

void VideoWriter::recycle(Picture picture) const
{
    if (!picture.frame)
        return;
    const std::lock_guard lock(state_->spareMutex);
    state_->spare.push_back(std::move(picture));
}

bool VideoWriter::append(Picture& picture)
{
    State& s = *state_;
    if (failed() || s.finished)
        return false;
    // An empty picture is what convert() returns when no memory could be had; the failure is
    // recorded here, since convert() is const and keeps no error.
    if (!picture.frame)
        return s.fail("image", AVERROR(ENOMEM));
    // Only the time is set, so the pixels stay as converted and the caller keeps the picture to
    // recycle.
    picture.frame->pts = s.count;
    if (!s.encode(picture.frame.get()))
        return false;
    ++s.count;
    return true;
}

bool VideoWriter::finish()
{
    State& s = *state_;
    // A second call does no work and repeats the verdict.
    if (s.finished)
        return !failed();
    if (!failed())
        s.encode(nullptr);
    // Set before the trailer so that the destructor does not write it a second time.
    s.finished = true;
    const int rc = ffmpeg::api().av_write_trailer(s.format.get());
    if (rc < 0)
        s.fail("finalisation", rc);
    // Closing flushes FFmpeg's buffer, so a write error can show up only now.
    const int closed = ffmpeg::api().avio_closep(&s.format->pb);
    if (closed < 0)
        s.fail("fermeture", closed);
    // Written out now, so that a disk that runs out while its cache is
    // flushed fails the film here rather than leaving it short.
    if (!failed()) {
        try {
            AtomicFile::syncFile(s.file);
        } catch (const std::filesystem::filesystem_error& e) {
            // The system's error number is turned into FFmpeg's form, which lets fail() recognise
            // a full disk here as in any other write.
            s.fail("écriture sur le disque", AVERROR(e.code().value()));
        }
    }
    return !failed();
}

} // namespace corvel
