"""The three-breakpoint transfer curve restated with numpy, independent of the module: corners
at control 0, 0.25, 0.5, 0.75 and 1; flat below -0.00001 and from 1.00001 on; the position in a
segment rounded to single precision, the interpolation in double precision, rounded once."""

import numpy as np

LOW = np.float32(-0.00001)
HIGH = np.float32(1.00001)


def three_breakpoints(x, y0, y25, y5, y75, y10):
    x = np.asarray(x, dtype=np.float32)
    corners = [np.broadcast_to(np.asarray(c, dtype=np.float32), x.shape) for c in
               (y0, y25, y5, y75, y10)]
    segment = np.select([x < np.float32(0.25), x < np.float32(0.5), x < np.float32(0.75)],
                        [0, 1, 2], 3)
    start = segment.astype(np.float64) * 0.25
    t = ((x.astype(np.float64) - start) / 0.25).astype(np.float32).astype(np.float64)
    stacked = np.stack(corners)
    lower = np.take_along_axis(stacked, segment[None, :], 0)[0].astype(np.float64)
    upper = np.take_along_axis(stacked, segment[None, :] + 1, 0)[0].astype(np.float64)
    out = (lower + (upper - lower) * t).astype(np.float32)
    out = np.where(x < LOW, corners[0], out)
    return np.where(x >= HIGH, corners[4], out).astype(np.float32)
