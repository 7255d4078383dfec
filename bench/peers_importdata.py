#!/usr/bin/env python3
"""Peers of bench_importdata: numpy.loadtxt and pandas.read_csv reading the same
delimited-text files into float arrays, each in its best form for the file.

Usage: peers_importdata.py TRACES_FILE SPECTRA_FILE ROUNDS

TRACES_FILE: one title line (time and observable names), then tab-separated rows.
SPECTRA_FILE: a title line with an empty corner cell and one header value per column,
then one row per wavelength: the wavelength and one absorbance per header value.
Both readers are told the separator, the title line and the float type, so neither
sniffs anything; pandas uses its C engine. Each result is a float64 array of every
value in the file (the spectra's header line as its own row), so both peers end where
our import ends: numbers in memory, split by column.
Standard output receives one line per round, reader and file:
  reader file cpu_seconds wall_seconds rows columns peak_bytes
peak_bytes: the high-water mark of the resident size, reset before the read, less the
resident size then (0 where the system cannot reset it), in a child process forked before
any file was read: memory an earlier read freed but the interpreter kept would hide a
read's peak.
"""
import os
import sys
import time

import numpy as np

try:
    import pandas as pd
except ImportError:  # the numpy peer still runs
    pd = None


def numpy_traces(path):
    return np.loadtxt(path, delimiter="\t", skiprows=1, dtype=np.float64)


def numpy_spectra(path):
    with open(path) as f:
        header = np.array(f.readline().split("\t")[1:], dtype=np.float64)
        body = np.loadtxt(f, delimiter="\t", dtype=np.float64)
    return header, body


def pandas_traces(path):
    return pd.read_csv(path, sep="\t", header=0, dtype=np.float64, engine="c").to_numpy()


def pandas_spectra(path):
    frame = pd.read_csv(path, sep="\t", header=0, index_col=0, dtype=np.float64, engine="c")
    return frame.columns.to_numpy(dtype=np.float64), frame.to_numpy()


def status_bytes(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def reset_peak():
    """The resident size now, the high-water mark reset to it; None when it cannot be."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        return None
    return status_bytes("VmRSS")


def peak_in_child(read, path):
    """The peak memory of read(path) in a child process."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        before = reset_peak()
        result = read(path)
        peak = status_bytes("VmHWM") - before if before is not None else 0
        del result
        os.write(w, str(peak).encode())
        os._exit(0)
    os.close(w)
    with os.fdopen(r) as f:
        text = f.read()
    os.waitpid(pid, 0)
    return int(text or 0)


def shape(result):
    body = result[1] if isinstance(result, tuple) else result
    return body.shape[0], body.shape[1]


def main():
    traces, spectra, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    readers = [("numpy.loadtxt", numpy_traces, numpy_spectra)]
    if pd is not None:
        readers.append(("pandas.read_csv", pandas_traces, pandas_spectra))
    peaks = {}
    for _ in range(rounds):
        for name, read_traces, read_spectra in readers:
            for item, read, path in (("traces", read_traces, traces), ("spectra", read_spectra, spectra)):
                peaks.setdefault((name, item), []).append(peak_in_child(read, path))
    # One untimed pass warms the page cache and the imports, as ours gets.
    for _, read_traces, read_spectra in readers:
        read_traces(traces)
        read_spectra(spectra)
    for round_index in range(rounds):
        for name, read_traces, read_spectra in readers:
            for item, read, path in (("traces", read_traces, traces), ("spectra", read_spectra, spectra)):
                cpu, wall = time.process_time(), time.perf_counter()
                result = read(path)
                cpu, wall = time.process_time() - cpu, time.perf_counter() - wall
                peak = peaks[(name, item)][round_index]
                rows, cols = shape(result)
                del result
                print(f"{name} {item} {cpu:.6f} {wall:.6f} {rows} {cols} {peak}", flush=True)


if __name__ == "__main__":
    main()
