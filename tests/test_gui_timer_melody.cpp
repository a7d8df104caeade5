// The timer melody example as a user renders it: a GUI timer paces random notes into a
// synth voice; the GUI trace names each note and the WAV plays it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "harness.h"
#include "norva/patch.h"
#include "norva/wav.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

double meanSquare(const std::vector<float>& v, double from, double to)
{
    double sum = 0;
    const auto a = static_cast<size_t>(from * 48000), b = static_cast<size_t>(to * 48000);
    for (size_t i = a; i < b; ++i)
        sum += double(v[i]) * v[i];
    return sum / double(b - a);
}

}  // namespace

// A GUI timer paces random notes; the trace shows each note with its name and octave, and
// the WAV plays each note's frequency for its quarter second.
TEST(Examples, TimerMelodyPlaysTheNotesItsTraceShows)
{
    const fs::path dir = fs::temp_directory_path() / ("norva-melody-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(NORVA_SOURCE_DIR) / "examples" / "gui-timer-melody.json", dir / "melody.json");
    PatchOptions options;
    options.pluginFolders = {test::pluginDir()};
    auto patch = Patch::load((dir / "melody.json").string(), options);
    patch->render();
    // The trace the render wrote as it ran.
    std::ifstream traceFile(dir / "gui-timer-melody-trace.txt");
    const std::string trace((std::istreambuf_iterator<char>(traceFile)), std::istreambuf_iterator<char>());
    AudioData out = readAudioFile((dir / "gui-timer-melody.wav").string());
    fs::remove_all(dir);

    // "time module.pin value" lines; a note's name and octave follow its value.
    std::istringstream lines(trace);
    std::string line;
    std::vector<std::pair<double, int>> notes;
    std::map<double, std::pair<int, int>> names;  // name and octave after each time
    int name = 0, octave = 0;
    while (std::getline(lines, line)) {
        // Pin names may hold spaces; numbers do not.
        const size_t first = line.find(' '), last = line.rfind(' ');
        const double t = std::stod(line.substr(0, first));
        const std::string pin = line.substr(first + 1, last - first - 1), value = line.substr(last + 1);
        if (pin == "notes.Value")
            notes.emplace_back(t, std::stoi(value));
        else if (pin == "names.Name")
            name = std::stoi(value);
        else if (pin == "names.Octave")
            octave = std::stoi(value);
        names[t] = {name, octave};  // only what changed is sent
    }
    ASSERT_GE(notes.size(), 10u);  // 20 draws every 0.25 s until 4.9 s; a repeated note is not sent again
    ASSERT_EQ(out.channels.size(), 2u);
    for (const auto& [t, note] : notes) {
        SCOPED_TRACE(testing::Message() << "note " << note << " at " << t);
        EXPECT_NEAR(t / 0.25, std::round(t / 0.25), 1e-9);
        EXPECT_GE(note, 57);
        EXPECT_LE(note, 72);
        ASSERT_TRUE(names.count(t));
        EXPECT_EQ(names[t].second * 12 + 9 + names[t].first, note);
        // The note's frequency from zero crossings while it sounds.
        const auto& left = out.channels[0];
        const auto from = static_cast<size_t>((t + 0.03) * 48000), to = static_cast<size_t>((t + 0.245) * 48000);
        int crossings = 0;
        for (size_t i = from + 1; i < to; ++i)
            crossings += (left[i - 1] < 0) != (left[i] < 0);
        const double hz = crossings / 2.0 / (static_cast<double>(to - from) / 48000.0);
        EXPECT_NEAR(69.0 + 12.0 * std::log2(hz / 440.0), note, 0.3);
    }
    EXPECT_GT(meanSquare(out.channels[0], 0.0, 5.0), 1e-4);
    EXPECT_LT(meanSquare(out.channels[0], 5.7, 6.0), 1e-8);  // stopped and released
}
