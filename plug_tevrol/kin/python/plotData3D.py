"""plotData3D.py: a spectra matrix (times down, wavelengths across) as an EPS figure.

Arguments: eps data reference xLabel yLabel depthLabel viewMode logExponent settings.
View mode 2 draws one spectrum per time against wavelength (the reference, when given,
dashed); view mode 1 one trace per wavelength against time; any other a colour map of
the values over time and wavelength. logExponent above -99 makes the time axis
logarithmic from 10 to that power. "time_max" (when above 0) drops later times.
"""
import math

import kinplot as kp

USAGE = "eps data reference xLabel yLabel depthLabel viewMode logExponent settings"


def matrix(path, time_max):
    """(times, wavelengths, rows of values) of the table's first block of columns."""
    table = kp.Table(path)
    if not table.columns:
        return [], [], []
    wavelengths = []
    for name in table.names[1:]:
        value = kp.number_or_none(name)
        if value is None:
            break
        wavelengths.append(value)
    if not wavelengths:
        wavelengths = list(range(1, len(table.columns)))
    times = table.columns[0]
    keep = [i for i, t in enumerate(times)
            if math.isfinite(t) and (time_max is None or time_max <= 0 or t <= time_max)]
    rows = [[table.columns[1 + k][i] for k in range(len(wavelengths))] for i in keep]
    return [times[i] for i in keep], wavelengths, rows


def shades(count):
    cmap = kp.plt.get_cmap("viridis")
    return [cmap(i / max(1, count - 1)) for i in range(count)]


def main():
    eps, data, reference, x_label, y_label, z_label, mode, exponent, settings_path = kp.args(9, USAGE)
    settings = kp.Settings(settings_path)
    time_max = settings.number("time_max")
    log_exponent = kp.number_arg(exponent, -99.0)
    view = int(kp.number_arg(mode, 0))
    times, wavelengths, rows = matrix(data, time_max) if kp.given(data) else ([], [], [])
    fig, (ax,) = kp.new_figure(settings)
    width = settings.number("linewidth", 1.0)
    if view == 2:
        for row, color in zip(rows, shades(len(rows))):
            ax.plot(wavelengths, row, "-", color=color, linewidth=width)
        if kp.given(reference):
            _, ref_wl, ref_rows = matrix(reference, time_max)
            for row, color in zip(ref_rows, shades(len(ref_rows))):
                ax.plot(ref_wl, row, "--", color=color, linewidth=width * 0.7)
        if len(times) > 1:
            # Which curve is which time: the colour scale of the spectra.
            norm = kp.matplotlib.colors.Normalize(vmin=min(times), vmax=max(times))
            bar = fig.colorbar(kp.matplotlib.cm.ScalarMappable(norm=norm, cmap="viridis"), ax=ax)
            bar.set_label(kp.label_or(settings, "z_label", z_label, "zz") or "Time")
        ax.set_xlabel(kp.label_or(settings, "x_label", x_label, "xx") or "Wavelength")
        ax.set_ylabel(kp.label_or(settings, "y_label", y_label, "yy") or "Value")
    elif view == 1:
        for k, color in enumerate(shades(len(wavelengths))):
            ax.plot(times, [r[k] for r in rows], "-", color=color, linewidth=width)
        if log_exponent > -99:
            ax.set_xscale("log")
            ax.set_xlim(left=10.0 ** log_exponent)
        ax.set_xlabel(kp.label_or(settings, "x_label", x_label, "xx") or "Time")
        ax.set_ylabel(kp.label_or(settings, "y_label", y_label, "yy") or "Value")
    elif rows:
        values = [[v if math.isfinite(v) else float("nan") for v in r] for r in rows]
        # Columns of the colour map run along time, rows along wavelength.
        grid = [[values[i][k] for i in range(len(times))] for k in range(len(wavelengths))]
        mesh = ax.pcolormesh(times, wavelengths, grid, shading="nearest", cmap="viridis")
        bar = fig.colorbar(mesh, ax=ax)
        bar.set_label(kp.label_or(settings, "z_label", z_label, "zz"))
        if log_exponent > -99 and min(times) > 0:
            ax.set_xscale("log")
        ax.set_xlabel(kp.label_or(settings, "x_label", x_label, "xx") or "Time")
        ax.set_ylabel(kp.label_or(settings, "y_label", y_label, "yy") or "Wavelength")
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
