// qnhost curve: the transfer curve of a plug-in, measured through its process entry, as SVG,
// CSV or a plot in the terminal.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "commands/commands.h"
#include "commands/number_checks.h"
#include "output/output_file.h"
#include "plot/curve_sweep.h"
#include "plot/shapes.h"
#include "plot/svg_plot.h"
#include "plot/text_plot.h"
#include "pins/pin_assignment.h"
#include "pins/volts.h"

namespace qnhost {

namespace {

struct CurveOptions {
    std::string plugin;
    std::string sweep;
    std::vector<std::string> held;
    std::string shape = "default";
    int points = 221;
    double fromVolts = -0.5;
    double toVolts = 10.5;
    std::string svg;
    std::string csv;
};

std::string renderCsv(const Curve& curve) {
    std::string csv = "control_volts,output_volts\n";
    char line[96];
    for (const CurvePoint& point : curve.points) {
        // Nine digits keep every float exactly.
        std::snprintf(line, sizeof line, "%.9g,%.9g\n", point.inputVolts, point.outputVolts);
        csv += line;
    }
    return csv;
}

// A pin that --corner may hold: an input, and not the one swept.
void requireHeldInput(const PinInfo& pin, const SweepPlan& plan, const std::string& argument,
                      bool shaper) {
    if (pin.direction != pinInput || pin.slot < 0) {
        throw HostError("--corner \"" + argument + "\": pin \"" + pin.name + "\" is not " +
                        (shaper ? "a corner input" : "an input"));
    }
    if (&pin == plan.swept) {
        throw HostError("--corner \"" + argument + "\": pin \"" + pin.name +
                        "\" is the one swept; choose another with --sweep");
    }
}

SweepPlan planSweep(const PluginSession& session, const CurveOptions& options, PinNotes& notes,
                    const std::optional<CornerLayout>& layout) {
    SweepPlan plan = defaultSweep(session);
    if (!options.sweep.empty()) {
        const PinInfo& swept = notes.find(session, options.sweep, "--sweep");
        if (swept.direction != pinInput || swept.slot < 0) {
            throw HostError("--sweep \"" + options.sweep + "\": pin \"" + swept.name +
                            "\" is not an input");
        }
        plan.heldVolts[plan.swept->index] = PluginSession::defaultVolts(*plan.swept);
        plan.heldVolts.erase(swept.index);
        plan.swept = &swept;
    }
    if (options.shape != "default") {
        if (!layout) {
            throw HostError("--shape " + options.shape + ": " + session.label() +
                            " has no curve corners (its pins are not those of a shaper)");
        }
        for (const auto& [index, volts] : shapeCorners(*layout, options.shape)) {
            if (index != plan.swept->index) {
                plan.heldVolts[index] = volts;
            }
        }
    }
    for (const std::string& argument : options.held) {
        const PinAssignment held = notes.findAssignment(session, argument, "--corner");
        requireHeldInput(*held.pin, plan, argument, layout.has_value());
        plan.heldVolts[held.pin->index] = requireVolts(held.value, "--corner " + held.pin->name);
    }
    if (!(options.fromVolts < options.toVolts)) {
        throw HostError("--from must lie below --to");
    }
    plan.settings.points = options.points;
    plan.settings.fromVolts = options.fromVolts;
    plan.settings.toVolts = options.toVolts;
    return plan;
}

void runCurve(const CurveOptions& options) {
    if (options.svg == "-" && options.csv == "-") {
        throw HostError("--svg and --csv cannot both go to standard output");
    }
    for (const std::string& file : {options.svg, options.csv}) {
        if (!file.empty()) {
            findOutputTarget(file);  // a folder, a missing folder, ...: refused before the sweep
        }
    }
    const std::unique_ptr<PluginSession> session = PluginSession::open(options.plugin);
    const std::optional<CornerLayout> layout = findCornerLayout(*session);
    PinNotes notes;
    const SweepPlan plan = planSweep(*session, options, notes, layout);
    notes.print();

    Curve curve = sweepCurve(*session, plan);
    if (layout) {
        markCorners(curve, *layout, plan);
    }
    // Reports go where no data goes.
    FILE* report = options.svg == "-" || options.csv == "-" ? stderr : stdout;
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
    if (options.svg.empty() && options.csv.empty()) {
        std::fputs(renderTextPlot(curve).c_str(), stdout);
    }
}

}  // namespace

void addCurveCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<CurveOptions>();
    CLI::App* command = app.add_subcommand(
        "curve",
        "Sweep one input through the process entry and plot the first output (SVG, CSV, or "
        "in the terminal). On a shaper the plot marks the corners");
    command->add_option("plugin", options->plugin, "Plug-in library file")->required();
    command->add_option("--sweep", options->sweep,
                        "PIN: the input to sweep (default: the first input)");
    command
        ->add_option("--corner,--hold", options->held,
                     "PIN=VOLTS: hold an input at these volts (default: the pin's default "
                     "text, as volts; 10 volts is 1.0 on the host scale)")
        ->default_str("");
    command
        ->add_option("--shape", options->shape,
                     "Corner preset of a shaper: default, identity, V, fold")
        ->check(CLI::IsMember(shapeNames()));
    command->add_option("--points", options->points, "Number of values swept")
        ->check(CLI::Range(2, 1000000));
    command->add_option("--from", options->fromVolts, "Volts the sweep starts at")
        ->check(finiteRange(-kMostVolts, kMostVolts));
    command->add_option("--to", options->toVolts, "Volts the sweep ends at")
        ->check(finiteRange(-kMostVolts, kMostVolts));
    command->add_option("--svg", options->svg,
                        "Write the plot as SVG to this file (- for standard output)");
    command->add_option("--csv", options->csv,
                        "Write the points as CSV to this file (- for standard output)");
    command->callback([options, &exitCode] {
        runCurve(*options);
        exitCode = 0;
    });
}

}  // namespace qnhost
