#!/usr/bin/env python3
"""Writes GasTables.cpp: the drift-gas parameter tables He_param[104][12] and isoB_param[104][9].

Row k belongs to the reduced drift voltage 0.1*(k+1) for k < 79 and 8.0 + 0.5*(k-79) from row 79 on.
Only the measured rows below are known; every other row is a monotone piecewise-cubic (Fritsch-Carlson)
interpolation over the reduced drift voltage, column by column, through the measured rows. It is smooth,
passes through every measured row exactly and stays monotone wherever the measured rows are.

To use measured tables instead, replace MEASURED (reduced voltage -> row text, values as text so that
they are written back unchanged) and run:  python3 make_gas_tables.py > GasTables.cpp
The script refuses to write tables that break the invariants the radius formulas rely on.
"""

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


def build(measured):
    voltages = sorted(measured)
    texts = {row_of(v): measured[v].split() for v in voltages}
    columns = len(next(iter(texts.values())))
    values = {row: [float(t) for t in words] for row, words in texts.items()}
    table = []
    for row in range(ROWS):
        if row in texts:
            table.append(list(texts[row]))
            continue
        x = reduced_voltage(row)
        table.append([repr(pchip(voltages, [values[row_of(v)][c] for v in voltages], x))
                      for c in range(columns)])
    return table


def check(he, isob):
    for row in range(ROWS):
        p = [float(v) for v in he[row]]
        if not p[2] > p[10]:
            raise SystemExit("He_param row %d: the pole p2 must lie above p10" % row)
        q = [float(v) for v in isob[row]]  # columns 0..8 are p2..p10
        p7, p8, p9, p10 = q[5], q[6], q[7], q[8]
        if not (p8 > p9 > p10 and p10 < p7):
            raise SystemExit("isoB_param row %d: needs p8 > p9 > p10 and p10 < p7" % row)


def write(out, name, table):
    out.write("double %s[%d][%d] = {\n" % (name, ROWS, len(table[0])))
    for row, values in enumerate(table):
        out.write("    {%s},  // %d (%g)\n" % (", ".join(values), row, reduced_voltage(row)))
    out.write("};\n")


def main():
    he = build(MEASURED_HE)
    isob = build(MEASURED_ISOB)
    check(he, isob)
    out = sys.stdout
    out.write("// Generated by make_gas_tables.py; edit that script, not this file.\n")
    out.write("// Rows 0, 8, 9, 79 and 103 are measured; every other row is a monotone piecewise-cubic\n")
    out.write("// (Fritsch-Carlson) interpolation over the reduced drift voltage, column by column, through them.\n")
    out.write("\n#include \"GasTables.h\"\n\n// clang-format off\n")
    write(out, "He_param", he)
    out.write("\n")
    write(out, "isoB_param", isob)
    out.write("// clang-format on\n")


if __name__ == "__main__":
    main()
