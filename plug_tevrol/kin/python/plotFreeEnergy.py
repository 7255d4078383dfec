"""plotFreeEnergy.py: the free-energy profile export as an EPS figure.

Arguments: eps data xLabel yLabel settings. The data holds one block per drawn path:
"ReactionCoordinate<TAB>unit", its curve points (x, y), then "Label<TAB>x<TAB>y" and one
labelled state per line. The settings may give "annotate_fontsize".
"""
import kinplot as kp

USAGE = "eps data xLabel yLabel settings"


def blocks(path):
    """[(curve points, [(label, x, y)])] in file order."""
    out = []
    mode = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            cells = line.rstrip("\r\n").split("\t")
            if cells[0] == "ReactionCoordinate":
                out.append(([], []))
                mode = "curve"
            elif cells[0] == "Label":
                mode = "labels"
            elif out and mode == "curve" and len(cells) >= 2 and kp.is_numeric_line(cells[:2]):
                out[-1][0].append((float(cells[0]), float(cells[1])))
            elif out and mode == "labels" and len(cells) >= 3 and kp.is_numeric_line(cells[1:3]):
                out[-1][1].append((cells[0], float(cells[1]), float(cells[2])))
    return out


def main():
    eps, data, x_label, y_label, settings_path = kp.args(5, USAGE)
    settings = kp.Settings(settings_path)
    fig, (ax,) = kp.new_figure(settings, size=(7.0, 4.5))
    size = settings.number("annotate_fontsize", 9.0)
    for i, (curve, labels) in enumerate(blocks(data) if kp.given(data) else []):
        color = kp.color_for(i)
        ax.plot([p[0] for p in curve], [p[1] for p in curve], "-", color=color, linewidth=1.5)
        for name, x, y in labels:
            # Above a minimum, clear of the curve that runs down into it.
            ax.annotate(name, (x, y), textcoords="offset points", xytext=(0, -size - 4), ha="center",
                        va="top", fontsize=size, color=color)
    ax.margins(y=0.15)
    ax.set_xticks([])
    ax.set_xlabel(x_label)
    ax.set_ylabel(y_label)
    kp.save(fig, eps)


if __name__ == "__main__":
    main()
