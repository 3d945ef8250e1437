#!/usr/bin/env python3
"""Writes GasTables.cpp: the drift-gas parameter tables He_param[104][12] and isoB_param[104][9].

Row k belongs to the reduced drift voltage c = 0.1*(k+1) for k < 79 and 8.0 + 0.5*(k-79) from row 79 on.
Only the measured rows below are known; they are written back unchanged. Every other row is derived
from them with monotone piecewise-cubic (Fritsch-Carlson) curves through the measured rows, which pass
through each measured value and add no bump between them:

- HeCO2 p0, p1 and p2 come from three numbers of the radius curve r(T), curved over log c: the pole's
  place p2 / p10 (above 1), the inner end r(p10) and the hyperbolic term's share of the fall from
  50 mm to it (0 to 1). So the radius of every derived row falls from 50 mm to an inner end within
  the measured rows' range. The other HeCO2 columns are curved over c one by one.
- IsoB drift times (p3, p7, p8, p9, p10) follow a power law of c between the measured rows (the curve
  through log c and log T); the other columns are curved over c one by one. Where the fixed p0 formula
  is negative, the square root of the first region reaches zero at T = 1250 / |p0|: a row's drift times
  are then shortened by one common factor as far as needed for sqrt(2500 + 2 p0 p10) to stay at or
  above the smallest value a measured row gives it, so that the square root is defined up to p10.

The converters blend neighbouring rows linearly, so every row and the midpoint between every two rows
are checked: the HeCO2 radius is finite, 50 mm at T = 0 and falling to an inner end within the
measured rows' range at p10 in both readouts; the IsoB rows keep p8 > p9 > p10 and p10 < p7, the square
root is defined up to p10 and the radius is finite from T = 0 to p9. The script refuses to write
tables that break this.

To use measured tables instead, put their rows into MEASURED_HE and MEASURED_ISOB (reduced voltage ->
row text, values as text so that they are written back unchanged; rows left out are derived as above)
and run:  python3 make_gas_tables.py > GasTables.cpp
"""

import math
import sys

ROWS = 104

# Reduced drift voltage -> measured row, values kept as text.
MEASURED_HE = {
    0.1: "-0.427500410468579 481.166350990835 59.9371929005346 11.4398541552903 0.00326255929397509 "
         "45.5829451962161 -1.77494317518411 0.0 1.001 48.3 45.3288 42.1281241179877",
    0.9: "-3.66481267120571 68.9614579648007 7.82329444081815 11.7256316559833 0.000706737383293317 "
         "5.71199059680118 -16.0489539257519 -0.256630734982083 0.313051966683946 5.9 5.6176 5.23399690119018",
    1.0: "-4.13717452169651 58.7485338420342 7.04514540996681 11.8504750279669 0.00133496458564598 "
         "4.78338376085704 -17.5666296710109 -0.396939492740065 0.408554781183932 4.95 5.1108 4.75590268897693",
    8.0: "-25.4907641051129 5.77434154163732 1.82643895080452 11.235162585943 0.0286958896070874 "
         "1.33112870953137 -33.8028620381225 0.68941431174324 41.367993942945 1.325833 1.2804 1.20878123666392",
    20.0: "-30.2666299806014 6.24761592616578 1.19410846429671 11.3278169199085 0.141494533329783 "
          "0.867369573418857 -64.8072332507079 0.0527825185865212 73.9330847448334 0.897145 0.8708 "
          "0.829379962768338",
}

MEASURED_ISOB = {
    0.1: "9.62669277012339 6.47898237554707 0.447958285650418 1.63882329038673 4.82157995741089 "
         "6.19109771893446 6.34155782083361 6.20687055555556 5.92741843137255",
    0.9: "11.3590366072145 5.20897750179033 0.0950340410526264 1.58651465265998 20.8882247368464 "
         "5.38231879006913 5.5010966655683 5.38027263157895 5.16268784313725",
    1.0: "11.3866335522635 4.97516934223281 0.0834437471786242 1.58103521510994 7.3319697978066 "
         "5.14587754478147 5.25557436791968 5.14013157894737 4.93471568627451",
    8.0: "11.2570742489554 0.879839219170481 0.0206750112631038 -2.33553683967794 28.1357824472432 "
         "0.905140113586738 0.952249949916912 0.929835263157895 0.866191176470588",
    20.0: "10.4378580052167 0.727023660281516 0.0352783248582408 -0.834303824475013 34.8926279570659 "
          "0.722495567083433 0.746361746772185 0.731996315789474 0.692664705882353",
}


