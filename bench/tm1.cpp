// Decoding and rendering 320 x 224 TrueMotion 1 frames beside libavcodec's decoder on the same
// frames, in the same run ("speed_ratio": our speed over libavcodec's).
#include "disc/tm1.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "tests/support/tm1_enc.h"

namespace {

// Encodes a synthetic 30-frame movie once, then runs it through three timed passes in every
// iteration: our decode with render, libavcodec's decode, and our decode alone. Inter frames build
// on the picture before them, so each pass starts with a fresh decoder and takes the frames in
// order. Four clock readings bound the passes, and their differences, summed over the iterations,
// become the counters.
constexpr int W = 320, H = 224, FRAMES = 30;

// A key frame and inter frames of 4 x 2 blocks, as the game's movies have.
std::vector<std::vector<u8>> movie() {
    std::vector<std::vector<u8>> v;
    tm1_encoder enc;
    for (int i = 0; i < FRAMES; i++) {
        tm1_enc_params p;
        p.width = W;
        p.height = H;
        p.compression = 12;
        p.delta_set = 0;
        p.vector_table = 1;
        // Only frame 0 is a key frame; the seeds run from 1 to 30, so no two frames share one.
        p.inter = i > 0;
        p.seed = u32(i + 1);
        p.keep_per_mille = 200;
        v.push_back(enc.frame(p));
    }
    return v;
}

void bm_tm1(benchmark::State &st) {
    static const std::vector<std::vector<u8>> frames = movie();
    std::vector<std::vector<u8>> padded;
    for (const auto &f : frames) {
        std::vector<u8> p = f;
        // libavcodec may read past the end of a packet, so its copies carry zeroed padding, which
        // pkt->size leaves out.
        p.resize(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        padded.push_back(p);
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_TRUEMOTION1);
    if (!codec) {
        st.SkipWithError("libavcodec has no TrueMotion 1 decoder");
        return;
    }
    std::vector<u32> pic(size_t(W) * H);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    double t_ours = 0, t_ref = 0, t_decode = 0;
    for (auto _ : st) {
        // The context and d are set up before the first clock reading, so their cost stays out of
        // t_ours and t_ref.
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->width = W;
        ctx->height = H;
        avcodec_open2(ctx, codec, nullptr);
        tm1_decoder *d = tm1_create();
        auto a = std::chrono::steady_clock::now();
        for (const auto &f : frames) {
            tm1_decode(d, f.data(), u32(f.size()));
            tm1_render(d, pic.data(), W);
            benchmark::DoNotOptimize(pic.data());
        }
        auto b = std::chrono::steady_clock::now();
        for (size_t i = 0; i < frames.size(); i++) {
            // The packet only borrows these bytes and holds no buffer reference to release, so
            // padded has to outlive the sending.
            pkt->data = padded[i].data();
            pkt->size = int(frames[i].size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
        auto e = std::chrono::steady_clock::now();
        tm1_decoder *d2 = tm1_create();
        for (const auto &f : frames) tm1_decode(d2, f.data(), u32(f.size()));
        auto g = std::chrono::steady_clock::now();
        tm1_destroy(d2);
        t_decode += std::chrono::duration<double>(g - e).count();
        t_ours += std::chrono::duration<double>(b - a).count();
        t_ref += std::chrono::duration<double>(e - b).count();
        tm1_destroy(d);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    st.counters["speed_ratio"] = t_ref / t_ours;
    // Frames over summed seconds: 10 iterations taking 0.5 s in all give 10 * 30 / 0.5 = 600.
    st.counters["ours_fps"] = double(st.iterations()) * FRAMES / t_ours;
    st.counters["ours_decode_only_fps"] = double(st.iterations()) * FRAMES / t_decode;
    st.counters["libavcodec_fps"] = double(st.iterations()) * FRAMES / t_ref;
}

} // namespace

BENCHMARK(bm_tm1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
