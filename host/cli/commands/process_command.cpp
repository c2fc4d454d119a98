// qnhost process: streams audio files (or constant volts, or values for value pins) through a
// plug-in into WAV files: every output, or chosen ones each to its own file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "audio/audio_run.h"
#include "audio/input_mapping.h"
#include "audio/wav_output.h"
#include "commands/commands.h"
#include "commands/number_checks.h"
#include "commands/pin_assignment.h"
#include "output/distinct_outputs.h"
#include "platform/process.h"
#include "session/module_guard.h"
#include "session/run_limits.h"
#include "text/printable_text.h"

namespace qnhost {

namespace {

// The values CLI11 fills in. rateGiven and secondsGiven are set in the callback from the options'
// counts, because sampleRate starts at 44100 and seconds at 0.0, so the values alone cannot tell a
// typed --rate 44100 from no --rate at all.
struct ProcessOptions {
    std::string plugin;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    int32_t blockSize = 512;
    int sampleRate = 44100;
    double seconds = 0.0;
    bool rateGiven = false;
    bool secondsGiven = false;
};

// Builds one InputSource per input pin, in session.inputs() order, each starting at its default,
// then lays every --in argument over its pin. A pin that is not an input, or one named twice,
// throws HostError. Multichannel files and unreadable defaults only add to `warnings`, which
// runProcess prints after every argument has been checked.
std::vector<InputSource> readInputs(const PluginSession& session, const ProcessOptions& options,
                                    PinNotes& notes, std::vector<std::string>& warnings) {
    std::vector<InputSource> sources;
    for (const PinInfo* pin : session.inputs()) {
        InputSource source;
        source.pin = pin;
        if (pin->takesValue()) {
            // A value pin starts at its default value, or at the zero of its datatype when
            // defaultValue gives none.
            source.value = PluginSession::defaultValue(*pin).value_or(*zeroValue(pin->datatype));
        } else {
            // An audio pin starts held at its default volts. A file or a volts mapping from --in
            // replaces this below.
            source.constantVolts = PluginSession::defaultVolts(*pin);
        }
        sources.push_back(std::move(source));
    }
    // Pin indexes already named by --in. They catch a second --in for one pin, and after the loop
    // they tell which inputs stayed at their default.
    std::set<int32_t> given;
    for (const std::string& argument : options.inputs) {
        const PinAssignment assignment = notes.findAssignment(session, argument, "--in");
        const PinInfo* pin = assignment.pin;
        auto source = std::find_if(sources.begin(), sources.end(),
                                   [pin](const InputSource& s) { return s.pin == pin; });
        // findAssignment accepts output pins too, so a pin with no InputSource is refused here as
        // not an input.
        if (source == sources.end()) {
            throw HostError("--in \"" + argument + "\": pin \"" + pin->name + "\" is not an input");
        }
        if (!given.insert(pin->index).second) {
            throw HostError("--in names pin \"" + pin->name + "\" twice");
        }
        // Any pin that is not a sample stream takes the text after '=' as a value of its own type,
        // checked by requireValue. The volts and file forms below apply to sample streams only.
        if (pin->datatype != sampleStream) {
            source->value =
                PluginSession::requireValue(*pin, assignment.value, "--in " + pin->name);
            continue;
        }
        // The text is either constant volts, which hold the pin with no file opened, or
        // FILE[:GAIN[:OFFSET]].
        const InputMapping mapping = parseInputMapping(assignment.value, "--in " + pin->name);
        if (mapping.constantVolts) {
            source->constantVolts = *mapping.constantVolts;
            continue;
        }
        // Input files are opened while the arguments are read, so that settingsFor can compare the
        // rates and lengths of all of them before any processing starts.
        source->file = std::make_unique<WavReader>(mapping.file);
        source->gainVolts = mapping.gainVolts;
        source->offsetVolts = mapping.offsetVolts;
        // Only the first channel is streamed, so a stereo file is a warning, not an error.
        if (source->file->channels() > 1) {
            warnings.push_back(mapping.file + " has " + std::to_string(source->file->channels()) +
                               " channels; pin \"" + pin->name + "\" gets only the first");
        }
    }
    // An input left at a default text that reads as nothing of its pin gets 0, and says so.
    for (const InputSource& source : sources) {
        // Only pins that no --in named are checked; once a pin is named, its default text no
        // longer matters.
        if (given.count(source.pin->index) == 0) {
            if (const std::optional<std::string> why =
                    PluginSession::unreadableDefault(*source.pin)) {
                warnings.push_back(*why);
            }
        }
    }
    return sources;
}

// Rate and length: from the files, which must agree, or from --rate and --seconds.
RunSettings settingsFor(const std::vector<InputSource>& sources, const ProcessOptions& options) {
    // Starts from --block and --rate, or their defaults. With files, the rate and length are
    // overwritten below.
    RunSettings settings;
    settings.blockSize = options.blockSize;
    settings.sampleRate = options.sampleRate;
    const WavReader* first = nullptr;
    // `first` is the first input that reads a file, and every later file must match its rate and
    // frame count. For example, one file at 44100 Hz and another at 48000 Hz stop the command
    // before anything runs.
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
        // rateGiven lets a typed --rate that matches the files pass, while one that differs is
        // refused.
        if (options.rateGiven && options.sampleRate != first->sampleRate()) {
            throw HostError("--rate " + std::to_string(options.sampleRate) + ": " + first->path() +
                            " runs at " + std::to_string(first->sampleRate()) +
                            " Hz, and qnhost does not resample");
        }
        // Files fix the length, so any --seconds is refused here, even one that would agree with
        // them.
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
    // The length is rounded to the nearest sample. At 44100 Hz, --seconds 0.00001 gives
    // round(0.441) = 0 and is refused below, while --seconds 2.5 at 48000 Hz gives 120000 frames.
    // The limit is compared while the value is still a double, so a value as large as 1e12 seconds
    // never reaches the int64_t cast.
    const double frames = std::round(options.seconds * settings.sampleRate);
    if (frames < 1.0) {
        throw HostError("--seconds " + numberText(options.seconds) +
                        " is shorter than one sample at " + std::to_string(settings.sampleRate) +
                        " Hz");
    }
    if (frames > static_cast<double>(kMostRunFrames)) {
        throw HostError("--seconds " + numberText(options.seconds) + " at " +
                        std::to_string(settings.sampleRate) + " Hz is more than the " +
                        std::to_string(kMostRunFrames) + " samples a run may take");
    }
    settings.frames = static_cast<int64_t>(frames);
    return settings;
}

// One WAV output: the file and the output pins that are its channels.
struct OutputPlan {
    std::string file;
    std::vector<const PinInfo*> pins;
};

// --out FILE takes every output, in pin order; --out PIN=FILE one output. An argument is read
// as PIN=FILE when it has an '=' with no folder separator before it (./A=B.wav is a file).
std::vector<OutputPlan> planOutputs(const PluginSession& session, const ProcessOptions& options,
                                    PinNotes& notes) {
    // Each file text planned so far. Two --out arguments that spell the same file are refused
    // here; other clashes are left to requireDistinctOutputs in runProcess.
    std::vector<OutputPlan> plans;
    std::set<std::string> files;
    for (const std::string& argument : options.outputs) {
        const size_t equals = argument.find('=');
        OutputPlan plan;
        // find_first_of returns npos when there is no separator, which is larger than any '='
        // position. So "left=a.wav" reads as PIN=FILE, "./left=a.wav" and "dir/x=y.wav" read as
        // files, and "=a.wav" (with '=' at 0) is also a file.
        if (equals != std::string::npos && equals > 0 && argument.find_first_of("/\\") > equals) {
            const PinAssignment assignment = notes.findAssignment(session, argument, "--out");
            const PinInfo* pin = assignment.pin;
            // Both a pin that is not an output and an output pin with a negative slot are refused.
            if (pin->direction != pinOutput || pin->slot < 0) {
                throw HostError("--out \"" + argument + "\": pin " + quotedText(pin->name) +
                                " is not an output (a file whose name has '=' goes as ./NAME)");
            }
            plan = {assignment.value, {pin}};
        } else {
            // A bare FILE gets every output pin as its channels, in the order session.outputs()
            // gives them.
            plan = {argument, session.outputs()};
        }
        // For example, "left=" names pin left but leaves the file empty.
        if (plan.file.empty()) {
            throw HostError("--out \"" + argument + "\" names no file");
        }
        if (!files.insert(plan.file).second) {
            throw HostError("--out names " + quotedText(plan.file) + " twice");
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Quoted pin names joined with ", ", for the "wrote" lines. An empty list gives an empty string.
std::string pinNames(const std::vector<const PinInfo*>& pins) {
    std::string names;
    for (const PinInfo* pin : pins) {
        names += (names.empty() ? "" : ", ") + quotedText(pin->name);
    }
    return names;
}

// Opens the plug-in, reads the inputs, settles rate and length, plans the outputs and checks that
// no output names an input or another output, and opens every output, all before the notes and
// warnings are printed. An argument error therefore throws while stderr is still empty. Only after
// that does it stream, commit the outputs and report.
void runProcess(const ProcessOptions& options) {
    const std::unique_ptr<PluginSession> session = PluginSession::open(options.plugin);
    PinNotes notes;
    std::vector<std::string> warnings;
    std::vector<InputSource> sources = readInputs(*session, options, notes, warnings);
    RunSettings settings = settingsFor(sources, options);
    // Progress is shown only when stderr is a terminal and the run is longer than 441000 frames.
    // That is ten seconds at 44100 Hz, but about 4.6 seconds at 96000 Hz, since the limit counts
    // frames.
    settings.showProgress = platform::standardErrorIsTerminal() && settings.frames > 10 * 44100;
    if (session->outputs().empty()) {
        throw HostError(session->label() + " has no output pin");
    }
    const std::vector<OutputPlan> plans = planOutputs(*session, options, notes);
    // The plug-in and every input file go to requireDistinctOutputs together with the outputs,
    // each tagged with the option name its messages use.
    std::vector<FileArgument> inputFiles{{"the plug-in", options.plugin}};
    for (const InputSource& source : sources) {
        if (source.file) {
            inputFiles.push_back({"--in", source.file->path()});
        }
    }
    std::vector<FileArgument> outputFiles;
    for (const OutputPlan& plan : plans) {
        outputFiles.push_back({"--out", plan.file});
    }
    requireDistinctOutputs(inputFiles, outputFiles);
    // When any input file is streamed, its frame count comes from its header and may not all
    // arrive (see fellShort below). In that case the outputs are opened with RunLength::kPromised
    // instead of kKnown.
    const bool streamed = std::any_of(sources.begin(), sources.end(), [](const InputSource& s) {
        return s.file != nullptr && s.file->streamed();
    });
    std::vector<std::unique_ptr<WavOutput>> files;
    std::vector<OutputRoute> routes;
    bool toStandardOutput = false;
    for (const OutputPlan& plan : plans) {
        files.push_back(openWavOutput(plan.file, settings.sampleRate, settings.frames, "--out",
                                      static_cast<int>(plan.pins.size()),
                                      streamed ? RunLength::kPromised : RunLength::kKnown));
        routes.push_back({plan.pins, files.back().get()});
        // An output named "-" is standard output, so the closing summary goes to stderr instead,
        // keeping that text out of the WAV stream.
        toStandardOutput = toStandardOutput || plan.file == "-";
    }
    notes.print();
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "qnhost: warning: %s\n", warning.c_str());
    }

    // commit is called on the outputs only after streamThrough returns, so an exception from the
    // run leaves every output uncommitted.
    const RunReport report = streamThrough(*session, sources, settings, routes);
    for (const std::unique_ptr<WavOutput>& file : files) {
        file->commit();
    }
    // The data is right, and all there is: the output holds exactly what arrived. A writer
    // that streams a WAV into a pipe cannot know the length it writes into the header, so this
    // is no failure; the user hears of it all the same.
    for (const InputSource& source : sources) {
        if (source.file != nullptr && source.file->fellShort()) {
            std::fprintf(stderr,
                         "qnhost: warning: %s: its header promised %lld samples, but its data "
                         "ended after %lld; the run used the %lld that arrived\n",
                         printableText(source.file->path()).c_str(),
                         static_cast<long long>(source.file->promisedFrames()),
                         static_cast<long long>(source.file->arrivedFrames()),
                         static_cast<long long>(source.file->arrivedFrames()));
        }
    }
    // The summary goes to the data output unless a WAV is already being written there.
    FILE* said = toStandardOutput ? stderr : platform::dataOutput();
    std::fprintf(said, "%s: %s\n", session->label().c_str(),
                 describeRun(report, settings.sampleRate).c_str());
    for (const OutputPlan& plan : plans) {
        // Standard output has no file name to report.
        if (plan.file != "-") {
            std::fprintf(said, "wrote %s (%s)\n", plan.file.c_str(), pinNames(plan.pins).c_str());
        }
    }
}

}  // namespace

// Options live in a shared_ptr captured by the callback, so they outlive this function. CLI11
// fills them while parsing, and the callback runs afterwards.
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
            "so a -1..1 file gives -10..10 volts; FILE:5:5 maps it onto 0..10). A value pin "
            "(int16Value, byteValue, floatValue, int32Value) takes PIN=VALUE, a number of its "
            "type. Inputs not named hold their default")
        ->default_str("");
    command
        ->add_option("--out", options->outputs,
                     "FILE: a WAV file with one channel per output pin, in pin order; PIN=FILE: "
                     "that output alone (repeatable). 32-bit float, - for standard output, RF64 "
                     "beyond 4 GB")
        ->required();
    // The transform rewrites the text before CLI11 converts it, so "0512" reads as 512, not as
    // octal.
    command->add_option("--block", options->blockSize, "Samples per process call")
        ->transform(wholeNumberRange(1, kMostBlockSize));
    CLI::Option* rate =
        command
            ->add_option("--rate", options->sampleRate,
                         "Sample rate when no input reads a file (with files: must match them)")
            ->transform(wholeNumberRange(1, kMostSampleRate));
    CLI::Option* seconds =
        command
            ->add_option("--seconds", options->seconds,
                         "Length when no input reads a file (files set their own)")
            ->transform(finiteRange(0.0, 1e12))
            ->default_str("");
    command->callback([options, rate, seconds, &exitCode] {
        options->rateGiven = rate->count() > 0;
        options->secondsGiven = seconds->count() > 0;
        // exitCode becomes 0 only when runProcess returns; an exception from it leaves exitCode
        // untouched.
        const ModuleGuard guard;
        runProcess(*options);
        exitCode = 0;
    });
}

}  // namespace qnhost