# HeCO2 radius in UK MIDAS data: 50 + this x (the VF48 formula's drop below 50).
UKMIDAS_HECO2_SCALE = 0.926819642
READOUT_SCALES = (("VF48", 1.0), ("UK MIDAS", UKMIDAS_HECO2_SCALE))
WALL = 50.0  # mm, the radius at zero drift time

# IsoB columns that hold drift times (microseconds): they follow a power law of the reduced voltage.
ISOB_TIME_COLUMNS = (1, 5, 6, 7, 8)  # p3, p7, p8, p9, p10
ISOB_END_OF_SQUARE_ROOT = 8  # p10

# Drift times sampled per row and per midpoint when the radius is checked.
SAMPLES = 400


def reduced_voltage(row):
    return 0.1 * (row + 1) if row < 79 else 8.0 + 0.5 * (row - 79)


def row_of(voltage):
    """The row whose reduced voltage is this measured one."""
    for row in range(ROWS):
        if abs(reduced_voltage(row) - voltage) < 1e-9:
            return row
    raise ValueError("reduced voltage %r is not on the table grid" % voltage)


def pchip_slopes(xs, ys):
    """Fritsch-Carlson slopes: zero at local extrema, so no overshoot and monotone pieces stay monotone."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    slopes = [0.0] * n
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] <= 0.0:
            slopes[i] = 0.0
        else:
            w1 = 2.0 * h[i] + h[i - 1]
            w2 = h[i] + 2.0 * h[i - 1]
            slopes[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])

    def end_slope(h0, h1, d0, d1):
        s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
        if s * d0 <= 0.0:
            return 0.0
        if d0 * d1 <= 0.0 and abs(s) > abs(3.0 * d0):
            return 3.0 * d0
        return s

    if n == 2:
        slopes[0] = slopes[1] = delta[0]
    else:
        slopes[0] = end_slope(h[0], h[1], delta[0], delta[1])
        slopes[-1] = end_slope(h[-1], h[-2], delta[-1], delta[-2])
    return slopes


def pchip(xs, ys, x):
    slopes = pchip_slopes(xs, ys)
    for i in range(len(xs) - 1):
        if xs[i] <= x <= xs[i + 1]:
            h = xs[i + 1] - xs[i]
            t = (x - xs[i]) / h
            h00 = (1 + 2 * t) * (1 - t) ** 2
            h10 = t * (1 - t) ** 2
            h01 = t * t * (3 - 2 * t)
            h11 = t * t * (t - 1)
            return h00 * ys[i] + h10 * h * slopes[i] + h01 * ys[i + 1] + h11 * h * slopes[i + 1]
    raise ValueError("reduced voltage %r outside the measured range" % x)


def smooth(voltages, values, c):
    """Monotone piecewise-cubic curve over the reduced voltage through the measured values."""
    return pchip(voltages, values, c)


def power_law(voltages, values, c):
    """The same curve over log c and the log of the value: a power law of c between measured rows."""
    return math.exp(pchip([math.log(v) for v in voltages], [math.log(y) for y in values], math.log(c)))


# IsoB p0 and p1 are fixed functions of the reduced voltage, not table columns.
def isob_p0(c):
    return 1825.0 * math.exp(-c / 3.23) + 1.65 * c * c - 1385.0


def isob_p1(c):
    return 1.853 * c - 33.1 / (math.exp(c / 4.049) + 1.0) + 9.7 / (c - 1.27)


# ---------------------------------------------------------------------------------------------
# HeCO2: r(T) = 50 + p0 T + p1/p2 + p1/(T - p2) for 0 <= T <= p10.

def he_radius(p, t, scale=1.0):
    return WALL + scale * (p[0] * t + p[1] / p[2] + p[1] / (t - p[2]))


def he_shape(p):
    """The radius curve of a row as three numbers that keep it physical when curved between rows:
    q = p2 / p10, the pole beyond the longest drift (above 1: no pole inside the drift);
    drop = 50 - r(p10), how far in the curve reaches;
    share = the part of the drop made by the hyperbolic term (0 to 1: the curve falls throughout)."""
    q = p[2] / p[10]
    drop = WALL - he_radius(p, p[10])
    hyperbolic = p[1] / p[2] / (q - 1.0)
    return q, drop, hyperbolic / drop


def he_from_shape(p10, q, drop, share):
    """p0, p1, p2 of the curve with this shape and this longest drift time."""
    p2 = q * p10
    p0 = -(1.0 - share) * drop / p10
    p1 = share * drop * (q - 1.0) * p2
    return p0, p1, p2


def derive_he_row(voltages, rows, c):
    columns = len(rows[0])
    derived = [smooth(voltages, [r[i] for r in rows], c) for i in range(columns)]
    # The shape changes fastest at low c, where the rows' steps are largest against c itself.
    shapes = [he_shape(r) for r in rows]
    logs = [math.log(v) for v in voltages]
    q, drop, share = (pchip(logs, [s[k] for s in shapes], math.log(c)) for k in range(3))
    derived[0], derived[1], derived[2] = he_from_shape(derived[10], q, drop, share)
    return derived


# ---------------------------------------------------------------------------------------------
# IsoB: r(T) = sqrt(2500 + 2 p0 T) - p1 T up to p10, then the exponential and linear regions.

def isob_square_root_floor(voltages, rows):
    """Smallest value sqrt(2500 + 2 p0 p10) that a measured row with p0 < 0 reaches at p10."""
    # A measured row whose square root is undefined at p10 counts as 0; the checks refuse it.
    floors = [math.sqrt(max(WALL * WALL + 2.0 * isob_p0(c) * r[ISOB_END_OF_SQUARE_ROOT], 0.0))
              for c, r in zip(voltages, rows) if isob_p0(c) < 0.0]
    return min(floors) if floors else 0.0


def derive_isob_row(voltages, rows, c, floor):
    columns = len(rows[0])
    derived = [smooth(voltages, [r[i] for r in rows], c) for i in range(columns)]
    for i in ISOB_TIME_COLUMNS:
        derived[i] = power_law(voltages, [r[i] for r in rows], c)
    # Where the fixed p0 is negative the square root reaches zero at T = 1250 / |p0|. A row's
    # drift times are shortened together, all by one factor, so that the square-root term at p10
    # goes no lower than the measured rows take it.
    p0 = isob_p0(c)
    if p0 < 0.0:
        latest = (WALL * WALL - floor * floor) / (-2.0 * p0)
        if derived[ISOB_END_OF_SQUARE_ROOT] > latest:
            factor = latest / derived[ISOB_END_OF_SQUARE_ROOT]
            for i in ISOB_TIME_COLUMNS:
                derived[i] *= factor
    return derived


def isob_radius(q, p0, p1, t):
    p2, p3, p4, p5, p7, p10 = q[0], q[1], q[2], q[3], q[5], q[8]
    if t <= p10:
        argument = WALL * WALL + 2.0 * p0 * t
        return math.sqrt(argument) - p1 * t if argument >= 0.0 else float("nan")
    if t < p7:
        return p2 + math.exp(-(t - p3) / p4)
    p11 = math.exp(-(p7 - p3) / p4)
    return p2 + p11 + (t - p7) * p5


# ---------------------------------------------------------------------------------------------

def build(measured, derive):
    voltages = sorted(measured)
    texts = {row_of(v): measured[v].split() for v in voltages}
    rows = [[float(t) for t in texts[row_of(v)]] for v in voltages]
    table = []
    for row in range(ROWS):
        if row in texts:
            table.append(list(texts[row]))
        else:
            table.append([repr(v) for v in derive(voltages, rows, reduced_voltage(row))])
    return table


def he_inner_end_ranges():
    """Per readout, the range of r(p10) that the measured rows give."""
    ends = [he_radius(p, p[10]) for p in
            ([float(t) for t in text.split()] for text in MEASURED_HE.values())]
    return [(name, WALL - scale * (WALL - min(ends)), WALL - scale * (WALL - max(ends)))
            for name, scale in READOUT_SCALES]


def settings(table):
    """Every row, and the midpoint between each row and the next (the converters blend the two),
    as (what, reduced voltage, parameters)."""
    values = [[float(v) for v in row] for row in table]
    for row in range(ROWS):
        yield "row %d (c = %g)" % (row, reduced_voltage(row)), reduced_voltage(row), values[row]
        if row + 1 < ROWS:
            c = 0.5 * (reduced_voltage(row) + reduced_voltage(row + 1))
            yield ("between rows %d and %d (c = %g)" % (row, row + 1, c), c,
                   [0.5 * (a + b) for a, b in zip(values[row], values[row + 1])])


def he_problems(table):
    ranges = he_inner_end_ranges()
    for what, _, p in settings(table):
        if not p[2] > p[10]:
            yield "He_param %s: the pole p2 = %r must lie above p10 = %r" % (what, p[2], p[10])
            continue
        for name, scale in READOUT_SCALES:
            radii = [he_radius(p, p[10] * i / SAMPLES, scale) for i in range(SAMPLES + 1)]
            if not all(math.isfinite(r) for r in radii):
                yield "He_param %s, %s: a radius is not finite" % (what, name)
            elif abs(radii[0] - WALL) > 1e-9:
                yield "He_param %s, %s: r(0) = %r, not 50" % (what, name, radii[0])
            elif any(b >= a for a, b in zip(radii, radii[1:])):
                yield "He_param %s, %s: the radius does not fall all the way to p10" % (what, name)
        for (name, low, high), scale in zip(ranges, (s for _, s in READOUT_SCALES)):
            end = he_radius(p, p[10], scale)
            if not low - 1e-9 <= end <= high + 1e-9:
                yield ("He_param %s, %s: r(p10) = %.4f mm lies outside %.4f ... %.4f mm, the measured rows' range"
                       % (what, name, end, low, high))


def isob_problems(table):
    for what, c, q in settings(table):
        p7, p8, p9, p10 = q[5], q[6], q[7], q[8]
        if not (p8 > p9 > p10 and p10 < p7):
            yield "isoB_param %s: needs p8 > p9 > p10 and p10 < p7" % what
            continue
        p0, p1 = isob_p0(c), isob_p1(c)
        if WALL * WALL + 2.0 * p0 * p10 < 0.0:
            yield "isoB_param %s: the square root is undefined before p10 = %r (p0 = %r)" % (what, p10, p0)
            continue
        times = [p9 * i / SAMPLES for i in range(SAMPLES + 1)] + [p10, p7]
        if not all(math.isfinite(isob_radius(q, p0, p1, t)) for t in times):
            yield "isoB_param %s: a radius between T = 0 and p9 is not finite" % what


def write(out, name, table):
    out.write("double %s[%d][%d] = {\n" % (name, ROWS, len(table[0])))
    for row, values in enumerate(table):
        out.write("    {%s},  // %d (%g)\n" % (", ".join(values), row, reduced_voltage(row)))
    out.write("};\n")


HEADER = """\
// Generated by make_gas_tables.py; edit that script, not this file.
//
// Rows 0, 8, 9, 79 and 103 (c = 0.1, 0.9, 1.0, 8.0 and 20.0) are measured and stored exactly. Every
// other row is derived from them by monotone piecewise-cubic curves through the measured rows:
// - HeCO2 p0, p1, p2 from the radius curve's pole place p2 / p10, inner end r(p10) and the hyperbolic
//   term's share of the fall, curved over log c: every row's radius falls from 50 mm at T = 0 to an
//   inner end at p10 within the measured rows' 5.7 to 9.9 mm (9.0 to 12.9 mm in UK MIDAS data);
// - IsoB drift times p3, p7, p8, p9, p10 as a power law of c, shortened by one common factor where
//   the fixed p0 formula would leave the square root undefined before p10 (it keeps
//   sqrt(2500 + 2 p0 p10) at or above 23.4 mm, the smallest value of a measured row, at c = 8);
// - every other column over c, column by column.
// Every row and the midpoint between rows are checked; the script refuses to write tables that
// break these rules. A measured table replaces the derived rows: put its rows into MEASURED_HE and
// MEASURED_ISOB of make_gas_tables.py and run it again.
//
// IsoB p0 and p1 are fixed formulas of c, not table columns. The p1 formula has a pole at c = 1.27
// and is negative below it, so IsoB radii near and below c = 1.3 lie far outside the chamber
// whatever the table holds (the measured row at c = 1.0 gives 285 mm at p10).
"""


def main():
    he = build(MEASURED_HE, derive_he_row)
    voltages = sorted(MEASURED_ISOB)
    rows = [[float(t) for t in MEASURED_ISOB[v].split()] for v in voltages]
    floor = isob_square_root_floor(voltages, rows)
    isob = build(MEASURED_ISOB, lambda vs, rs, c: derive_isob_row(vs, rs, c, floor))
    problems = list(he_problems(he)) + list(isob_problems(isob))
    if problems:
        sys.stderr.write("make_gas_tables.py: tables not written:\n  " + "\n  ".join(problems) + "\n")
        sys.exit(1)
    out = sys.stdout
    out.write(HEADER)
    out.write("\n#include \"GasTables.h\"\n\n// clang-format off\n")
    write(out, "He_param", he)
    out.write("\n")
    write(out, "isoB_param", isob)
    out.write("// clang-format on\n")


if __name__ == "__main__":
    main()
