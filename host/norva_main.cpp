// norva: lists the modules of plug-in files and renders patches.
#include <csignal>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "norva/memory_ceiling.h"
#include "norva/memory_failure.h"
#include "norva/module_listing.h"
#include "norva/output_files.h"
#include "norva/patch.h"
#include "norva/plugin_file.h"
#include "norva/shown_text.h"

namespace {

const char* kUsage =
    "usage:\n"
    "  norva list [PLUGIN-FILE ...]        list registered modules and their pins\n"
    "  norva render PATCH [-o DIR] [--memory-limit MIB]\n"
    "                                      run a patch and write its output files\n"
    "  norva --help                        show this text\n"
    "\n"
    "PLUGIN-FILE is a path or a name such as NorvaCore, looked up in $NORVA_PLUGIN_PATH\n"
    "and beside the norva program. Output files go to DIR, by default the patch's folder.\n";

const char* kListUsage =
    "usage: norva list [PLUGIN-FILE ...]\n"
    "\n"
    "Lists the modules each plug-in file registers (default: every Norva file found), one\n"
    "line a module: its identifier, display name and subtype (DSP, or GUI and whether it is\n"
    "a drawn control that may go on a panel); then one line a pin: index, direction, type,\n"
    "name, the value it holds before anything is set, and an enum pin's items (number and\n"
    "text). PLUGIN-FILE is a path or a name such as NorvaCore, looked up in\n"
    "$NORVA_PLUGIN_PATH and beside the norva program.\n";

const char* kRenderUsage =
    "usage: norva render PATCH [-o DIR] [--memory-limit MIB]\n"
    "\n"
    "Runs the patch and writes its output files (WAV files, the panel image, the GUI trace,\n"
    "saved texts) into DIR, by default the patch's folder; prints each file written.\n"
    "--memory-limit caps the memory the render may take, in MiB (default 2048); a render\n"
    "that needs more stops with a message and writes nothing.\n"
    "Exit status: 0 rendered, 1 the patch or a file it names was refused or failed (nothing\n"
    "was written), 2 a wrong command line.\n";

// A message line on the standard error: what it holds from a patch or a file name is
// escaped, and a message far longer than any the host writes itself is clipped.
void say(const std::string& message) { norva::printLine(stderr, norva::clippedText(message, 50 * norva::kShownCharacters)); }

// Help is found anywhere among the arguments, so `norva render p.json --help` shows the help. This
// check comes before any option or argument error is reported.
bool asksForHelp(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

int list(const std::vector<std::string>& args)
{
    if (asksForHelp(args)) {
        std::printf("%s", kListUsage);
        return 0;
    }
    // Any argument starting with a dash is taken as an option, and list takes none besides help.
    // This ends with status 2 before any plug-in file is looked up.
    for (const auto& a : args)
        if (!a.empty() && a[0] == '-') {
            say("norva list: unknown option " + norva::quotedText(a));
            std::fprintf(stderr, "%s", kListUsage);
            return 2;
        }
    std::vector<std::string> files = args;
    auto folders = norva::defaultPluginFolders();
    // With no files named, each system plug-in that is found is added, in norvaPluginNames order.
    // A name that is not found is skipped without a word; it is an error only when none at all is
    // found.
    if (files.empty())
        for (const auto& name : norva::norvaPluginNames()) {
            try {
                files.push_back(norva::findPluginFile(name, folders));
            } catch (const norva::LoadError&) {
            }
        }
    if (files.empty()) {
        std::fprintf(stderr, "norva: no plug-in files found (looked for %s)\n", norva::norvaPluginSearch(folders).c_str());
        return 1;
    }
    // Files are listed in the order given. The first file that fails to load ends the command with
    // 1, after the listings of the earlier files are already on the standard output.
    for (const auto& f : files) {
        std::unique_ptr<norva::PluginFile> plugin;
        try {
            // Each entry, a default path or a user's name or path, goes through findPluginFile
            // again. This way a bare name such as NorvaCore and a path both work.
            plugin = std::make_unique<norva::PluginFile>(norva::findPluginFile(f, folders));
        } catch (const std::exception& e) {
            say("norva: " + std::string(e.what()));
            return 1;
        }
        const std::string listing = norva::moduleListing(*plugin);
        // Written with fwrite for its exact length, so the listing's bytes reach the output whole.
        std::fwrite(listing.data(), 1, listing.size(), stdout);
    }
    return 0;
}

// A render stopped by the user or the system leaves no temporary file beside its outputs;
// the signal then ends the process as it would have.
void handleSignals()
{
    // A shell's file-size limit: the write past it fails with the system's reason (EFBIG),
    // reported like any failed write, instead of killing the render. A reader that went
    // away (`norva render p.json | head -1`) loses the messages, not the render.
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    norva::OutputFiles::handleEndingSignals();
}

// Said before a signal that came during the commit's moves ends the process.
void said(FILE* stream)
{
    std::fflush(stream);
    // The flush comes first, so the message is out before releaseSignals lets a pending signal end
    // the process.
    norva::OutputFiles::releaseSignals();
}

int render(const std::vector<std::string>& args)
{
    if (asksForHelp(args)) {
        std::printf("%s", kRenderUsage);
        return 0;
    }
    std::string patchPath;
    norva::PatchOptions options;
    size_t memoryLimitMiB = norva::kDefaultMemoryLimitMiB;
    options.pluginFolders = norva::defaultPluginFolders();
    // Options may come before or after the patch. Each of -o and --memory-limit takes the next
    // argument, and when one is given twice, the later value wins.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "norva render: -o needs a folder\n");
                return 2;
            }
            options.outputDir = args[++i];
        } else if (args[i] == "--memory-limit") {
            // The value must start with a digit. Otherwise strtoull would accept a leading space,
            // a plus sign, or a minus sign that wraps to a huge number.
            const bool given = i + 1 < args.size() && std::isdigit(static_cast<unsigned char>(args[i + 1][0]));
            char* end = nullptr;
            const unsigned long long mib = given ? std::strtoull(args[i + 1].c_str(), &end, 10) : 0;
            // The whole text must be digits and lie from 16 to 1<<22 (4194304) MiB. "512" is
            // taken, while "512M", "8" and "0x10" end with status 2.
            if (!given || *end != '\0' || mib < 16 || mib > (1ull << 22)) {
                std::fprintf(stderr, "norva render: --memory-limit needs a whole number of MiB from 16 to 4194304\n");
                return 2;
            }
            memoryLimitMiB = static_cast<size_t>(mib);
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            say("norva render: unknown option " + norva::quotedText(args[i]));
            std::fprintf(stderr, "%s", kUsage);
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
    // Signal handling and the memory ceiling are set only once the command line is known to be
    // good. Both are in place before the patch is loaded.
    handleSignals();
    // The ceiling is in bytes: 2048 MiB << 20 is 2147483648. When it cannot be set, the render
    // still goes on with only a warning.
    const std::string refused = norva::setMemoryCeiling(memoryLimitMiB << 20);
    if (!refused.empty())
        std::fprintf(stderr, "norva: warning: cannot limit the render's memory: %s\n", refused.c_str());
    norva::endRenderOnMemoryFailure(patchPath);
    try {
        auto patch = norva::Patch::load(patchPath, options);
        for (const auto& file : patch->render())
            norva::printLine(stdout, "wrote " + norva::shownText(file));
    } catch (const norva::MemoryFailure& e) {
        say("norva: " + norva::outOfMemoryMessage(patchPath, "for " + norva::shownText(e.what())));
        said(stderr);
        return 1;
    } catch (const std::bad_alloc&) {
        say("norva: " + norva::outOfMemoryMessage(patchPath, norva::MemoryUse::current()));
        said(stderr);
        return 1;
    } catch (const std::length_error&) {
        say("norva: " + norva::outOfMemoryMessage(patchPath, norva::MemoryUse::current()));
        said(stderr);
        return 1;
    } catch (const std::exception& e) {
        say("norva: " + std::string(e.what()));
        said(stderr);
        return 1;
    }
    // On success the standard output is flushed, so every "wrote" line is out before the signals
    // are released.
    said(stdout);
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
    // help, --help and -h as the command all print the general usage with status 0. An unknown
    // command prints it with status 2.
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s", kUsage);
        return 0;
    }
    if (command == "list")
        return list(args);
    if (command == "render")
        return render(args);
    say("norva: unknown command " + norva::quotedText(command));
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}

// Fontconfig keeps its font caches for the life of the process: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
