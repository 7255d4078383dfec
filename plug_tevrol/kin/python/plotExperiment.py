"""plotExperiment.py: an experiment's simulation, its data and residuals as an EPS figure.

Arguments: eps sim data function xLabel yLabel mode logExponent bounds svd settings.
File arguments are paths or "none"; logExponent -99 means a linear time axis.
"""
import kinplot as kp

USAGE = "eps sim data function xLabel yLabel mode logExponent bounds svd settings"


def residual_file(data_path, settings):
    """The weighted residuals beside the data file, or the plain ones."""
    if not data_path.endswith(".data.txt"):
        return None
    base = data_path[: -len(".data.txt")]
    path = base + (".res.txt" if settings.flag("norm_residuals", True) else ".resu.txt")
    return path if kp.given(path) else None


def index_of(indices, i):
    return indices[i] if indices and i < len(indices) else i


def draw_lines(ax, path, settings, custom, indices_name, style="-", width_scale=1.0, grey=False,
               labels=None, fitted=False):
    """Curves, each named in the legend by labels (None: unnamed); fitted ones take the
    fit colours, so that a curve never reads as the points it runs through."""
    indices = settings.int_list(indices_name) if indices_name else None
    width = settings.number("linewidth", 1.5) * width_scale
    brightness = settings.number("line_brightness", 1.0)
    for i, (x, y, _, name) in enumerate(kp.Table(path).series()):
        xs, ys, _ = kp.finite_pairs(x, y)
        label = kp.legend_name(labels, i, name) if labels is not None else None
        if grey:
            color = "#999999"
        elif fitted:
            color = kp.fit_color_for(index_of(indices, i))
        else:
            color = kp.scaled(kp.color_for(index_of(indices, i), custom), brightness)
        ax.plot(xs, ys, style, color=color, linewidth=width, zorder=3, label=label)


def draw_points(ax, path, settings, custom, indices_name, with_sigma, legend=None):
    indices = settings.int_list(indices_name)
    size = settings.number("marker_size", 3.0)
    joined = int(settings.number("data_lines", 0.0) or 0)
    for i, (x, y, s, name) in enumerate(kp.Table(path).series()):
        xs, ys, ss = kp.finite_pairs(x, y, s)
        color = kp.color_for(index_of(indices, i), custom)
        if with_sigma and s is not None and any(ss):
            ax.errorbar(xs, ys, yerr=ss, fmt="none", ecolor=color, elinewidth=0.5, alpha=0.6, zorder=1)
        # Over the curves: a line of another colour would hide the points it runs through.
        ax.plot(xs, ys, "o" if joined != 1 else "-", markersize=size, color=color,
                markeredgewidth=0, linewidth=0.6, label=kp.legend_name(legend, i, name), zorder=4)
        if joined == 2:
            ax.plot(xs, ys, "-", color=color, linewidth=0.6, zorder=2)


def suffixed(names, suffix):
    return [n + suffix for n in names] if names else names


def table_names(path):
    return [s[3] for s in kp.Table(path).series()] if kp.given(path) else []


def main():
    (eps, sim, data, function, x_label, y_label, _mode, exponent, bounds, svd,
     settings_path) = kp.args(11, USAGE)
    settings = kp.Settings(settings_path)
    custom = settings.text_list("custom_colors")
    residuals = residual_file(data, settings) if kp.given(data) and settings.flag("plot_residuals") else None
    if residuals:
        fig, (ax, rax) = kp.new_figure(settings, rows=2, ratios=[3, 1])
    else:
        fig, (ax,) = kp.new_figure(settings)
        rax = None
    with_data = kp.given(data)
    data_legend = kp.legend_names(settings, "data_legend") or table_names(data)
    if with_data:
        draw_points(ax, data, settings, custom, "data_indices", settings.flag("plot_sigma"), data_legend)
    if kp.given(bounds):
        draw_lines(ax, bounds, settings, custom, None, width_scale=0.5, grey=True)
    if kp.given(sim):
        # Beside data the simulation is what was fitted to them: a line of its own colour.
        sim_legend = kp.legend_names(settings, "sim_legend") or table_names(sim)
        draw_lines(ax, sim, settings, custom, "sim_indices", fitted=with_data,
                   labels=suffixed(sim_legend, " simulation") if with_data else sim_legend)
    if kp.given(function):
        # Beside a simulation the fitted functions are the second curve; alone, the only one.
        fit_legend = kp.legend_names(settings, "fit_legend") or data_legend or table_names(function)
        draw_lines(ax, function, settings, custom, None, style="--" if kp.given(sim) else "-",
                   labels=suffixed(fit_legend, " fit"), fitted=True)
    if kp.given(svd):
        draw_lines(ax, svd, settings, custom, None, style=":")
    log_exponent = kp.number_arg(exponent, -99.0)
    kp.apply_limits(ax, settings, log_exponent)
    ax.set_ylabel(kp.label_or(settings, "y_label", y_label, "yy"))
    bottom = ax
    if rax is not None:
        draw_points(rax, residuals, settings, custom, "res_indices", False)
        rax.axhline(0.0, color="#555555", linewidth=0.6)
        rax.set_ylabel("Residuals")
        bottom = rax
    bottom.set_xlabel(kp.label_or(settings, "x_label", x_label, "xx"))
    handles, labels = ax.get_legend_handles_labels()
    # Even one curve is named: the legend is where the figure says which experiment it shows.
    if 0 < len(labels) <= 12:
        ax.legend(fontsize="small", frameon=False)
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
