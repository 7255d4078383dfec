#!/usr/bin/env python3
"""Peer timings for bench_sparse: scipy's LSODA and BDF on mass-action rate
equations with the analytic Jacobian, at the accuracy the bench asks for.

Usage: peers_scipy.py PROBLEM_FILE

PROBLEM_FILE, whitespace separated:
  n reactions t_end atol_factor target_error error_floor
  reactions lines: in0 in1 out0 out1 k   (-1 where a species is absent)
  one line of n start concentrations
  one line of n reference end concentrations
Standard output receives one line per method:
  method tolerance seconds_per_run steps max_rel_error
The tolerance is the loosest of a ladder whose error is no larger than the
target (the tightest one tried when none reaches it).
"""
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.sparse import csc_matrix


def read_problem(path):
    words = open(path).read().split()
    pos = 0

    def take(count, kind=float):
        nonlocal pos
        out = [kind(w) for w in words[pos:pos + count]]
        pos += count
        return out

    n, m = take(2, int)
    t_end, atol_factor, target, floor = take(4)
    reactions = [take(5) for _ in range(m)]
    y0 = np.array(take(n))
    ref = np.array(take(n))
    return n, reactions, t_end, atol_factor, target, floor, y0, ref


class Rates:
    """Right-hand side and Jacobian of directed mass-action reactions; species
    index n stands for an absent factor, whose concentration is 1."""

    def __init__(self, n, reactions):
        self.n = n
        pad = lambda s: n if s < 0 else int(s)
        self.in0 = np.array([pad(r[0]) for r in reactions])
        self.in1 = np.array([pad(r[1]) for r in reactions])
        self.k = np.array([r[4] for r in reactions])
        species, reac, coef = [], [], []
        jrow, jcol, jrate, jother, jcoef = [], [], [], [], []
        for j, r in enumerate(reactions):
            change = {}
            for s in r[0:2]:
                if s >= 0:
                    change[int(s)] = change.get(int(s), 0) - 1
            for s in r[2:4]:
                if s >= 0:
                    change[int(s)] = change.get(int(s), 0) + 1
            inputs = [(int(r[0]), pad(r[1])), (int(r[1]), pad(r[0]))]
            for s, c in change.items():
                if c == 0:
                    continue
                species.append(s), reac.append(j), coef.append(c)
                for col, other in inputs:
                    if col >= 0:
                        jrow.append(s), jcol.append(col), jrate.append(j), jother.append(other), jcoef.append(c)
        self.species, self.reac, self.coef = np.array(species), np.array(reac), np.array(coef, dtype=float)
        self.jrate, self.jother, self.jcoef = np.array(jrate), np.array(jother), np.array(jcoef, dtype=float)
        jrow, jcol = np.array(jrow, dtype=int), np.array(jcol, dtype=int)
        self.jdense = jrow * n + jcol
        # Sparse form: the distinct entries in column order and each term's entry.
        keys = np.unique(jcol * n + jrow)
        self.jpos = np.searchsorted(keys, jcol * n + jrow)
        self.indices = (keys % n).astype(np.int32)
        self.indptr = np.searchsorted(keys // n, np.arange(n + 1)).astype(np.int32)
        self.nnz = len(keys)
        self.cpad = np.ones(n + 1)

    def rhs(self, t, c):
        self.cpad[:self.n] = c
        flux = self.k * self.cpad[self.in0] * self.cpad[self.in1]
        return np.bincount(self.species, weights=self.coef * flux[self.reac], minlength=self.n)

    def _terms(self, c):
        self.cpad[:self.n] = c
        return self.jcoef * self.k[self.jrate] * self.cpad[self.jother]

    def jac_dense(self, t, c):
        v = np.bincount(self.jdense, weights=self._terms(c), minlength=self.n * self.n)
        return v.reshape(self.n, self.n)

    def jac_sparse(self, t, c):
        data = np.bincount(self.jpos, weights=self._terms(c), minlength=self.nnz)
        return csc_matrix((data, self.indices, self.indptr), shape=(self.n, self.n))


def max_rel_error(y, ref, floor):
    mask = np.abs(ref) > floor
    return float(np.max(np.abs(y[mask] - ref[mask]) / np.abs(ref[mask]))) if mask.any() else 0.0


def solve(rates, method, y0, t_end, tol, atol_factor):
    atol = max(2.220446049250313e-15, max(0.0, float(np.max(y0))) * atol_factor * tol)
    # BDF factors sparsely when its Jacobian is sparse, as a user with a large
    # mechanism would let it; LSODA takes dense (or banded) Jacobians only.
    jac = rates.jac_sparse if method == "BDF" and rates.n >= 20 else rates.jac_dense
    return solve_ivp(rates.rhs, (0.0, t_end), y0, method=method, rtol=tol, atol=atol, jac=jac)


def seconds_per_run(run, first):
    """Repeats short runs for a stable time; a run that already took a good
    fraction of a second (first, from the tolerance search) is not repeated."""
    if first > 0.2:
        return first
    reps, start = 0, time.perf_counter()
    while True:
        run()
        reps += 1
        elapsed = time.perf_counter() - start
        if elapsed > 0.5 and reps >= 3:
            return elapsed / reps


def main():
    n, reactions, t_end, atol_factor, target, floor, y0, ref = read_problem(sys.argv[1])
    rates = Rates(n, reactions)
    lines = []
    for method in ("LSODA", "BDF"):
        tol, chosen = 1e-4, None
        while tol >= 1e-12:
            start = time.perf_counter()
            sol = solve(rates, method, y0, t_end, tol, atol_factor)
            took = time.perf_counter() - start
            err = max_rel_error(sol.y[:, -1], ref, floor) if sol.success else float("inf")
            chosen = (tol, sol, err, took)
            if err <= target:
                break
            tol /= 10 ** 0.5
        tol, sol, err, took = chosen
        secs = seconds_per_run(lambda: solve(rates, method, y0, t_end, tol, atol_factor), took)
        lines.append("%s %.3e %.6e %d %.3e\n" % (method, tol, secs, len(sol.t) - 1, err))
    sys.stdout.writelines(lines)


if __name__ == "__main__":
    main()
