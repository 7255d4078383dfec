#!/usr/bin/env python3
"""Peer timings for bench_sparse: scipy's LSODA and BDF on mass-action rate
equations with the analytic Jacobian, each in its best form, at the accuracy the
bench asks for.

Usage: peers_scipy.py PROBLEM_FILE SECONDS [LSODA_TOL BDF_TOL]

PROBLEM_FILE, whitespace separated:
  n reactions t_end atol_factor target_error error_floor
  reactions lines: in0 in1 out0 out1 k   (-1 where a species is absent)
  one line of n start concentrations
  one line of n reference end concentrations
Standard output receives one line per method:
  method tolerance wall_seconds_per_run cpu_seconds_per_run steps max_rel_error
Without tolerances each is the loosest of a ladder whose error is no larger than
the target (the tightest one tried when none reaches it); with them the methods
are only timed. A run is repeated until SECONDS of wall time have passed.

LSODA factors dense or banded Jacobians: the species are renumbered by reverse
Cuthill-McKee, and where that leaves a narrow band (a chain) LSODA gets the
banded Jacobian, else the dense one. BDF gets the sparse Jacobian from 20 species.
"""
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.sparse import csc_matrix
from scipy.sparse.csgraph import reverse_cuthill_mckee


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
        # Band of the Jacobian and the packed position of each term.
        self.lband = int(max(0, np.max(jrow - jcol))) if len(jrow) else 0
        self.uband = int(max(0, np.max(jcol - jrow))) if len(jrow) else 0
        self.jband = (self.uband + jrow - jcol) * n + jcol
        self.jpattern = (jrow, jcol)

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

    def jac_banded(self, t, c):
        # LSODA's band storage has lband more rows below the band, which it uses
        # as work space: entry (i, j) sits in row uband + i - j.
        rows = 2 * self.lband + self.uband + 1
        v = np.bincount(self.jband, weights=self._terms(c), minlength=rows * self.n)
        return v.reshape(rows, self.n)

    def jac_sparse(self, t, c):
        data = np.bincount(self.jpos, weights=self._terms(c), minlength=self.nnz)
        return csc_matrix((data, self.indices, self.indptr), shape=(self.n, self.n))


def max_rel_error(y, ref, floor):
    mask = np.abs(ref) > floor
    return float(np.max(np.abs(y[mask] - ref[mask]) / np.abs(ref[mask]))) if mask.any() else 0.0


def renumbered(n, reactions):
    """Species order of reverse Cuthill-McKee on the Jacobian's pattern: perm[k] is
    the species placed at k. Returns perm and the reactions in the new numbering."""
    rates = Rates(n, reactions)
    jrow, jcol = rates.jpattern
    a = csc_matrix((np.ones(len(jrow)), (jrow, jcol)), shape=(n, n))
    perm = reverse_cuthill_mckee((a + a.T).tocsr(), symmetric_mode=True)
    pos = np.empty(n, dtype=int)
    pos[perm] = np.arange(n)
    to = lambda s: -1 if s < 0 else int(pos[int(s)])
    return perm, [[to(r[0]), to(r[1]), to(r[2]), to(r[3]), r[4]] for r in reactions]


class Form:
    """A method with the Jacobian form it runs best with."""

    def __init__(self, method, n, reactions):
        self.method = method
        self.perm = None
        self.rates = Rates(n, reactions)
        self.banded = False
        if method == "LSODA":
            perm, renamed = renumbered(n, reactions)
            banded = Rates(n, renamed)
            # A band narrower than half the matrix factors in less than the dense form.
            if banded.lband + banded.uband + 1 < n / 2:
                self.perm, self.rates, self.banded = perm, banded, True
        self.name = method + ("(banded)" if self.banded else "")

    def solve(self, y0, t_end, tol, atol_factor):
        rates = self.rates
        atol = max(2.220446049250313e-15, max(0.0, float(np.max(y0))) * atol_factor * tol)
        if self.banded:
            sol = solve_ivp(rates.rhs, (0.0, t_end), y0[self.perm], method="LSODA", rtol=tol, atol=atol,
                            jac=rates.jac_banded, lband=rates.lband, uband=rates.uband)
            end = np.empty(rates.n)
            end[self.perm] = sol.y[:, -1]
            return sol, end
        # BDF factors sparsely when its Jacobian is sparse, as a user with a large
        # mechanism would let it.
        jac = rates.jac_sparse if self.method == "BDF" and rates.n >= 20 else rates.jac_dense
        sol = solve_ivp(rates.rhs, (0.0, t_end), y0, method=self.method, rtol=tol, atol=atol, jac=jac)
        return sol, sol.y[:, -1]


def time_per_run(run, least):
    """Wall and CPU seconds per run, repeated until least seconds have passed."""
    reps, start, start_cpu = 0, time.perf_counter(), time.process_time()
    while True:
        run()
        reps += 1
        elapsed = time.perf_counter() - start
        if elapsed >= least:
            return elapsed / reps, (time.process_time() - start_cpu) / reps


def main():
    n, reactions, t_end, atol_factor, target, floor, y0, ref = read_problem(sys.argv[1])
    least = float(sys.argv[2])
    given = [float(w) for w in sys.argv[3:5]]
    lines = []
    for index, method in enumerate(("LSODA", "BDF")):
        form = Form(method, n, reactions)
        if given:
            tol = given[index]
            sol, end = form.solve(y0, t_end, tol, atol_factor)
            err = max_rel_error(end, ref, floor) if sol.success else float("inf")
        else:
            tol = 1e-4
            while True:
                sol, end = form.solve(y0, t_end, tol, atol_factor)
                err = max_rel_error(end, ref, floor) if sol.success else float("inf")
                if err <= target or tol < 1e-13:
                    break
                tol /= 10 ** 0.5
        wall, cpu = time_per_run(lambda: form.solve(y0, t_end, tol, atol_factor), least)
        lines.append("%s %.3e %.6e %.6e %d %.3e\n" % (form.name, tol, wall, cpu, len(sol.t) - 1, err))
    sys.stdout.writelines(lines)


if __name__ == "__main__":
    main()
