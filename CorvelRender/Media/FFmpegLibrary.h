#pragma once
// FFmpeg's functions as the media layer calls them, found in its libraries at
// the first film, clip or video the program touches rather than linked: the
// program starts without loading FFmpeg and what it brings (x264, dav1d and
// some seventy more libraries), which a user who never makes a film never
// needs. Every call goes through `api()`; FFmpeg's types and inline helpers
// come from its headers as before.

#include "CorvelCore/Platform/SharedLibrary.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace corvel::ffmpeg {

// Each function the media layer calls, by the library that holds it.
#define CORVEL_FFMPEG_FUNCTIONS(X) \
    /* libavformat */ \
    X(av_find_best_stream) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio) X(av_interleaved_write_frame) \
    X(av_read_frame) X(av_seek_frame) X(av_stream_get_side_data) X(av_write_trailer) X(avformat_alloc_context) \
    X(avformat_alloc_output_context2) X(avformat_close_input) X(avformat_find_stream_info) X(avformat_free_context) \
    X(avformat_new_stream) X(avformat_open_input) X(avformat_write_header) X(avio_closep) X(avio_open) \
    /* libavcodec */ \
    X(av_packet_alloc) X(av_packet_clone) X(av_packet_free) X(av_packet_rescale_ts) X(av_packet_unref) \
    X(avcodec_align_dimensions2) X(avcodec_alloc_context3) X(avcodec_default_get_buffer2) X(avcodec_find_decoder) \
    X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_flush_buffers) X(avcodec_free_context) \
    X(avcodec_open2) X(avcodec_parameters_copy) X(avcodec_parameters_from_context) X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame) X(avcodec_send_packet) \
    /* libavutil */ \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_read) X(av_audio_fifo_size) X(av_audio_fifo_write) \
    X(av_buffer_create) X(av_buffer_pool_get) X(av_buffer_pool_init2) X(av_buffer_pool_uninit) \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit) X(av_compare_ts) \
    X(av_dict_free) X(av_dict_get) X(av_dict_set) X(av_display_rotation_get) X(av_frame_alloc) X(av_frame_free) \
    X(av_frame_get_buffer) X(av_frame_get_side_data) X(av_frame_make_writable) X(av_frame_move_ref) X(av_frame_ref) \
    X(av_frame_unref) X(av_image_check_size) X(av_image_fill_linesizes) X(av_image_fill_plane_sizes) \
    X(av_log_set_level) X(av_opt_set) X(av_opt_set_double) X(av_pix_fmt_desc_get) X(av_strerror) \
    /* libswscale */ \
    X(sws_freeContext) X(sws_getCachedContext) X(sws_getCoefficients) X(sws_isSupportedInput) X(sws_scale) \
    X(sws_setColorspaceDetails) \
    /* libswresample */ \
    X(swr_alloc_set_opts2) X(swr_convert) X(swr_free) X(swr_get_out_samples) X(swr_init)

/// Pointers to those functions, named as FFmpeg names them.
struct Functions {
#define CORVEL_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_FFMPEG_FUNCTIONS(CORVEL_FFMPEG_POINTER)
#undef CORVEL_FFMPEG_POINTER
};

/// The functions, the libraries loaded at the first call (for the rest of the
/// process once found; any thread). Throws MissingLibrary, naming the Debian
/// packages to install, when they cannot be (looked for again once a package
/// is installed), as `heif::api()` does.
const Functions& api();

} // namespace corvel::ffmpeg
