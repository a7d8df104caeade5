// NorvaDspMac's scopes. The DSP parts (the plotter's window minimum and maximum, the
// oscilloscope's point capture) through the host beside a plain loop of the same
// arithmetic and copies (bench::compare). The displays' per-frame work on a 600 x 400
// image, through the panel into a recording context (so no compositing is timed): one
// phosphor frame (fade, then 1600 points) and one plotter column (scroll, then the new
// column), each beside a plain loop over the same words; "display_ns" and "plain_ns" are
// the best of each in nanoseconds per frame, "ratio" display over plain. The line trace's
// frame (1600 points as the scopes example draws them) through the panel into the raster
// backend and read back, beside the same strokes made with Cairo directly. And the scopes
// example as `norva render` runs it: the share of its time that goes to drawing at 30 frames
// a second (aim: at most half), and its time at 30 frames a second over its time with the
// panel drawn once (aim: at most 2).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "../mac/ScopeDisplay.h"
#include "aims.h"
#include "compare.h"
#include "norva/patch.h"
#include "gui_rig.h"

namespace {

using bench::kSamples;

// ---- DSP parts ----------------------------------------------------------------------------------

// 10 ms windows at gain 4 over a slow sine: a message every 480 samples. The plain loop
// keeps its pairs in a vector, as the host keeps messages for the GUI part. It takes about
// a nanosecond a sample, so the host's fixed cost per block keeps the ratio near its
// best_ratio, above 1.15.
void BM_Plotter(benchmark::State& state)
{
    const std::vector<float> in = bench::slowSine(0.05f, 0.2f, 0.001f);
    const float range = 2.5f;
    std::vector<float> sent, plainPairs;
    bool keep = true;
    plainPairs.reserve(1000);
    struct Pairs final : norva::DspListener {
        std::vector<float>& sent;
        bool& keep;
        Pairs(std::vector<float>& s, bool& k) : sent(s), keep(k) {}
        void messageToGui(int, int32_t, const std::vector<char>& bytes) override
        {
            if (keep && bytes.size() == 8) {
                float pair[2];
                std::memcpy(pair, bytes.data(), 8);
                sent.insert(sent.end(), pair, pair + 2);
            }
        }
    } pairs{sent, keep};
    auto configure = [&](bench::Run& r) {
        r.set(1, 10.0f).set(2, range).drive(0, in);
        r.graph().setListener(&pairs);
    };
    auto plain = [&] {
        const float gain = 1.0f / std::max(0.00001f, 0.1f * range);
        const int32_t window = static_cast<int32_t>(10.0f * bench::kRate * 0.001f);
        float lo = 1.0e30f, hi = -1.0e30f;
        int32_t count = 0;
        plainPairs.clear();
        for (int i = 0; i < kSamples; ++i) {
            const float x = in[static_cast<size_t>(i)] * gain;
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
            if (++count == window) {
                plainPairs.push_back(lo);
                plainPairs.push_back(hi);
                count = 0;
                lo = 1.0e30f;
                hi = -1.0e30f;
            }
        }
    };
    auto verify = [&](const bench::Run&) -> std::string {
        keep = false;
        if (sent.size() < plainPairs.size())
            return "the module sent " + std::to_string(sent.size() / 2) + " pairs, the plain loop " + std::to_string(plainPairs.size() / 2);
        if (std::memcmp(sent.data(), plainPairs.data(), plainPairs.size() * sizeof(float)) != 0)
            return "the pairs differ";
        return {};
    };
    bench::compare(state, {"NorvaDspMac", "Plotter"}, configure, plain, verify);
}
NORVA_COMPARE(BM_Plotter);

// X/Y capture of two slow sines, the sweep advancing at 30 Hz beside it: 30 frames of 1600
// points a second, each copied out as the frame that is sent. Above 1.15 because the host
// copies each 12.8 KB frame again as it routes the value (the plain loop copies it once),
// and the per-sample work is as cheap as the plotter's.
void BM_OscilloscopeCapture(benchmark::State& state)
{
    const std::vector<float> xs = bench::slowSine(0.0f, 0.5f, 0.0031f), ys = bench::slowSine(0.0f, 0.5f, 0.0047f);
    constexpr int32_t n = 1600;
    std::vector<MsgPt> points(n), frame(n);
    std::vector<std::vector<MsgPt>> plainFrames;
    auto configure = [&](bench::Run& r) { r.set(2, 1).set(3, 30.0f).drive(0, xs).drive(1, ys); };
    auto plain = [&] {
        const float rate = bench::kRate, sweepRate = 30.0f;
        const float increment = (sweepRate < rate ? sweepRate : rate) / rate;
        float phase = 0.0f;
        int32_t index = 0;
        bool keep = plainFrames.empty();
        for (int j = 0; j < kSamples; ++j) {
            phase += increment;
            if (phase >= 1.0f)
                phase -= 1.0f;
            points[static_cast<size_t>(index)] = {xs[static_cast<size_t>(j)], ys[static_cast<size_t>(j)]};
            if (++index == n) {
                std::memcpy(frame.data(), points.data(), sizeof(MsgPt) * n);
                benchmark::DoNotOptimize(frame.data());
                if (keep)
                    plainFrames.push_back(frame);
                index = 0;
            }
        }
    };
    auto verify = [&](const bench::Run& r) -> std::string {
        size_t k = 0;
        for (const auto& e : r.events(5)) {
            if (e.kind != norva::OutputEvent::Value || e.data.empty())
                continue;
            if (k >= plainFrames.size() || e.data.size() != sizeof(MsgPt) * n ||
                std::memcmp(e.data.data(), plainFrames[k].data(), e.data.size()) != 0)
                return "frame " + std::to_string(k) + " differs";
            ++k;
        }
        return k == plainFrames.size() ? std::string() : "the module sent " + std::to_string(k) + " frames";
    };
    bench::compare(state, {"NorvaDspMac", "Oscilloscope"}, configure, plain, verify);
}
NORVA_COMPARE(BM_OscilloscopeCapture);

// ---- displays -------------------------------------------------------------------------------------

constexpr int kWidth = 600, kHeight = 400;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Alternates the display and its plain loop, `frames` frames each per iteration, and reports
// the best of each per frame.
template <class Display, class Plain>
void timeFrames(benchmark::State& state, Display&& display, Plain&& plain)
{
    constexpr int frames = 50;
    double bestDisplay = std::numeric_limits<double>::infinity(), bestPlain = bestDisplay;
    for (auto _ : state) {
        const double t0 = now();
        for (int f = 0; f < frames; ++f)
            display(f);
        const double t1 = now();
        for (int f = 0; f < frames; ++f)
            plain(f);
        benchmark::ClobberMemory();
        const double t2 = now();
        bestDisplay = std::min(bestDisplay, (t1 - t0) / frames);
        bestPlain = std::min(bestPlain, (t2 - t1) / frames);
    }
    state.counters["display_ns"] = bestDisplay * 1e9;
    state.counters["plain_ns"] = bestPlain * 1e9;
    state.counters["ratio"] = bestDisplay / bestPlain;
}

std::vector<std::pair<norva::test::PinKey, std::vector<char>>> transparentStatics(int firstColour, int count)
{
    std::vector<std::pair<norva::test::PinKey, std::vector<char>>> v;
    for (int pin = firstColour; pin < firstColour + count; ++pin)
        v.emplace_back(pin, norva::test::bytesOf(L"00000000"));
    return v;
}

// One frame of 1600 points of a Lissajous figure at persistence 1000 (every byte faded by 40).
void BM_PhosphorFrame(benchmark::State& state)
{
    auto start = transparentStatics(1, 2);
    for (auto& s : transparentStatics(4, 2))
        start.push_back(s);
    start.emplace_back(8, norva::test::bytesOf(1000.0f));
    norva::test::GuiRig rig;
    rig.showAlone("NorvaDspMac", "Oscilloscope", kWidth, kHeight, norva::test::PanelFixture::Recording, start);
    std::vector<MsgPt> points(1600);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {0.5f * std::sin(0.02f * static_cast<float>(i)), 0.5f * std::sin(0.03f * static_cast<float>(i))};
    const char* bytes = reinterpret_cast<const char*>(points.data());
    const std::vector<char> frame(bytes, bytes + points.size() * sizeof(MsgPt));

    std::vector<uint32_t> image(static_cast<size_t>(kWidth) * kHeight);
    const auto trace = GmpiDrawing::Color::FromBytes(0, 255, 176);
    auto plain = [&](int) {
        const float p = 1.0f / (1000.0f * 10.0f + 1.0f);
        const uint8_t d = static_cast<uint8_t>(1600.0f * p * 255.0f);
        auto* b = reinterpret_cast<uint8_t*>(image.data());
        for (size_t i = 0; i < image.size() * 4; ++i)
            b[i] = static_cast<uint8_t>(b[i] > d ? b[i] - d : 0);
        const float xs = (1.0f / 6.0f) * 10.0f, ys = xs;
        float alpha = 1.0f;
        for (int i = 1599; i >= 0; --i) {
            const float fx = (points[static_cast<size_t>(i)].x * xs + 1.0f) * 0.5f * (kWidth - 1.0f);
            const float fy = (1.0f - points[static_cast<size_t>(i)].y * ys) * 0.5f * (kHeight - 1.0f);
            if (fx > -1.0f && fx < kWidth && fy > -1.0f && fy < kHeight)
                image[static_cast<size_t>(static_cast<int>(fy)) * kWidth + static_cast<size_t>(static_cast<int>(fx))] =
                    scope::argb2Native(alpha, trace.r, trace.g, trace.b);
            alpha = alpha > 0.0f ? std::max(0.0f, alpha - p) : alpha;
        }
        benchmark::DoNotOptimize(image.data());
    };
    timeFrames(
        state,
        [&](int) {
            rig.graph.setPinFromOutside({rig.module, 0}, frame);
            rig.onPanel().rec->clearLog();
            rig.panel->renderInto(rig.onPanel().rec, rig.module);
        },
        plain);
}
BENCHMARK(BM_PhosphorFrame)->Iterations(20);

// One plotter column: the image scrolled by a pixel and a bar with soft ends drawn.
void BM_PlotterColumn(benchmark::State& state)
{
    auto start = transparentStatics(1, 2);
    start.emplace_back(4, norva::test::bytesOf(L"00000000"));
    norva::test::GuiRig rig;
    rig.showAlone("NorvaDspMac", "Plotter", kWidth, kHeight, norva::test::PanelFixture::Recording, start);
    const auto trace = GmpiDrawing::Color(0.0f, 0.0f, 0.0f, 0.501960814f);
    std::vector<uint32_t> image(static_cast<size_t>(kWidth) * kHeight);
    auto pair = [](int f) { return std::pair<float, float>(-0.3f - 0.01f * static_cast<float>(f % 20), 0.25f + 0.013f * static_cast<float>(f % 30)); };
    auto plain = [&](int f) {
        const auto [lo, hi] = pair(f);
        for (int y = 0; y < kHeight; ++y) {
            uint32_t* row = image.data() + static_cast<size_t>(y) * kWidth;
            std::memmove(row, row + 1, (kWidth - 1) * sizeof(uint32_t));
            row[kWidth - 1] = 0;
        }
        const uint32_t P = scope::argb2Native(trace.a, trace.r, trace.g, trace.b);
        const float half = 0.5f * kHeight;
        const float yLow = std::min(std::max(half - lo * half, 0.0f), kHeight - 1.0f);
        const float yHigh = std::min(std::max(half - hi * half, 0.0f), kHeight - 1.0f);
        const int bottom = static_cast<int>(yLow), top = static_cast<int>(yHigh);
        uint32_t* column = image.data() + (kWidth - 1);
        for (int y = top; y <= bottom; ++y)
            column[static_cast<size_t>(y) * kWidth] = P;
        if (top > 0)
            column[static_cast<size_t>(top - 1) * kWidth] = scope::argb2Native((top + 1 - yHigh) * trace.a, trace.r, trace.g, trace.b);
        if (bottom < kHeight - 1)
            column[static_cast<size_t>(bottom + 1) * kWidth] = scope::argb2Native((yLow - bottom) * trace.a, trace.r, trace.g, trace.b);
        benchmark::DoNotOptimize(image.data());
    };
    timeFrames(
        state,
        [&](int f) {
            const auto [lo, hi] = pair(f);
            const float message[2] = {lo, hi};
            rig.ui->receiveMessageFromAudio(0, 8, message);
            rig.onPanel().rec->clearLog();
            rig.panel->renderInto(rig.onPanel().rec, rig.module);
        },
        plain);
}
BENCHMARK(BM_PlotterColumn)->Iterations(20);

// One frame of the line trace as the scopes example draws it: 1600 points of a sweep (one
// frame at 30 Hz) across a 240 x 240 display, line width 2, fading over the whole frame,
// into a transparent image of the display's size, whose pixels are then read (the backend
// rasterises only what is read). The plain side makes the same strokes
// (one a segment, each with its opacity) with Cairo on a surface of its own and composites
// it as the panel does.
void BM_LineTraceFrame(benchmark::State& state)
{
    constexpr int side = 240, n = 1600;
    auto start = transparentStatics(1, 2);
    for (auto& s : transparentStatics(4, 2))
        start.push_back(s);
    start.emplace_back(6, norva::test::bytesOf(int32_t{2}));
    start.emplace_back(8, norva::test::bytesOf(1.0f));
    start.emplace_back(10, norva::test::bytesOf(8.0f));
    norva::test::GuiRig rig;
    rig.showAlone("NorvaDspMac", "Oscilloscope2", side, side, norva::test::PanelFixture::Screen, start);
    std::vector<MsgPt> points(n);
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / 48000.0f;
        points[static_cast<size_t>(i)] = {-0.6f + 1.2f * static_cast<float>(i) / static_cast<float>(n),
                                          0.3f * std::sin(1382.3f * t) + 0.15f * std::sin(2079.7f * t + 1.0f)};
    }
    const char* bytes = reinterpret_cast<const char*>(points.data());
    const std::vector<char> frame(bytes, bytes + points.size() * sizeof(MsgPt));

    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    const auto trace = GmpiDrawing::Color::FromBytes(0, 255, 176);
    auto plain = [&](int) {
        cairo_t* cr = cairo_create(layer);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_line_width(cr, 2.0);
        const float xs = (1.0f / 6.0f) * 10.0f, ys = (1.0f / 8.0f) * 10.0f, step = 1.0f / static_cast<float>(n - 1);
        auto x = [&](int i) { return (points[static_cast<size_t>(i)].x * xs + 1.0f) * side / 2.0f; };
        auto y = [&](int i) { return (1.0f - points[static_cast<size_t>(i)].y * ys) * side / 2.0f; };
        float alpha = trace.a;
        for (int k = n - 2; k >= 0 && alpha > 0.0f; --k) {
            if (x(k + 1) > x(k)) {
                cairo_set_source_rgba(cr, 0.0, 1.0, 176.0 / 255.0, alpha);
                cairo_move_to(cr, x(k + 1), y(k + 1));
                cairo_line_to(cr, x(k), y(k));
                cairo_stroke(cr);
            }
            alpha = std::max(0.0f, alpha - step);
        }
        cairo_destroy(cr);
        cr = cairo_create(screen);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, layer, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    };
    timeFrames(
        state,
        [&](int) {
            rig.graph.setPinFromOutside({rig.module, 0}, frame);
            rig.pass();
            benchmark::DoNotOptimize(rig.word(side / 2, side / 2));
        },
        plain);
    cairo_surface_destroy(layer);
    cairo_surface_destroy(screen);
}
BENCHMARK(BM_LineTraceFrame)->Iterations(3);

