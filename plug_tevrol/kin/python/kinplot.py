"""kinplot: what every plotting script of the kinetics program shares.

Reading the text tables the program exports, the plot settings file the export dialog
writes (one "name value" line each), the program's plot colours, and a figure set up
from those settings and saved as EPS.
"""
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.text  # noqa: E402

# The program's dark plot colours (white paper), in the order its screen plots use.
PLOT_COLORS = [
    "#bb0000", "#00bb00", "#0000bb", "#bbbb00", "#00bbbb", "#bb00bb",
    "#006600", "#6600bb", "#bb2200", "#0066cc", "#ff33ff", "#006666",
]

# Option values the export dialog writes when a field had nothing to show.
MISSING = 99.0

# The font size of a figure whose settings give none or one no font can take.
DEFAULT_FONT_SIZE = 12.0
# Sizes beyond these no font renders (FreeType refuses them) or no page holds.
FONT_SIZE_RANGE = (1.0, 400.0)

# What the program looks for in the script's output: each such line is a setting the
# figure could not take and what it used instead, shown in the status line.
FALLBACK_PREFIX = "Figure fallback: "
_fallbacks_said = set()


def fallback(note):
    """Says once on standard error that the figure used a default for a setting."""
    if note in _fallbacks_said:
        return
    _fallbacks_said.add(note)
    sys.stderr.write(FALLBACK_PREFIX + note + "\n")
    sys.stderr.flush()


def given(path):
    """A file argument that names a file: not empty, not "none", and present."""
    return bool(path) and path != "none" and os.path.exists(path)


def read_settings(path):
    """The settings file as {name: [values in file order]}; {} when there is none."""
    settings = {}
    if not given(path):
        return settings
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip():
                continue
            name, _, value = line.partition(" ")
            settings.setdefault(name, []).append(value)
    return settings


class Settings:
    """Typed reads of a settings file; the last line of a name counts unless asked."""

    def __init__(self, path):
        self.values = read_settings(path)

    def text(self, name, default=None):
        v = self.values.get(name)
        return v[-1] if v else default

    def number(self, name, default=None):
        v = self.text(name)
        try:
            x = float(v)
        except (TypeError, ValueError):
            return default
        if not math.isfinite(x) or x == MISSING:
            return default
        return x

    def flag(self, name, default=False):
        """A switch: every line of the name must be set (the dialog's and the export's).
        A line that is no finite number ("inf", "nan", text) leaves the default."""
        v = self.values.get(name)
        if not v:
            return default
        try:
            numbers = [float(x) for x in v]
        except ValueError:
            return default
        if not all(math.isfinite(x) for x in numbers):
            return default
        return all(int(x) != 0 for x in numbers)

    def int_list(self, name):
        v = self.text(name)
        if not v:
            return None
        try:
            return [int(x) for x in v.split(",") if x.strip()]
        except ValueError:
            return None

    def text_list(self, name):
        v = self.text(name)
        return [x.strip() for x in v.split(",")] if v else None


def number_or_none(cell):
    try:
        x = float(cell)
    except ValueError:
        return None
    return x if math.isfinite(x) else None


def is_numeric_line(cells):
    return bool(cells) and all(
        c.lower() in ("nan", "null") or number_or_none(c) is not None for c in cells)


def split_cells(line):
    return line.split("\t") if "\t" in line else line.split()


class Table:
    """One exported table: header lines, column names and numeric columns (NaN missing)."""

    def __init__(self, path):
        self.names = []
        self.columns = []
        self.headers = []
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = [l.rstrip("\r\n") for l in f]
        rows = []
        for line in lines:
            cells = [c for c in split_cells(line)]
            while cells and cells[-1].strip() == "":
                cells.pop()
            cells = [c.strip() for c in cells]
            if not cells:
                continue
            if is_numeric_line(cells):
                rows.append([number_or_none(c) if number_or_none(c) is not None else float("nan")
                             for c in cells])
            elif not rows:
                self.headers.append(cells)
        width = max((len(r) for r in rows), default=0)
        self.columns = [[r[i] if i < len(r) else float("nan") for r in rows] for i in range(width)]
        self.names = self._names(lines, width)

    def _names(self, lines, width):
        """The last header line is the names line; a fixed-width one is cut in 13s."""
        if not self.headers:
            return ["Time"] + ["S%d" % i for i in range(1, width)]
        names = self.headers[-1]
        if len(names) != width:
            for line in lines:
                if split_cells(line) and split_cells(line)[0] == names[0] and "\t" not in line:
                    cut = [line[i:i + 13].strip() for i in range(0, len(line), 13)]
                    if len(cut) >= width:
                        names = cut[:width]
                    break
        names = list(names) + ["S%d" % i for i in range(len(names), width)]
        return names[:width]

    def series(self):
        """(x, y, sigma or None, name) of every data column, x its nearest time column
        to the left (the first column's name names every time column)."""
        if not self.columns:
            return []
        time_name = self.names[0]
        out = []
        x = self.columns[0]
        i = 1
        while i < len(self.columns):
            name = self.names[i]
            if name == time_name:
                x = self.columns[i]
                i += 1
                continue
            sigma = None
            if i + 1 < len(self.columns) and self.names[i + 1].lower() == "sigma":
                sigma = self.columns[i + 1]
            out.append((x, self.columns[i], sigma, name))
            i += 2 if sigma is not None else 1
        return out


