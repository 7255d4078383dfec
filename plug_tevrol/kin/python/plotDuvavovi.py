"""plotDuvavovi.py: figures of the DuvAvovi text report.

Arguments: eps report kind style. Kinds: "1d" (minChi2/Chi2 against each parameter),
"contourf1024" (the 2-D grids as filled contours, coloured with the 1024-colour palette
written beside the report as "<report>.palette.txt" when it is there), "normrates" (the
normalised fitted parameters against each forward rate). The style is "default".
"""
import math
import os

import kinplot as kp

USAGE = "eps report kind style"


def numbers(cells):
    out = []
    for c in cells:
        v = kp.number_or_none(c)
        out.append(v if v is not None else float("nan"))
    return out


def read_report(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [l.rstrip("\r\n") for l in f]


def header_value(lines, key, default):
    for l in lines:
        if l.startswith(key + " "):
            v = kp.number_or_none(l.split()[1])
            return v if v is not None else default
    return default


def section(lines, title, next_titles):
    """The lines after title up to the next section title."""
    try:
        start = lines.index(title) + 1
    except ValueError:
        return []
    end = len(lines)
    for i in range(start, len(lines)):
        if lines[i] in next_titles:
            end = i
            break
    return lines[start:end]


def tables_1d(lines):
    out = []
    name, rows = None, []
    for l in section(lines, "1D TABLES", ("2D TABLES",)):
        cells = l.split()
        if len(cells) == 2 and cells[1] == "minChi2/Chi2":
            name, rows = cells[0], []
            out.append((name, rows))
        elif name and len(cells) == 2 and kp.is_numeric_line(cells):
            rows.append(numbers(cells))
    return out


def grids_2d(lines):
    grids = []
    body = section(lines, "2D TABLES", ("NORMALIZED FWDRATE TABLES",))
    i = 0
    while i < len(body):
        if " vs " in body[i] and i + 3 < len(body) and body[i + 1].startswith("="):
            title = body[i].split("    ")[0].strip()
            xs = numbers(body[i + 2].split()[1:])
            ys, grid = [], []
            j = i + 3
            while j < len(body) and body[j].split():
                cells = body[j].split()
                ys.append(numbers(cells[:1])[0])
                grid.append(numbers(cells[1:]))
                j += 1
            grids.append((title, xs, ys, grid))
            i = j
        else:
            i += 1
    return grids


def normalized(lines):
    tables = []
    body = section(lines, "NORMALIZED FWDRATE TABLES", ())
    i = 0
    while i < len(body):
        if body[i].startswith("Normalized fitted params vs ") and i + 2 < len(body):
            names = body[i + 2].split()
            rows = []
            j = i + 3
            while j < len(body) and body[j].split() and kp.is_numeric_line(body[j].split()):
                rows.append(numbers(body[j].split()))
                j += 1
            tables.append((names, rows))
            i = j
        else:
            i += 1
    return tables


def palette(report):
    path = os.path.splitext(report)[0] + ".palette.txt"
    if not os.path.exists(path):
        return "viridis"
    colors = []
    with open(path) as f:
        for line in f:
            cells = line.strip().split(",")
            if len(cells) >= 3 and kp.is_numeric_line(cells):
                c = [float(x) for x in cells[:3]]
                scale = 255.0 if max(c) > 1.0 else 1.0
                colors.append(tuple(min(1.0, max(0.0, x / scale)) for x in c))
    if len(colors) < 2:
        return "viridis"
    return kp.matplotlib.colors.ListedColormap(colors)


def grid_of(count):
    cols = min(3, max(1, count))
    rows = max(1, math.ceil(count / cols))
    fig, axes = kp.plt.subplots(rows, cols, figsize=(4.0 * cols, 3.2 * rows), squeeze=False)
    flat = [a for r in axes for a in r]
    for a in flat[count:]:
        a.set_visible(False)
    return fig, flat[:count]


def log_if_positive(ax, values, axis="x"):
    finite = [v for v in values if math.isfinite(v)]
    if finite and min(finite) > 0 and max(finite) / min(finite) > 100:
        (ax.set_xscale if axis == "x" else ax.set_yscale)("log")


def main():
    eps, report, kind, _style = kp.args(4, USAGE)
    lines = read_report(report)
    settings = kp.Settings(None)
    kp.new_figure(settings)
    kp.plt.close("all")
    bound = header_value(lines, "CHI2BOUND", None)
    if kind == "1d":
        tables = tables_1d(lines) or [("(none)", [])]
        fig, axes = grid_of(len(tables))
        for ax, (name, rows) in zip(axes, tables):
            xs = [r[0] for r in rows]
            ax.plot(xs, [r[1] for r in rows], "o-", markersize=3, color=kp.PLOT_COLORS[2], linewidth=0.8)
            if bound is not None:
                ax.axhline(bound, color=kp.PLOT_COLORS[0], linewidth=0.8, linestyle="--")
            log_if_positive(ax, xs)
            ax.set_xlabel(name)
            ax.set_ylabel("minChi2/Chi2")
    elif kind.startswith("contourf"):
        grids = grids_2d(lines) or [("(none)", [], [], [])]
        fig, axes = grid_of(len(grids))
        cmap = palette(report)
        for ax, (title, xs, ys, grid) in zip(axes, grids):
            if xs and ys and grid:
                filled = ax.contourf(xs, ys, grid, levels=32, cmap=cmap)
                fig.colorbar(filled, ax=ax)
                if bound is not None:
                    ax.contour(xs, ys, grid, levels=[bound], colors="k", linewidths=0.8)
                log_if_positive(ax, xs, "x")
                log_if_positive(ax, ys, "y")
            b, _, a = title.partition(" vs ")
            ax.set_xlabel(a)
            ax.set_ylabel(b)
    else:
        tables = normalized(lines) or [(["(none)"], [])]
        fig, axes = grid_of(len(tables))
        for ax, (names, rows) in zip(axes, tables):
            xs = [r[0] for r in rows]
            for k in range(1, len(names)):
                ax.plot(xs, [r[k] if k < len(r) else float("nan") for r in rows], "o-", markersize=2.5,
                        linewidth=0.8, color=kp.color_for(k - 1), label=names[k])
            log_if_positive(ax, xs)
            ax.set_xlabel(names[0])
            ax.set_ylabel("Normalized value")
            if len(names) > 1:
                ax.legend(fontsize="small", frameon=False)
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
