"""pythonTest.py: writes the interpreter's and matplotlib's versions, one "p-" and one
"m-" line, into the file named by the only argument. The version is read from the
installed package's record, so the test costs no import of matplotlib itself."""
import platform
import sys

try:
    from importlib.metadata import version
    plotting = version("matplotlib")
except Exception:  # no matplotlib: the plots will fail, the versions line says why
    plotting = "none"

with open(sys.argv[1], "w") as f:
    f.write("p-%s\n" % platform.python_version())
    f.write("m-%s\n" % plotting)
