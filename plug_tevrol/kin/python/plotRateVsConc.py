"""plotRateVsConc.py: a fitted parameter of an analytic series fit against the series value.

Arguments: eps report seriesName yLabel letter flag. The report's "Series Summary:"
table has the series value first, then "value<TAB>error" per fitted parameter; the
parameters whose names start with letter (for example "b" for rates, "a" for
amplitudes) are drawn with their errors. flag "1" draws a logarithmic y axis when the
values span more than two decades.
"""
import math

import kinplot as kp

USAGE = "eps report seriesName yLabel letter flag"


def summary(path):
    """(parameter names, rows of numbers-or-None) of the report's series summary."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = [l.rstrip("\r\n") for l in f]
    try:
        start = lines.index("Series Summary:")
    except ValueError:
        return [], []
    i = start + 1
    while i < len(lines) and not lines[i].strip():
        i += 1
    if i >= len(lines):
        return [], []
    header = [c for c in lines[i].split("\t") if c.strip()]
    names = [c for c in header[1:] if c != "sigma"]
    rows = []
    for line in lines[i + 1:]:
        cells = [c for c in line.split("\t") if c.strip()]
        if not cells:
            break
        rows.append([kp.number_or_none(c) for c in cells])
    return names, rows


def main():
    eps, report, series_name, y_label, letter, flag = kp.args(6, USAGE)
    settings = kp.Settings(None)
    fig, (ax,) = kp.new_figure(settings)
    names, rows = summary(report) if kp.given(report) else ([], [])
    drawn = []
    for k, name in enumerate(names):
        if not name.startswith(letter):
            continue
        xs, ys, es = [], [], []
        for r in rows:
            x = r[0] if r else None
            y = r[1 + 2 * k] if len(r) > 1 + 2 * k else None
            e = r[2 + 2 * k] if len(r) > 2 + 2 * k else None
            if x is None or y is None:
                continue
            xs.append(x)
            ys.append(y)
            es.append(e if e is not None else 0.0)
        color = kp.color_for(len(drawn))
        ax.errorbar(xs, ys, yerr=es, fmt="o-", color=color, markersize=4, linewidth=1.0, capsize=2,
                    label=name)
        drawn.extend(ys)
    positive = [y for y in drawn if y > 0]
    if flag == "1" and positive and len(positive) == len(drawn) and max(positive) / min(positive) > 100:
        ax.set_yscale("log")
    ax.set_xlabel(series_name)
    ax.set_ylabel(y_label)
    if drawn:
        ax.legend(fontsize="small", frameon=False)
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
