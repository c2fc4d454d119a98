// qnhost process: streams audio files (or constant volts) through a plug-in into a WAV file.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <set>

#include "audio/audio_run.h"
#include "audio/input_mapping.h"
#include "audio/wav_output.h"
#include "commands/commands.h"
#include "commands/number_checks.h"
#include "platform/process.h"
#include "pins/pin_assignment.h"

namespace qnhost {

namespace {

// The longest run: 2^40 samples, 290 days at 44100 Hz and 4 TiB of output.
constexpr int64_t kMostFrames = int64_t{1} << 40;

struct ProcessOptions {
    std::string plugin;
    std::vector<std::string> inputs;
    std::string output;
    int32_t blockSize = 512;
    int sampleRate = 44100;
    double seconds = 0.0;
    bool rateGiven = false;
    bool secondsGiven = false;
};

std::vector<InputSource> readInputs(const PluginSession& session, const ProcessOptions& options,
                                    PinNotes& notes, std::vector<std::string>& warnings) {
    std::vector<InputSource> sources;
    for (const PinInfo* pin : session.inputs()) {
        InputSource source;
        source.pin = pin;
        source.constantVolts = PluginSession::defaultVolts(*pin);
        sources.push_back(std::move(source));
    }
    std::set<int32_t> given;
    for (const std::string& argument : options.inputs) {
        const PinAssignment assignment = notes.findAssignment(session, argument, "--in");
        const PinInfo* pin = assignment.pin;
        auto source = std::find_if(sources.begin(), sources.end(),
                                   [pin](const InputSource& s) { return s.pin == pin; });
        if (source == sources.end()) {
            throw HostError("--in \"" + argument + "\": pin \"" + pin->name + "\" is not an input");
        }
        if (!given.insert(pin->index).second) {
            throw HostError("--in names pin \"" + pin->name + "\" twice");
        }
        const InputMapping mapping = parseInputMapping(assignment.value, "--in " + pin->name);
        if (mapping.constantVolts) {
            source->constantVolts = *mapping.constantVolts;
            continue;
        }
        source->file = std::make_unique<WavReader>(mapping.file);
        source->gainVolts = mapping.gainVolts;
        source->offsetVolts = mapping.offsetVolts;
        if (source->file->channels() > 1) {
            warnings.push_back(mapping.file + " has " + std::to_string(source->file->channels()) +
                               " channels; pin \"" + pin->name + "\" gets only the first");
        }
    }
    return sources;
}

// Rate and length: from the files, which must agree, or from --rate and --seconds.
RunSettings settingsFor(const std::vector<InputSource>& sources, const ProcessOptions& options) {
    RunSettings settings;
    settings.blockSize = options.blockSize;
    settings.sampleRate = options.sampleRate;
    const WavReader* first = nullptr;
    for (const InputSource& source : sources) {
        if (source.file == nullptr) {
            continue;
        }
        if (first == nullptr) {
            first = source.file.get();
        } else if (source.file->sampleRate() != first->sampleRate()) {
            throw HostError(source.file->path() + " runs at " +
                            std::to_string(source.file->sampleRate()) + " Hz but " + first->path() +
                            " at " + std::to_string(first->sampleRate()) + " Hz");
        } else if (source.file->frames() != first->frames()) {
            throw HostError(source.file->path() + " has " + std::to_string(source.file->frames()) +
                            " samples but " + first->path() + " has " +
                            std::to_string(first->frames()));
        }
    }
    if (first != nullptr) {
        if (options.rateGiven && options.sampleRate != first->sampleRate()) {
            throw HostError("--rate " + std::to_string(options.sampleRate) + ": " + first->path() +
                            " runs at " + std::to_string(first->sampleRate()) +
                            " Hz, and qnhost does not resample");
        }
        if (options.secondsGiven) {
            throw HostError("--seconds sets the length only when no input reads a file; here " +
                            first->path() + " decides it");
        }
        if (first->frames() < 1) {
            throw HostError(first->path() + " holds no samples");
        }
        settings.sampleRate = first->sampleRate();
        settings.frames = first->frames();
        return settings;
    }
    if (!options.secondsGiven) {
        throw HostError("no input reads a file: give --seconds for how long to run");
    }
    const double frames = std::round(options.seconds * settings.sampleRate);
    if (frames < 1.0) {
        throw HostError("--seconds " + CLI::detail::to_string(options.seconds) +
                        " is shorter than one sample at " + std::to_string(settings.sampleRate) +
                        " Hz");
    }
    if (frames > static_cast<double>(kMostFrames)) {
        throw HostError("--seconds " + CLI::detail::to_string(options.seconds) + " at " +
                        std::to_string(settings.sampleRate) + " Hz is more than the " +
                        std::to_string(kMostFrames) + " samples a run may take");
    }
    settings.frames = static_cast<int64_t>(frames);
    return settings;
}

void runProcess(const ProcessOptions& options) {
    const std::unique_ptr<PluginSession> session = PluginSession::open(options.plugin);
    PinNotes notes;
    std::vector<std::string> warnings;
    std::vector<InputSource> sources = readInputs(*session, options, notes, warnings);
    RunSettings settings = settingsFor(sources, options);
    settings.showProgress = platform::standardErrorIsTerminal() && settings.frames > 10 * 44100;
    if (session->outputs().empty()) {
        throw HostError(session->label() + " has no output pin");
    }
    const std::unique_ptr<WavOutput> output =
        openWavOutput(options.output, settings.sampleRate, settings.frames, "--out");
    notes.print();
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "qnhost: warning: %s\n", warning.c_str());
    }

    const RunReport report = streamThrough(*session, sources, settings, *output);
    output->commit();
    FILE* said = options.output == "-" ? stderr : stdout;
    std::fprintf(said, "%s: %s\n", session->label().c_str(),
                 describeRun(report, settings.sampleRate).c_str());
    if (options.output != "-") {
        std::fprintf(said, "wrote %s\n", options.output.c_str());
    }
}

}  // namespace

void addProcessCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ProcessOptions>();
    CLI::App* command = app.add_subcommand(
        "process", "Stream audio files or constant volts through a plug-in into a WAV file");
    command->add_option("plugin", options->plugin, "Plug-in library file")->required();
    command
        ->add_option(
            "--in", options->inputs,
            "PIN=VOLTS holds the pin at these volts; PIN=FILE[:GAIN[:OFFSET]] streams the file's "
            "first channel as volts = sample * GAIN + OFFSET (default 10 and 0: 1.0 is 10 volts, "
            "so a -1..1 file gives -10..10 volts; FILE:5:5 maps it onto 0..10). Inputs not named "
            "hold their default")
        ->default_str("");
    command
        ->add_option("--out", options->output,
                     "Output WAV file, 32-bit float (- for standard output; RF64 beyond 4 GB)")
        ->required();
    command->add_option("--block", options->blockSize, "Samples per process call")
        ->check(CLI::Range(1, 1 << 20));
    CLI::Option* rate =
        command
            ->add_option("--rate", options->sampleRate,
                         "Sample rate when no input reads a file (with files: must match them)")
            ->check(CLI::Range(1, 1000000));
    CLI::Option* seconds =
        command
            ->add_option("--seconds", options->seconds,
                         "Length when no input reads a file (files set their own)")
            ->check(finiteRange(0.0, 1e12))
            ->default_str("");
    command->callback([options, rate, seconds, &exitCode] {
        options->rateGiven = rate->count() > 0;
        options->secondsGiven = seconds->count() > 0;
        runProcess(*options);
        exitCode = 0;
    });
}

}  // namespace qnhost
