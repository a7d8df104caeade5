// Writes the demo's source sound: four seconds of a detuned sawtooth chord with noise
// hits on every half second, stereo, 48 kHz, 32-bit float.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "norva/wav.h"

// The file's tone is built by summing four sawtooth oscillators per channel and adding a decaying
// burst of white noise that restarts every half second.
int main(int argc, char** argv)
{
    // A wrong argument count exits with 2, and a failed write exits with 1, so callers can tell
    // the two apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_sound OUT.wav\n");
        return 2;
    }
    const int rate = 48000;
    const int frames = rate * 4;
    const double notes[] = {110.0, 164.81, 220.0, 277.18};
    norva::AudioData audio;
    audio.sampleRate = rate;
    audio.channels.assign(2, std::vector<float>(frames));
    // This is the state of a 32-bit xorshift generator using shifts 13, 17 and 5. The seed is
    // nonzero, so the state never sticks at zero.
    uint32_t noise = 0x1234567u;
    double phase[2][4] = {};
    for (int i = 0; i < frames; ++i) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // The state is read as a signed value and divided by 2^31, which gives white noise in [-1,
        // 1).
        const double white = static_cast<int32_t>(noise) / 2147483648.0;
        // This is the time in seconds since the last half-second mark. The hit envelope exp(-30 t)
        // falls to about 0.05 at t = 0.1 s.
        const double sinceHit = std::fmod(i / double(rate), 0.5);
        const double hit = white * std::exp(-sinceHit * 30.0) * 0.5;
        for (int c = 0; c < 2; ++c) {
            double chord = 0.0;
            for (int n = 0; n < 4; ++n) {
                // The right channel is detuned by 0.3%, so for example 110 Hz becomes 110.33 Hz.
                double f = notes[n] * (c == 0 ? 1.0 : 1.003);
                phase[c][n] += f / rate;
                // The phase is kept in [0, 1), so 2p - 1 is a sawtooth in [-1, 1).
                phase[c][n] -= std::floor(phase[c][n]);
                chord += 2.0 * phase[c][n] - 1.0;
            }
            // Four saws scaled by 0.12 peak at 0.48, and the noise hit peaks at 0.5.
            audio.channels[c][i] = static_cast<float>(0.12 * chord + hit);
        }
    }
    try {
        norva::writeWavFloat(argv[1], audio);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_demo_sound: %s\n", e.what());
        return 1;
    }
    return 0;
}