// The scopes example (a stand-in for its source sound) rendered as `norva render` renders
// it, with its panel drawn at 30 frames a second and with the panel drawn once, at the end:
// `frames_s` and `once_s` are the best of each in seconds, `drawing` the share of the first
// that the frames take, (frames - once) / frames, and `ratio` frames over once; all in
// processor time.
void BM_ScopesExampleDrawing(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("norva-bench-scopes-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    norva::test::writeStandInSound((dir / "demo-source.wav").string());
    nlohmann::json patch;
    std::ifstream(fs::path(NORVA_SOURCE_DIR) / "examples" / "scopes.json") >> patch;
    patch["panel"]["frameRate"] = 30.0;
    std::ofstream(dir / "frames.json") << patch.dump();
    patch["panel"]["frameRate"] = 0.01;
    std::ofstream(dir / "once.json") << patch.dump();
    norva::PatchOptions options;
    options.pluginFolders = {norva::test::pluginDir()};
    // Processor time: on a shared machine the wall clock mostly measures the neighbours.
    auto processorSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    auto render = [&](const char* name) {
        const double t0 = processorSeconds();
        norva::Patch::load((dir / name).string(), options)->render();
        return processorSeconds() - t0;
    };
    double frames = std::numeric_limits<double>::infinity(), once = frames;
    for (auto _ : state) {
        frames = std::min(frames, render("frames.json"));
        once = std::min(once, render("once.json"));
    }
    fs::remove_all(dir);
    const double share = (frames - once) / frames;
    state.counters["frames_s"] = frames;
    state.counters["once_s"] = once;
    state.counters["drawing"] = share;
    state.counters["ratio"] = frames / once;
    bench::aim("Scopes example: share of its time spent drawing at 30 frames/s", share, 0.5);
    bench::aim("Scopes example: time at 30 frames/s over 0.01 frames/s", frames / once, 2.0);
}
BENCHMARK(BM_ScopesExampleDrawing)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
