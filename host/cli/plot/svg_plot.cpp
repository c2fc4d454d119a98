/*
 * Writes a curve as one SVG string. plotRange fixes the volts on each axis, and two lambdas map
 * volts to pixels inside fixed margins. The picture is built in layers: the grid, then the axes
 * with tick labels and axis names, then one polyline per output, a legend when there are several
 * outputs, and last the corner markers. Numbers are written with two decimals, and texts from the
 * module go through escapeXml.
 */
#include "plot/svg_plot.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "decimal_numbers.h"
#include "plot/plot_range.h"
#include "plot/tick_label.h"
#include "text/printable_text.h"
#include "text/text_escape.h"

namespace qnhost {

namespace {

constexpr double kWidth = 720;
constexpr double kHeight = 480;
constexpr double kLeft = 70;
constexpr double kRight = 30;
constexpr double kTop = 50;
constexpr double kBottom = 60;

// Text from a module, made printable first so that a plot shows escapes where a terminal would.
std::string escapeXml(const std::string& text) {
    // printableText runs before xmlText, so any characters its escapes produce are XML-escaped as
    // well.
    return xmlText(printableText(text));
}

std::string number(double value) {
    return fixedDecimal(value, 2);
}

std::string label(double volts) {
    return tickLabel(volts);
}

// Each output's colour; they repeat after the eighth output.
const char* seriesColour(size_t series) {
    static constexpr const char* kColours[] = {"#1f5fbf", "#2f9e44", "#ae3ec9", "#e8590c",
                                               "#1098ad", "#c92a2a", "#5c940d", "#495057"};
    return kColours[series % std::size(kColours)];
}

// A grid step that gives about ten lines over `span` volts.
double gridStep(double span) {
    // Takes the first step that gives at most 14 lines. A span of 11 V gives 1; a span of 30 V
    // gives 5, because steps of 1 and 2 would give 30 and 15 lines.
    for (const double step : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        if (span / step <= 14.0) {
            return step;
        }
    }
    // Spans beyond 1400 V fall through to a power of ten. For 5000 V, log10(500) is about 2.7,
    // which rounds up to 3, so the step is 1000.
    return std::pow(10.0, std::ceil(std::log10(span / 10.0)));
}

}  // namespace

std::string renderSvg(const Curve& curve) {
    // plotRange keeps xMax above xMin and makes the y span reach past both 0 and 10 V, so neither
    // lambda below divides by zero.
    const PlotRange range = plotRange(curve);
    // Inside the margins, the plot area is 620 by 370 pixels.
    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    const auto x = [&](double volts) {
        return kLeft + (volts - range.xMin) / (range.xMax - range.xMin) * plotWidth;
    };
    // Flipped, because SVG y grows downward: yMax maps to the top margin and yMin to the bottom of
    // the plot area.
    const auto y = [&](double volts) {
        return kTop + (range.yMax - volts) / (range.yMax - range.yMin) * plotHeight;
    };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
           number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + escapeXml(curve.title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(kWidth / 2) + "\" y=\"28\" text-anchor=\"middle\" " +
           "font-size=\"18\">" + escapeXml(curve.title) + "</text>\n";

    svg += "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    const double xStep = gridStep(range.xMax - range.xMin);
    // Starts at the first multiple of the step at or above xMin. The 1e-9 slack keeps the line at
    // xMax when summed steps overshoot it by a rounding error.
    for (double v = std::ceil(range.xMin / xStep) * xStep; v <= range.xMax + 1e-9; v += xStep) {
        svg += "<line x1=\"" + number(x(v)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
               number(x(v)) + "\" y2=\"" + number(kTop + plotHeight) + "\"/>\n";
    }
    const double yStep = gridStep(range.yMax - range.yMin);
    for (double v = std::ceil(range.yMin / yStep) * yStep; v <= range.yMax + 1e-9; v += yStep) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y(v)) + "\" x2=\"" +
               number(kLeft + plotWidth) + "\" y2=\"" + number(y(v)) + "\"/>\n";
    }
    svg += "</g>\n";

    svg += "<g class=\"axes\" stroke=\"black\" stroke-width=\"1.5\">\n";
    svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop + plotHeight) + "\" x2=\"" +
           number(kLeft + plotWidth) + "\" y2=\"" + number(kTop + plotHeight) + "\"/>\n";
    svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(kLeft) +
           "\" y2=\"" + number(kTop + plotHeight) + "\"/>\n";
    svg += "</g>\n<g class=\"ticks\" fill=\"black\">\n";
    // These loops use the same start and step as the grid loops, so each tick label sits under or
    // beside its grid line.
    for (double v = std::ceil(range.xMin / xStep) * xStep; v <= range.xMax + 1e-9; v += xStep) {
        svg += "<text x=\"" + number(x(v)) + "\" y=\"" + number(kTop + plotHeight + 18) +
               "\" text-anchor=\"middle\">" + label(v) + "</text>\n";
    }
    for (double v = std::ceil(range.yMin / yStep) * yStep; v <= range.yMax + 1e-9; v += yStep) {
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(y(v) + 4) +
               "\" text-anchor=\"end\">" + label(v) + "</text>\n";
    }
    svg += "<text x=\"" + number(kLeft + plotWidth / 2) + "\" y=\"" + number(kHeight - 15) +
           "\" text-anchor=\"middle\">" + escapeXml(curve.inputName) + " (V)</text>\n";
    // The vertical axis name is rotated about its own anchor point. It names the output only when
    // there is a single one; with several outputs the legend names them.
    svg += "<text x=\"18\" y=\"" + number(kTop + plotHeight / 2) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + number(kTop + plotHeight / 2) +
           ")\">" +
           escapeXml(curve.outputs.size() == 1 ? curve.outputs.front().outputName : "Outputs") +
           " (V)</text>\n";
    svg += "</g>\n";

