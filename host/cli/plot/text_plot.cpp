/*
 * Draws a curve on a rows-by-columns character grid. plotRange sets the volts, the column and row
 * lambdas round volts to cells, and put writes a mark only inside the grid. Series marks go down
 * first and the corner 'o' marks after them. The grid is then framed by a title line, volt labels
 * on the left and an x axis whose labels are skipped when they would collide.
 */
#include "plot/text_plot.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "plot/plot_range.h"
#include "plot/tick_label.h"
#include "text/printable_text.h"

namespace qnhost {

namespace {

// The mark of each output's points; they repeat after the eighth output.
char seriesMark(size_t series) {
    static constexpr char kMarks[] = "*+x#%@~=";
    // sizeof counts the terminating NUL, so subtracting one leaves exactly the eight marks.
    return kMarks[series % (sizeof kMarks - 1)];
}

}  // namespace

std::string renderTextPlot(const Curve& curve, int columns, int rows) {
    const PlotRange range = plotRange(curve);
    std::vector<std::string> grid(static_cast<size_t>(rows), std::string(columns, ' '));
    const auto column = [&](double volts) {
        // Rounds to the nearest cell. With the default -0.5 to 10.5 V sweep and 64 columns, 5 V
        // gives 5.5 / 11 * 63 = 31.5, which lround takes to column 32.
        const double at = (volts - range.xMin) / (range.xMax - range.xMin) * (columns - 1);
        return static_cast<int>(std::lround(at));
    };
    const auto row = [&](double volts) {
        const double at = (range.yMax - volts) / (range.yMax - range.yMin) * (rows - 1);
        return static_cast<int>(std::lround(at));
    };
    const auto put = [&](int c, int r, char mark) {
        // Points and corners that round to a cell outside the grid are dropped, not clamped to its
        // edge.
        if (c >= 0 && c < columns && r >= 0 && r < rows) {
            grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = mark;
        }
    };
    // Later outputs first, so that the first one's marks stay on top where they meet.
    for (size_t s = curve.outputs.size(); s-- > 0;) {
        const std::vector<double>& volts = curve.outputs[s].volts;
        for (size_t i = 0; i < volts.size() && i < curve.inputVolts.size(); ++i) {
            if (std::isfinite(volts[i])) {
                put(column(curve.inputVolts[i]), row(volts[i]), seriesMark(s));
            }
        }
    }
    for (const CurveCorner& corner : curve.corners) {
        // Corners are drawn after every series, so an 'o' replaces any curve mark in its cell.
        put(column(corner.inputVolts), row(corner.volts), 'o');
    }

    std::string outputs;
    for (size_t s = 0; s < curve.outputs.size(); ++s) {
        outputs += (s == 0 ? "" : ", ") + printableText(curve.outputs[s].outputName);
        if (curve.outputs.size() > 1) {
            outputs += std::string(" = ") + seriesMark(s);
        }
    }
    std::string text = printableText(curve.title) + "  (" + outputs + " against " +
                       printableText(curve.inputName) + ", in volts" +
                       (curve.corners.empty() ? ")\n" : "; o = corner)\n");
    for (int r = 0; r < rows; ++r) {
        double volts = range.yMax - (range.yMax - range.yMin) * r / (rows - 1);
        // The rows that 0 and 10 volts round to are labelled with those values.
        volts = r == row(0.0) ? 0.0 : r == row(10.0) ? 10.0 : volts;
        const bool labelled = r == 0 || r == rows - 1 || r == row(0.0) || r == row(10.0);
        // Labelled rows print their volts in six characters and the other rows print six spaces,
        // so the ' |' frame stays in one column.
        text += (labelled ? tickLabel(volts, 1, 6) : std::string(6, ' ')) + " |" +
                grid[static_cast<size_t>(r)] + "\n";
    }
    text += "       +" + std::string(columns, '-') + "\n";
    // Both ends of the swept range, then 0, 5 and 10 volts where they fit between them.
    std::string axis(static_cast<size_t>(columns) + 8, ' ');
    std::vector<std::pair<size_t, size_t>> taken;  // [start, end) of each label placed
    const auto label = [&](double volts, bool rightAligned) {
        const std::string text = tickLabel(volts);
        // end is one past the character above the point: a right-aligned label ends there, and a
        // left-aligned label starts there.
        const size_t end = static_cast<size_t>(8 + column(volts)) + 1;
        const size_t start = rightAligned ? end - std::min(end, text.size()) : end - 1;
        const size_t stop = start + text.size();
        for (const auto& [from, to] : taken) {
            if (start <= to && from <= stop) {  // touching labels run together
                return;
            }
        }
        if (stop <= axis.size()) {
            axis.replace(start, text.size(), text);
            taken.emplace_back(start, stop);
        }
    };
    // The ends are placed first, so they win any clash. For the default sweep on 64 columns, -0.5
    // fills [8, 12) and 10.5 fills [68, 72). The label for 0 would start at 11 and the label for
    // 10 would end at 69, so both are dropped, and 5 is placed left-aligned at 40.
    label(range.xMin, false);
    label(range.xMax, true);
    for (const double volts : {0.0, 5.0, 10.0}) {
        if (volts > range.xMin && volts < range.xMax) {
            label(volts, volts > (range.xMin + range.xMax) / 2);
        }
    }
    text += axis + "\n";
    return text;
}

}  // namespace qnhost
