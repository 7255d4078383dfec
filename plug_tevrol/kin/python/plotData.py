"""plotData.py: repository data (or fitted data) with an optional reference as EPS.

Arguments: eps data reference xLabel yLabel style logExponent lineStyle settings.
lineStyle "-" joins the points, "." draws them alone; the reference (fitted functions)
is drawn as lines in colours of their own, each named in the legend after its data.
"""
import kinplot as kp

USAGE = "eps data reference xLabel yLabel style logExponent lineStyle settings"


def color_offset(settings):
    """Colours of an SVD collection start past the ones its model observables take."""
    v = settings.int_list("color_offset")
    return v[0] if v else 0


def main():
    eps, data, reference, x_label, y_label, _style, exponent, line_style, settings_path = kp.args(9, USAGE)
    settings = kp.Settings(settings_path)
    fig, (ax,) = kp.new_figure(settings)
    offset = color_offset(settings)
    size = settings.number("marker_size", 3.0)
    joined = int(settings.number("data_lines", 1.0 if line_style == "-" else 0.0) or 0)
    with_sigma = settings.flag("plot_sigma")
    count = 0
    x_name = ""
    names = []
    legend = kp.legend_names(settings, "data_legend")
    if kp.given(data):
        table = kp.Table(data)
        x_name = table.names[0] if table.names else ""
        for i, (x, y, s, name) in enumerate(table.series()):
            name = kp.legend_name(legend, i, name)
            xs, ys, ss = kp.finite_pairs(x, y, s)
            color = kp.color_for(i + offset)
            if with_sigma and s is not None and any(ss):
                ax.errorbar(xs, ys, yerr=ss, fmt="none", ecolor=color, elinewidth=0.5, alpha=0.6)
            if joined != 1:
                ax.plot(xs, ys, "o", markersize=size, markeredgewidth=0, color=color, label=name, zorder=4)
            if joined >= 1:
                ax.plot(xs, ys, "-", color=color, linewidth=settings.number("linewidth", 1.0),
                        label=None if joined == 2 else name)
            names.append(name)
            count += 1
    if kp.given(reference):
        width = settings.number("linewidth", 1.5)
        fit_legend = kp.legend_names(settings, "fit_legend") or names
        for i, (x, y, _, name) in enumerate(kp.Table(reference).series()):
            xs, ys, _ = kp.finite_pairs(x, y)
            label = kp.legend_name(fit_legend, i, name) + " fit"
            ax.plot(xs, ys, "-", color=kp.fit_color_for(i), linewidth=width, label=label, zorder=3)
            count += 1
    kp.apply_limits(ax, settings, kp.number_arg(exponent, -99.0))
    # Without a label from the dialog, the table's own name of its x column.
    ax.set_xlabel(kp.label_or(settings, "x_label", x_label, "xx") or x_name)
    ax.set_ylabel(kp.label_or(settings, "y_label", y_label, "yy"))
    if 1 < count <= 12:
        ax.legend(fontsize="small", frameon=False)
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