    for (size_t s = 0; s < curve.outputs.size(); ++s) {
        const CurveSeries& series = curve.outputs[s];
        svg += "<polyline class=\"curve\" data-output=\"" + escapeXml(series.outputName) +
               "\" fill=\"none\" stroke=\"" + seriesColour(s) + "\" stroke-width=\"2\" points=\"";
        // The loop is bounded by both vectors, so a series of a different length than the swept
        // points never indexes past either. Non-finite values are left out of the points, so the
        // line joins their neighbours.
        for (size_t i = 0; i < series.volts.size() && i < curve.inputVolts.size(); ++i) {
            if (std::isfinite(series.volts[i])) {
                svg += number(x(curve.inputVolts[i])) + "," + number(y(series.volts[i])) + " ";
            }
        }
        svg += "\"/>\n";
    }
    if (curve.outputs.size() > 1) {
        // The legend: one line per output, top right inside the plot.
        svg += "<g class=\"legend\">\n";
        for (size_t s = 0; s < curve.outputs.size(); ++s) {
            const double lineY = kTop + 14 + 18 * static_cast<double>(s);
            const double lineX = kLeft + plotWidth - 150;
            svg += "<line x1=\"" + number(lineX) + "\" y1=\"" + number(lineY - 4) + "\" x2=\"" +
                   number(lineX + 24) + "\" y2=\"" + number(lineY - 4) + "\" stroke=\"" +
                   seriesColour(s) + "\" stroke-width=\"2\"/>\n";
            svg += "<text x=\"" + number(lineX + 30) + "\" y=\"" + number(lineY) + "\">" +
                   escapeXml(curve.outputs[s].outputName) + "</text>\n";
        }
        svg += "</g>\n";
    }

    svg += "<g class=\"corners\">\n";
    for (const CurveCorner& corner : curve.corners) {
        // Only the input axis is checked here, because plotRange already widens the output axis to
        // take in every corner's volts.
        if (corner.inputVolts < range.xMin || corner.inputVolts > range.xMax) {
            continue;  // outside the sweep
        }
        // The title child of the circle is what SVG viewers show as a tooltip, giving the pin and
        // its volts.
        svg += "<circle cx=\"" + number(x(corner.inputVolts)) + "\" cy=\"" +
               number(y(corner.volts)) + "\" r=\"5\" fill=\"#d9480f\"><title>pin " +
               escapeXml(corner.pinName) + ": " + label(corner.volts) + " V</title></circle>\n";
        svg += "<text x=\"" + number(x(corner.inputVolts) + 7) + "\" y=\"" +
               number(y(corner.volts) - 7) + "\" fill=\"#d9480f\">" + escapeXml(corner.pinName) +
               "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace qnhost