def finite_pairs(x, y, s=None):
    """The points where x and y are both numbers."""
    keep = [i for i in range(min(len(x), len(y)))
            if math.isfinite(x[i]) and math.isfinite(y[i])]
    xs = [x[i] for i in keep]
    ys = [y[i] for i in keep]
    ss = [s[i] if s is not None and i < len(s) and math.isfinite(s[i]) else 0.0 for i in keep]
    return xs, ys, ss


# Fitted curves: dark and unlike every data colour, so that a fit never reads as its points.
FIT_COLORS = ["#1e90ff", "#ff8c00", "#000000", "#8b4513", "#9400d3", "#555555"]


def fit_color_for(index):
    return FIT_COLORS[index % len(FIT_COLORS)]


def legend_names(settings, name):
    """The legend names the export gives a table's columns, in their order: one settings
    line of tab-parted names (the tables' own column names are short, "S1"). None when
    the export gave none."""
    v = settings.text(name)
    return v.split("\t") if v else None


def legend_name(names, index, fallback):
    return names[index] if names and index < len(names) and names[index] else fallback


def color_for(index, custom=None):
    if custom and 0 <= index < len(custom) and custom[index] not in ("", "0"):
        if matplotlib.colors.is_color_like(custom[index]):
            return custom[index]
        fallback("colour '%s' is no colour: the default colour used" % custom[index])
    return PLOT_COLORS[index % len(PLOT_COLORS)]


def scaled(color, brightness):
    """color with its brightness scaled (lines darker than the points they run through)."""
    r, g, b = matplotlib.colors.to_rgb(color)
    k = max(0.0, min(1.0, brightness))
    return (r * k, g * k, b * k)


def label_or(settings, name, argument, placeholder):
    """The dialog's label, else the argument unless it is the caller's placeholder."""
    text = settings.text(name)
    if text:
        return text
    return "" if argument == placeholder else argument


def new_figure(settings, size=(6.0, 4.5), rows=1, ratios=None):
    serif = settings.number("fontserif", 0.0)
    plt.rcParams["font.family"] = "serif" if serif and int(serif) == 1 else "sans-serif"
    font_size = settings.number("font_size", DEFAULT_FONT_SIZE)
    if not FONT_SIZE_RANGE[0] <= font_size <= FONT_SIZE_RANGE[1]:
        fallback("font size %s cannot be drawn: the default %g used" % (settings.text("font_size"), DEFAULT_FONT_SIZE))
        font_size = DEFAULT_FONT_SIZE
    plt.rcParams["font.size"] = font_size
    plt.rcParams["axes.linewidth"] = 0.8
    if rows == 1:
        fig, ax = plt.subplots(figsize=size)
        return fig, [ax]
    fig, axes = plt.subplots(rows, 1, figsize=(size[0], size[1] * 1.3), sharex=True,
                             gridspec_kw={"height_ratios": ratios or [1] * rows})
    return fig, list(axes)


def apply_limits(ax, settings, log_exponent=None):
    """Axis ranges from x0..y1 when the dialog gave a real range; a log x axis starts at
    10 to the given exponent."""
    x0, x1 = settings.number("x0"), settings.number("x1")
    y0, y1 = settings.number("y0"), settings.number("y1")
    if log_exponent is not None and log_exponent > -99:
        ax.set_xscale("log")
        low = 10.0 ** log_exponent
        high = x1 if x1 is not None and x1 > low else None
        ax.set_xlim(left=low, right=high)
    elif x0 is not None and x1 is not None and x1 > x0:
        ax.set_xlim(x0, x1)
    if y0 is not None and y1 is not None and y1 > y0:
        ax.set_ylim(y0, y1)


def plain_where_untypesettable(fig):
    """Every text of the figure that matplotlib cannot typeset as mathematics ("$x^$")
    is shown as the plain text it is, its dollar signs escaped."""
    renderer = fig.canvas.get_renderer()
    for t in fig.findobj(matplotlib.text.Text):
        text = t.get_text()
        if "$" not in text:
            continue
        try:
            t.get_window_extent(renderer)
        except (ValueError, RuntimeError):
            t.set_text(text.replace("\\$", "$").replace("$", "\\$"))
            fallback("label '%s' cannot be typeset: shown as plain text" % text)


def save(fig, eps):
    plain_where_untypesettable(fig)
    fig.tight_layout()
    fig.savefig(eps, format="eps")
    plt.close(fig)


def number_arg(text, default):
    """A number argument; the default for text and for "inf" or "nan", which would end
    the script in int() or an axis range."""
    try:
        x = float(text)
    except (TypeError, ValueError):
        return default
    return x if math.isfinite(x) else default


def args(count, usage):
    """The script's arguments, exactly count of them, else the usage on stderr and exit 2."""
    if len(sys.argv) != count + 1:
        sys.stderr.write("usage: %s %s\n" % (os.path.basename(sys.argv[0]), usage))
        sys.exit(2)
    return sys.argv[1:]
