// qnhost demo: the tour of the three built shapers — their descriptions, the validator, curve
// plots for a few shapes, a slow sine on the control that traces each curve in time, and a
// 110 Hz tone through each folding curve to listen to.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "audio/audio_run.h"
#include "audio/demo_signals.h"
#include "audio/wav_output.h"
#include "commands/commands.h"
#include "decimal_numbers.h"
#include "file_names.h"
#include "info/info_printer.h"
#include "output/output_file.h"
#include "platform/process.h"
#include "plot/shapes.h"
#include "plot/svg_plot.h"
#include "plot/text_plot.h"
#include "session/module_guard.h"
#include "session/volts.h"
#include "validate/suite.h"

namespace qnhost {

namespace {

namespace fs = std::filesystem;

// Base names of the shaper libraries; kPluginFileSuffix is appended to each. Their order is the
// order of the sessions, plots and sound files, and kShapers[0] names the set in the error
// message.
const char* const kShapers[] = {"DK_1BPShaper", "DK_2BPShaper", "DK_3BPShaper"};
constexpr int kSampleRate = 44100;
// 2.0 s at 44100 Hz gives the traces 88200 frames.
constexpr double kSineSeconds = 2.0;

struct DemoOptions {
    std::string plugins;
    std::string output;
};

// Where the shapers are, and where the demo writes when it is not told.
struct DemoFolders {
    fs::path plugins;
    fs::path output;
};

bool holdsShapers(const fs::path& folder) {
    // With the error_code overload, a failing exists answers false, so an unreadable folder counts
    // as not holding the shapers.
    std::error_code error;
    return std::all_of(std::begin(kShapers), std::end(kShapers), [&](const char* name) {
        return fs::exists(folder / (std::string(name) + kPluginFileSuffix), error);
    });
}

// From qnhost's own place: the build tree's plugins folder (build/<preset>/host/cli/qnhost,
// where the demo writes into build/<preset>/demo-output), an installed SDK's
// (<prefix>/bin/qnhost and <prefix>/lib/qn/plugins, or <prefix>/plugins on Windows), or the
// folder of qnhost.exe itself or its plugins folder, as the Windows packages are unpacked.
DemoFolders findFolders() {
    const fs::path bin = platform::executablePath().parent_path();
    // Two levels up from the executable's folder. For example, build/default/host/cli/qnhost gives
    // bin build/default/host/cli and build build/default.
    const fs::path build = bin.parent_path().parent_path();
    // Only a folder named cli inside one named host counts as the build tree; otherwise build is
    // not used.
    const bool inBuildTree = bin.filename() == "cli" && bin.parent_path().filename() == "host";
    std::vector<fs::path> candidates;
    // The build tree's folder is tried first, so a fresh build wins over installed plug-ins.
    if (inBuildTree) {
        candidates.push_back(build / "plugins");
    }
    for (const fs::path& folder : {bin.parent_path() / "lib" / "qn" / "plugins",
                                   bin.parent_path() / "plugins", bin / "plugins", bin}) {
        candidates.push_back(folder);
    }
    std::string searched;
    for (const fs::path& folder : candidates) {
        if (holdsShapers(folder)) {
            // Only the build tree's folder sends output to build/<preset>/demo-output. Every other
            // match writes to qnhost-demo, relative to the working directory.
            const bool buildTree = inBuildTree && folder == candidates.front();
            return {folder, buildTree ? build / "demo-output" : fs::path("qnhost-demo")};
        }
        // The searched folders are joined with commas for the error message, which is thrown only
        // when no candidate holds all three shapers.
        searched += (searched.empty() ? "" : ", ") + platform::fileNameText(folder);
    }
    throw HostError(std::string("the shapers (") + kShapers[0] + kPluginFileSuffix +
                    ", ...) are not in " + searched +
                    ": build them first (cmake --build --preset default) or give --plugins DIR");
}

std::vector<std::string> findShapers(const fs::path& folder) {
    std::vector<std::string> paths;
    // Paths are returned in kShapers order as text. Each file is checked again because a folder
    // given with --plugins has not been through holdsShapers.
    for (const char* name : kShapers) {
        const fs::path path = folder / (std::string(name) + kPluginFileSuffix);
        std::error_code error;
        if (!fs::exists(path, error)) {
            throw HostError(platform::fileNameText(path) + " not found");
        }
        paths.push_back(platform::fileNameText(path));
    }
    return paths;
}

void writeWav(const fs::path& file, const std::vector<float>& samples) {
    const auto frames = static_cast<int64_t>(samples.size());
    // The frame count is declared when the file is opened, then the whole buffer is written in one
    // call and committed.
    const std::unique_ptr<WavOutput> output =
        openWavOutput(platform::fileNameText(file), kSampleRate, frames, "demo");
    output->write(samples.data(), frames);
    output->commit();
}

// Every input of the shaper a source: the control streams `control`, the corners hold `shape`.
std::vector<InputSource> shaperSources(const PluginSession& session, const CornerLayout& layout,
                                       const std::string& shape,
                                       const std::vector<float>& control) {
    const std::map<int32_t, double> corners = shapeCorners(layout, shape);
    std::vector<InputSource> sources;
    for (const PinInfo* pin : session.inputs()) {
        InputSource source;
        source.pin = pin;
        // The control is matched by pointer to layout.control. Every other input must have an
        // entry in the shape's corner map, because at throws std::out_of_range when an index is
        // absent.
        if (pin == layout.control) {
            source.generated = control;
        } else {
            source.constantVolts = corners.at(pin->index);
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

CornerLayout requireLayout(const PluginSession& session) {
    std::optional<CornerLayout> layout = findCornerLayout(session);
    if (!layout) {
        throw HostError(session.path() + " does not have the pins of a shaper");
    }
    return *layout;
}

using Sessions = std::vector<std::unique_ptr<PluginSession>>;

// The tour's text goes to qnhost's data output, as every subcommand's does.
[[gnu::format(printf, 1, 2)]] void show(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(platform::dataOutput(), format, arguments);
    va_end(arguments);
}

// Where the shapers are read from and where the demo writes, made if missing.
std::pair<std::vector<std::string>, fs::path> demoPlaces(const DemoOptions& options) {
    const DemoFolders folders =
        options.plugins.empty() ? findFolders()
                                : DemoFolders{platform::filePath(options.plugins), "qnhost-demo"};
    std::vector<std::string> paths = findShapers(folders.plugins);
    fs::path output = options.output.empty() ? folders.output : platform::filePath(options.output);
    std::error_code error;
    // An existing folder is not an error for create_directories; only a real failure reaches the
    // HostError.
    fs::create_directories(output, error);
    if (error) {
        throw HostError("cannot make " + platform::fileNameText(output) + ": " + error.message());
    }
    return {std::move(paths), std::move(output)};
}

Sessions describeShapers(const std::vector<std::string>& paths) {
    show("== The plug-ins ==\n");
    Sessions sessions;
    // Each shaper is opened once here, and the same sessions are reused for plotting, tracing and
    // the tone, in path order.
    for (const std::string& path : paths) {
        sessions.push_back(PluginSession::open(path));
        show("%s\n", describePlugin(*sessions.back()).c_str());
    }
    return sessions;
}

// Prints the checks that did not pass and the totals; answers the run's totals.
validate::Totals validateShapers(const std::vector<std::string>& paths) {
    show("== Validation ==\n");
    const auto printProblems = [](const validate::PluginReport& report,
                                  const validate::CheckLine& line) {
        // The suite reports each line as it runs; only lines that did not pass are printed.
        if (line.result.outcome != validate::Outcome::kPassed) {
            show("%s\n", validate::formatLine(report.label, line).c_str());
        }
    };
    // The shapers follow the run/sleep policy, so its checks run too.
    validate::SuiteOptions suite;
    suite.policies = {validate::kRunSleepPolicy};
    const std::vector<validate::PluginReport> reports =
        validate::runSuite(paths, suite, printProblems);
    for (const validate::PluginReport& report : reports) {
        // Per-plug-in totals come from calling totals on a one-report list.
        const validate::Totals sum = validate::totals({report});
        show("%-14s %s\n", report.label.c_str(), validate::formatTotals(sum).c_str());
    }
    const validate::Totals sum = validate::totals(reports);
    show("%s\n\n", validate::formatTotals(sum).c_str());
    return sum;
}

// An SVG plot of every shape for every shaper, and the fold as text; answers the plots made.
int plotCurves(const Sessions& sessions, const fs::path& output) {
    show("== Curves ==\n");
    int plots = 0;
    for (const auto& session : sessions) {
        const CornerLayout layout = requireLayout(*session);
        for (const std::string& shape : shapeNames()) {
            // A fresh default plan for each shape, so corners held for one shape do not carry into
            // the next.
            SweepPlan plan = defaultSweep(*session);
            for (const auto& [index, volts] : shapeCorners(layout, shape)) {
                plan.heldVolts[index] = volts;
            }
            Curve curve = sweepCurve(*session, plan);
            markCorners(curve, layout, plan);
            const fs::path file = output / (session->label() + "-" + shape + ".svg");
            writeTextOutput(platform::fileNameText(file), renderSvg(curve));
            ++plots;
            if (shape == "fold") {
                // The title is changed on a copy, so the curve that was plotted keeps its own.
                Curve titled = curve;
                titled.title += " (fold)";
                show("%s\n", renderTextPlot(titled, 56, 12).c_str());
            }
        }
    }
    return plots;
}

// The control's slow sine and each shaper's output for it, as WAV files; answers the files.
int traceCurves(const Sessions& sessions, const fs::path& output) {
    show("== A slow sine on the control, tracing each curve in time ==\n");
    // 2.0 × 44100 = 88200 frames.
    const auto frames = static_cast<int64_t>(kSineSeconds * kSampleRate);
    const std::vector<float> sine = slowSine(frames, kSampleRate);
    writeWav(output / "control-sine.wav", sine);
    // Starts at 1 to count control-sine.wav, written just above.
    int traces = 1;
    for (const auto& session : sessions) {
        const CornerLayout layout = requireLayout(*session);
        for (const std::string shape : {"identity", "fold"}) {
            std::vector<InputSource> sources = shaperSources(*session, layout, shape, sine);
            RunSettings settings;
            settings.sampleRate = kSampleRate;
            settings.frames = frames;
            const fs::path file = output / (session->label() + "-" + shape + "-sine.wav");
            const std::unique_ptr<WavOutput> writer =
                openWavOutput(platform::fileNameText(file), kSampleRate, frames, "demo");
            // Only the first output of each shaper is recorded.
            const OutputRoute route{{session->outputs().front()}, writer.get()};
            const RunReport report = streamThrough(*session, sources, settings, {&route, 1});
            // Committed after the run, once all frames have been written.
            writer->commit();
            ++traces;
            show("%-14s %-8s %s\n", session->label().c_str(), shape.c_str(),
                 describeRun(report, kSampleRate).c_str());
        }
    }
    return traces;
}

// The 110 Hz tone and each shaper's fold of it, to listen to; answers the loudest file's name.
std::string foldTone(const Sessions& sessions, const fs::path& output) {
    show("\n== A 110 Hz tone through each folding curve, to listen to ==\n");
    const std::vector<float> tone = swellingTone(kSampleRate);
    std::vector<float> heard(tone.size());
    // The tone runs 0..1 as a control; the file to listen to is centred: 0 becomes -1, 0.5 becomes
    // 0, and 1 becomes 1. The shaper still gets the unmapped tone.
    std::transform(tone.begin(), tone.end(), heard.begin(),
                   [](float sample) { return (sample - 0.5f) * 2.0f; });  // 0..1 -> -1..1
    writeWav(output / "sine-110hz.wav", heard);
    std::string loudest;
    for (const auto& session : sessions) {
        const CornerLayout layout = requireLayout(*session);
        std::vector<InputSource> sources = shaperSources(*session, layout, "fold", tone);
        RunSettings settings;
        settings.sampleRate = kSampleRate;
        settings.frames = static_cast<int64_t>(tone.size());
        MemorySink shaped;
        const OutputRoute route{{session->outputs().front()}, &shaped};
        streamThrough(*session, sources, settings, {&route, 1});
        finishForListening(shaped.samples(), kSampleRate);
        const std::string name = session->label() + "-fold-110hz.wav";
        writeWav(output / name, shaped.samples());
        // Overwritten on each pass, so it ends as the file of the last shaper in the list.
        loudest = name;
        // A fold of N segments runs the tone's swing up and down N times per cycle: mostly
        // the Nth harmonic comes out.
        const size_t segments = layout.corners.size() - 1;
        show("%-14s %s: %d segments folding, mostly %s Hz\n", session->label().c_str(),
             name.c_str(), static_cast<int>(segments),
             fixedDecimal(SwellingTone::kHertz * static_cast<double>(segments), 0).c_str());
    }
    return loudest;
}

void summarise(const fs::path& output, int plots, int traces, size_t shapers,
               const std::string& loudest) {
    show("\nEverything went to %s:\n", platform::fileNameText(fs::absolute(output)).c_str());
    show("  %d SVG curve plots (<module>-<shape>.svg: default, identity, V, fold)\n", plots);
    show(
        "  %d WAV files tracing the curves at 1 Hz, for viewing in an audio editor "
        "(control-sine.wav, the control; <module>-<shape>-sine.wav, the outputs; 1.0 = 10 "
        "volts)\n",
        traces);
    show(
        "  %d WAV files to listen to: sine-110hz.wav, the tone, whose swing grows over 3 s "
        "from nothing to the whole control range; <module>-fold-110hz.wav, the tone through "
        "each shaper's folding curve, brighter with every corner\n",
        static_cast<int>(shapers + 1));
    show("Listen to %s first: %s\n", loudest.c_str(),
         platform::fileNameText(fs::absolute(output) / loudest).c_str());
}

int runDemo(const DemoOptions& options) {
    // The guard is declared before the sessions, so C++ destroys the sessions first and the guard
    // last.
    const ModuleGuard guard;
    const auto [paths, output] = demoPlaces(options);
    const Sessions sessions = describeShapers(paths);
    // Validation opens the plug-ins from their paths on its own, independently of the sessions
    // above.
    const validate::Totals sum = validateShapers(paths);
    const int plots = plotCurves(sessions, output);
    const int traces = traceCurves(sessions, output);
    const std::string loudest = foldTone(sessions, output);
    summarise(output, plots, traces, sessions.size(), loudest);
    // A failed check gives exit status 1, but every plot and sound is still made first.
    return sum.failed > 0 ? 1 : 0;
}

}  // namespace

void addDemoCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<DemoOptions>();
    CLI::App* command = app.add_subcommand(
        "demo", "Describe, validate, plot and run the three built shapers (the default)");
    command->add_option("--plugins", options->plugins,
                        std::string("Folder holding DK_1BPShaper") + kPluginFileSuffix +
                            " and the two others (default: the build's or the installed "
                            "plug-ins, found from qnhost's own place)");
    command->add_option("--out", options->output,
                        "Folder for the plots and sounds (default: build/<preset>/demo-output "
                        "in the build tree, else ./qnhost-demo)");
    command->callback([options, &exitCode] { exitCode = runDemo(*options); });
}

int runDefaultDemo() {
    // Empty options: the plug-in and output folders are found from qnhost's own place.
    return runDemo(DemoOptions{});
}

}  // namespace qnhost
