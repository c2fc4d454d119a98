// qnhost curve: the transfer curves of a plug-in, one per output, measured through its process
// entry, as SVG, CSV or a plot in the terminal.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands/commands.h"
#include "commands/number_checks.h"
#include "commands/pin_assignment.h"
#include "decimal_numbers.h"
#include "output/distinct_outputs.h"
#include "output/output_file.h"
#include "platform/process.h"
#include "plot/curve_sweep.h"
#include "plot/shapes.h"
#include "plot/svg_plot.h"
#include "plot/text_plot.h"
#include "session/module_guard.h"
#include "session/volts.h"
#include "text/printable_text.h"

namespace qnhost {

namespace {

// CLI11 writes each parsed option into these fields. The defaults sweep 221 values from half a
// volt below 0 to half a volt above 10, so the ends of a 0..10 volt range are inside the plot.
struct CurveOptions {
    std::string plugin;
    std::string sweep;
    std::vector<std::string> held;
    // "default" means no corner preset: planSweep only calls shapeCorners for any other name.
    std::string shape = "default";
    int points = 221;
    double fromVolts = -0.5;
    double toVolts = 10.5;
    std::string svg;
    std::string csv;
};

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text) {
    // Plain text is returned unchanged. Otherwise the whole field is quoted and each quote
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// One output: control_volts,output_volts. Several: control_volts and a column named after each
// output, in pin order.
std::string renderCsv(const Curve& curve) {
    std::string csv = "control_volts";
    // One output needs no name to tell its column apart, so it gets a fixed header. With several
    // outputs, each column is headed by its output's name, made printable and CSV-quoted, because
    // the names come from the plug-in.
    if (curve.outputs.size() == 1) {
        csv += ",output_volts";
    } else {
        for (const CurveSeries& series : curve.outputs) {
            csv += "," + csvField(printableText(series.outputName));
        }
    }
    csv += "\n";
    // Row i pairs inputVolts[i] with volts[i] of every series, so each series must hold at least
    // as many values as inputVolts.
    for (size_t i = 0; i < curve.inputVolts.size(); ++i) {
        // Nine digits keep every float exactly.
        csv += significantDecimal(curve.inputVolts[i], 9);
        for (const CurveSeries& series : curve.outputs) {
            csv += ',';
            csv += significantDecimal(series.volts[i], 9);
        }
        csv += "\n";
    }
    return csv;
}

// A pin that --corner (--hold, --in) may hold: an input, and not the one swept.
void requireHeldInput(const PinInfo& pin, const SweepPlan& plan, const std::string& argument,
                      const std::string& option, bool shaper) {
    // A pin with a negative slot is refused like a pin that is not an input. The wording depends
    // on whether the module is a shaper.
    if (pin.direction != pinInput || pin.slot < 0) {
        throw HostError(option + " \"" + argument + "\": pin \"" + pin.name + "\" is not " +
                        (shaper ? "a corner input" : "an input"));
    }
    // The comparison is by address, so it matches only when both refer to the same PinInfo in the
    // session.
    if (&pin == plan.swept) {
        throw HostError(option + " \"" + argument + "\": pin \"" + pin.name +
                        "\" is the one swept; choose another with --sweep");
    }
}

// Steps run in a fixed order: --sweep, then --shape, then each --corner. A later step overwrites
// an earlier hold on the same pin, so --corner beats a shape preset. The swept pin must be settled
// first, so that the shape skips it and requireHeldInput checks against it.
SweepPlan planSweep(const PluginSession& session, const CurveOptions& options, PinNotes& notes,
                    const std::optional<CornerLayout>& layout) {
    SweepPlan plan = defaultSweep(session);
    if (!options.sweep.empty()) {
        const PinInfo& swept = notes.find(session, options.sweep, "--sweep");
        if (swept.direction != pinInput || swept.slot < 0) {
            throw HostError("--sweep \"" + options.sweep + "\": pin \"" + swept.name +
                            "\" is not an input");
        }
        if (swept.datatype != sampleStream) {
            throw HostError("--sweep \"" + options.sweep + "\": pin \"" + swept.name + "\" is a " +
                            datatypeName(swept.datatype) +
                            " pin; only a sampleStream input can be swept");
        }
        // The previously swept pin becomes a held pin at its default volts, and the newly swept
        // pin stops being held. Assigning before erasing means that choosing the default pin again
        // leaves it unheld.
        plan.heldVolts[plan.swept->index] = PluginSession::defaultVolts(*plan.swept);
        plan.heldVolts.erase(swept.index);
        plan.swept = &swept;
    }
    if (options.shape != "default") {
        if (!layout) {
            throw HostError("--shape " + options.shape + ": " + session.label() +
                            " has no curve corners (its pins are not those of a shaper)");
        }
        // The swept pin's corner is skipped so that it stays free to sweep.
        for (const auto& [index, volts] : shapeCorners(*layout, options.shape)) {
            if (index != plan.swept->index) {
                plan.heldVolts[index] = volts;
            }
        }
    }
    // --corner, --hold and --in are one option: messages call it by its shaper name on a
    // shaper and --in on any other module.
    const std::string option = layout ? "--corner" : "--in";
    for (const std::string& argument : options.held) {
        const PinAssignment held = notes.findAssignment(session, argument, option);
        requireHeldInput(*held.pin, plan, argument, option, layout.has_value());
        const std::string what = option + " " + held.pin->name;
        // A value pin is held at a typed value checked by requireValue. The continue keeps it out
        // of heldVolts, which holds only sampleStream pins.
        if (held.pin->datatype != sampleStream) {
            plan.heldValues[held.pin->index] =
                PluginSession::requireValue(*held.pin, held.value, what);
            continue;
        }
        plan.heldVolts[held.pin->index] = requireVolts(held.value, what);
    }
    // Written as a negated less-than so that equal ends are refused, and a NaN would be too.
    if (!(options.fromVolts < options.toVolts)) {
        throw HostError("--from must lie below --to");
    }
    plan.settings.points = options.points;
    plan.settings.fromVolts = options.fromVolts;
    plan.settings.toVolts = options.toVolts;
    return plan;
}

void runCurve(const CurveOptions& options) {
    // A folder, a missing folder, two names of one file, ...: refused before the sweep.
    requireDistinctOutputs({{"the plug-in", options.plugin}},
                           {{"--svg", options.svg}, {"--csv", options.csv}});
    const std::unique_ptr<PluginSession> session = PluginSession::open(options.plugin);
    const std::optional<CornerLayout> layout = findCornerLayout(*session);
    PinNotes notes;
    const SweepPlan plan = planSweep(*session, options, notes, layout);
    // Notes gathered by find and findAssignment are printed only once the whole plan has been
    // accepted; a HostError thrown during planning prevents them.
    notes.print();

    Curve curve = sweepCurve(*session, plan);
    if (layout) {
        // Corners are only marked on a shaper, the only case where findCornerLayout gave a layout.
        markCorners(curve, *layout, plan);
    }
    // Reports go where no data goes.
    FILE* report = options.svg == "-" || options.csv == "-" ? stderr : platform::dataOutput();
    const auto write = [report](const std::string& file, const std::string& text) {
        writeTextOutput(file, text);
        if (file != "-") {
            std::fprintf(report, "wrote %s\n", file.c_str());
        }
    };
    if (!options.svg.empty()) {
        write(options.svg, renderSvg(curve));
    }
    if (!options.csv.empty()) {
        write(options.csv, renderCsv(curve));
    }
    // The terminal plot is the fallback only when neither --svg nor --csv was given.
    if (options.svg.empty() && options.csv.empty()) {
        std::fputs(renderTextPlot(curve).c_str(), platform::dataOutput());
    }
}

}  // namespace

void addCurveCommand(CLI::App& app, int& exitCode) {
    // The shared_ptr is captured by the callback, keeping the option storage alive for as long as
    // CLI11 holds that callback.
    auto options = std::make_shared<CurveOptions>();
    CLI::App* command = app.add_subcommand(
        "curve",
        "Sweep one input through the process entry and plot every output (SVG, CSV, or "
        "in the terminal). On a shaper the plot marks the corners");
    command->add_option("plugin", options->plugin, "Plug-in library file")->required();
    command->add_option("--sweep", options->sweep,
                        "PIN: the input to sweep (default: the first input)");
    command
        ->add_option("--corner,--hold,--in", options->held,
                     "PIN=VOLTS: hold an input at these volts (default: the pin's default "
                     "text, as volts; 10 volts is 1.0 on the host scale); PIN=VALUE for a value "
                     "pin (int16Value, byteValue, floatValue, int32Value): a number of its type "
                     "(default: its default text)")
        ->default_str("");
    command
        ->add_option("--shape", options->shape,
                     "Corner preset of a shaper: default, identity, V, fold")
        ->check(CLI::IsMember(shapeNames()));
    command->add_option("--points", options->points, "Number of values swept")
        ->transform(wholeNumberRange(2, 1000000));
    command->add_option("--from", options->fromVolts, "Volts the sweep starts at")
        ->transform(finiteRange(-kMostVolts, kMostVolts));
    command->add_option("--to", options->toVolts, "Volts the sweep ends at")
        ->transform(finiteRange(-kMostVolts, kMostVolts));
    command->add_option("--svg", options->svg,
                        "Write the plot as SVG to this file (- for standard output)");
    command->add_option("--csv", options->csv,
                        "Write the points as CSV to this file (- for standard output)");
    command->callback([options, &exitCode] {
        // The guard lives for the whole run. exitCode is set only when runCurve returns, so a
        // thrown HostError leaves it untouched.
        const ModuleGuard guard;
        runCurve(*options);
        exitCode = 0;
    });
}

}  // namespace qnhost
