// Patches of many synth voices, for the benchmarks that grow a patch: copies of
// examples/synth-voice.json's voice in one patch file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

// The example's voice `copies` times: every module, wire and event once per copy, names
// suffixed; only the first copy keeps the output module. With a `duration` (seconds) the
// patch lasts that long and its events keep their places within it, scaled with it.
// Written to a temporary file whose path is returned; the caller removes it.
inline std::string voicePatch(int copies, double duration = 0.0)
{
    std::ifstream in(std::string(NORVA_SOURCE_DIR) + "/examples/synth-voice.json");
    const nlohmann::json voice = nlohmann::json::parse(in);
    const double scale = duration > 0.0 ? duration / voice["duration"].get<double>() : 1.0;
    nlohmann::json patch = voice;
    if (duration > 0.0)
        patch["duration"] = duration;
    patch["modules"] = nlohmann::json::array();
    patch["wires"] = nlohmann::json::array();
    patch["events"] = nlohmann::json::array();
    auto renamed = [](const std::string& pin, int c) {
        const auto dot = pin.find('.');
        return pin.substr(0, dot) + "_" + std::to_string(c) + pin.substr(dot);
    };
    for (int c = 0; c < copies; ++c) {
        for (auto m : voice["modules"]) {
            if (m.value("type", "") == "wav-out" && c > 0)
                continue;
            m["name"] = m["name"].get<std::string>() + "_" + std::to_string(c);
            patch["modules"].push_back(m);
        }
        for (const auto& w : voice["wires"]) {
            const std::string to = w[1].get<std::string>();
            if (c > 0 && to.rfind("out.", 0) == 0)
                continue;
            patch["wires"].push_back({renamed(w[0].get<std::string>(), c), renamed(to, c)});
        }
        for (auto e : voice["events"]) {
            e["pin"] = renamed(e["pin"].get<std::string>(), c);
            if (scale != 1.0)
                e["time"] = e["time"].get<double>() * scale;
            patch["events"].push_back(e);
        }
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("norva-bench-voices-" + std::to_string(::getpid()) + "-" + std::to_string(copies) + ".json"))
                                 .string();
    std::ofstream(path) << patch.dump();
    return path;
}

}  // namespace bench
