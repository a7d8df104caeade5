// norva: lists the modules of plug-in files and renders patches.
#include <csignal>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "norva/output_files.h"
#include "norva/patch.h"
#include "norva/plugin_file.h"
#include "norva/shown_text.h"

namespace {

const char* kUsage =
    "usage:\n"
    "  norva list [PLUGIN-FILE ...]        list registered modules and their pins\n"
    "  norva render PATCH [-o DIR]         run a patch and write its output files\n"
    "  norva --help                        show this text\n"
    "\n"
    "PLUGIN-FILE is a path or a name such as NorvaCore, looked up in $NORVA_PLUGIN_PATH\n"
    "and beside the norva program. Output files go to DIR, by default the patch's folder.\n";

const char* subtypeName(int subtype) { return subtype == 0 ? "DSP" : subtype == 2 ? "GUI" : "?"; }

void printPins(const norva::PartDescription& part)
{
    for (size_t i = 0; i < part.pins.size(); ++i) {
        const auto& p = part.pins[i];
        std::string tie;
        if (!p.parameter.empty())
            tie = "  [parameter \"" + p.parameter + "\"" + (p.parameterVolatile ? ", volatile]" : "]");
        std::printf("    %2zu %-3s %-5s %s%s%s\n", i, p.direction == 0 ? "in" : "out", norva::datatypeName(p.datatype),
                    p.name.c_str(), p.autoDuplicate ? " (autoduplicating)" : "", tie.c_str());
    }
}

int list(const std::vector<std::string>& args)
{
    std::vector<std::string> files = args;
    auto folders = norva::defaultPluginFolders();
    if (files.empty())
        for (const char* name : {"NorvaCore", "NorvaVoice", "NorvaGui", "NorvaDspMac", "NorvaCoreMac"}) {
            try {
                files.push_back(norva::findPluginFile(name, folders));
            } catch (const norva::LoadError&) {
            }
        }
    if (files.empty()) {
        std::fprintf(stderr, "norva: no plug-in files found\n");
        return 1;
    }
    for (const auto& f : files) {
        std::unique_ptr<norva::PluginFile> plugin;
        try {
            plugin = std::make_unique<norva::PluginFile>(norva::findPluginFile(f, folders));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "norva: %s\n", e.what());
            return 1;
        }
        std::printf("%s (%s)\n", plugin->name().c_str(), plugin->path().c_str());
        for (const auto& r : plugin->registrations()) {
            std::printf("  %s  subtype %d (%s)\n", r.id.c_str(), r.subtype, subtypeName(r.subtype));
            const auto* d = plugin->descriptions().find(r.id);
            if (d == nullptr) {
                std::printf("    (no description)\n");
                continue;
            }
            printPins(r.subtype == 0 ? d->dsp : d->gui);
        }
    }
    return 0;
}

// A render stopped by the user or the system leaves no temporary file beside its outputs;
// the signal then ends the process as it would have.
void interrupted(int signal)
{
    norva::OutputFiles::removeStagedFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void handleSignals()
{
    // A shell's file-size limit: the write past it fails with the system's reason (EFBIG),
    // reported like any failed write, instead of killing the render. A reader that went
    // away (`norva render p.json | head -1`) loses the messages, not the render.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction on {};
    on.sa_handler = interrupted;
    sigemptyset(&on.sa_mask);
    for (int s : norva::OutputFiles::endingSignals())
        sigaddset(&on.sa_mask, s);  // one handler at a time
    for (int s : norva::OutputFiles::endingSignals()) {
        struct sigaction before {};
        ::sigaction(s, nullptr, &before);
        if (before.sa_handler != SIG_IGN)  // a render started in the background keeps ignoring it
            ::sigaction(s, &on, nullptr);
    }
}

int render(const std::vector<std::string>& args)
{
    std::string patchPath;
    norva::PatchOptions options;
    options.pluginFolders = norva::defaultPluginFolders();
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "norva render: -o needs a folder\n");
                return 2;
            }
            options.outputDir = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "norva render: unknown option %s\n%s", args[i].c_str(), kUsage);
            return 2;
        } else if (patchPath.empty()) {
            patchPath = args[i];
        } else {
            std::fprintf(stderr, "norva render: only one patch at a time\n");
            return 2;
        }
    }
    if (patchPath.empty()) {
        std::fprintf(stderr, "norva render: which patch?\n%s", kUsage);
        return 2;
    }
    handleSignals();
    try {
        auto patch = norva::Patch::load(patchPath, options);
        for (const auto& file : patch->render())
            std::printf("wrote %s\n", norva::shownText(file).c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "norva: %s: not enough memory to render this patch; nothing was written\n",
                     norva::shownText(patchPath).c_str());
        return 1;
    } catch (const std::length_error&) {
        std::fprintf(stderr, "norva: %s: not enough memory to render this patch; nothing was written\n",
                     norva::shownText(patchPath).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norva: %s\n", norva::shownText(e.what()).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s", kUsage);
        return 0;
    }
    if (command == "list")
        return list(args);
    if (command == "render")
        return render(args);
    std::fprintf(stderr, "norva: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 2;
}

// Fontconfig keeps its font caches for the life of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
