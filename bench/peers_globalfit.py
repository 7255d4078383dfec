#!/usr/bin/env python3
"""Peer of bench_globalfit: the global fit of a mass-action mechanism a scientist would write
with scipy, from the same start on the same data at the same integrator tolerances.

Usage: peers_globalfit.py PROBLEM_FILE [SECONDS]

PROBLEM_FILE is JSON:
  mechanism     reaction lines "A + B = C" (reaction i has the rates k[2i] forward, k[2i+1] back)
  rtol          the integrator's relative tolerance
  rates         the start rates, two per reaction
  fitted_rates  indices into rates of those fitted (the others are held)
  experiments   each: duration, start {species: concentration} (others 0), atol,
                fitted_starts [species whose starting concentration is fitted],
                observables [{species: [...] (their sum is seen), t, y, sigma (0: unweighted)}]
The fit is repeated from the start until SECONDS (default 0.3) of wall time have passed, once
with least_squares' method "lm" and once with "trf". Standard output receives one line per
method:
  method wall_seconds cpu_seconds (both per fit) residual_evaluations chi2 status
and then a line "values" with the fitted values of the faster method (CPU) in the order of
the fitted rates, then the fitted starts.
The rates are fitted as logarithms, the starting concentrations as they are. Each residual
evaluation integrates every experiment with solve_ivp (LSODA) and the analytic Jacobian of
the rate equations; the Jacobian of the residuals is by forward differences with a step of
10 sqrt(rtol) of each value (at the default step of about 1e-8 the integrator's error swamps
the differences), and the timed fit includes the standard errors from it.
"""
import json
import os
import sys
import time
import warnings

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import least_squares


def parse(mechanism):
    species, reactions = [], []

    def index(name):
        if name not in species:
            species.append(name)
        return species.index(name)

    for line in mechanism:
        left, right = line.split("=")
        reactions.append(([index(s.strip()) for s in left.split("+")], [index(s.strip()) for s in right.split("+")]))
    return species, reactions


def rate_equations(ns, reactions):
    # Every direction of every reaction as one elementary step: its reactants (with
    # repeats), its rate index and the change of each species.
    steps = []
    for i, (left, right) in enumerate(reactions):
        for k, (a, b) in ((2 * i, (left, right)), (2 * i + 1, (right, left))):
            change = np.zeros(ns)
            for s in a:
                change[s] -= 1
            for s in b:
                change[s] += 1
            steps.append((k, a, change))
    rate_index = np.array([k for k, _, _ in steps])
    reactants = [a for _, a, _ in steps]
    stoich = np.array([c for _, _, c in steps]).T  # species x steps

    def rhs(t, c, k):
        r = k[rate_index].copy()
        for j, a in enumerate(reactants):
            for s in a:
                r[j] *= c[s]
        return stoich @ r

    def jac(t, c, k):
        # d rate_j / d c_s for each step, then through the stoichiometry.
        d = np.zeros((len(reactants), ns))
        for j, a in enumerate(reactants):
            for pos, s in enumerate(a):
                v = k[rate_index[j]]
                for q, other in enumerate(a):
                    if q != pos:
                        v *= c[other]
                d[j, s] += v
        return stoich @ d

    return rhs, jac


def main():
    # LSODA's complaints at trial values far off are the fit's business, not the reader's; its
    # Fortran writes them to file descriptor 1 (with NUL bytes), so the results get their own.
    warnings.simplefilter("ignore")
    out = os.fdopen(os.dup(1), "w")
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    problem = json.load(open(sys.argv[1]))
    least = float(sys.argv[2]) if len(sys.argv) > 2 else 0.3
    species, reactions = parse(problem["mechanism"])
    ns = len(species)
    rhs, jac = rate_equations(ns, reactions)
    rtol = problem["rtol"]
    k0 = np.array(problem["rates"], dtype=float)
    fitted = np.array(problem["fitted_rates"], dtype=int)
    exps = []
    starts = []  # (experiment, species) of each fitted start
    for e, x in enumerate(problem["experiments"]):
        c0 = np.zeros(ns)
        for name, v in x["start"].items():
            c0[species.index(name)] = v
        for name in x["fitted_starts"]:
            starts.append((e, species.index(name)))
        obs = []
        for o in x["observables"]:
            w = np.zeros(ns)
            for name in o["species"]:
                w[species.index(name)] += 1
            t, y, s = np.array(o["t"]), np.array(o["y"]), np.array(o["sigma"])
            obs.append((w, t, y, np.where(s > 0, s, 1.0)))
        times = np.unique(np.concatenate([t for _, t, _, _ in obs]))
        exps.append((c0, x["duration"], x["atol"], times, obs))
    x0 = np.concatenate([np.log(k0[fitted]), [exps[e][0][s] for e, s in starts]])
    nk = len(fitted)
    points = sum(len(y) for _, _, _, _, obs in exps for _, _, y, _ in obs)
    count = [0]

    def residuals(x):
        count[0] += 1
        k = k0.copy()
        k[fitted] = np.exp(x[:nk])
        c0s = [c0.copy() for c0, _, _, _, _ in exps]
        for (e, s), v in zip(starts, x[nk:]):
            c0s[e][s] = v
        out = []
        for (_, duration, atol, times, obs), c0 in zip(exps, c0s):
            sol = solve_ivp(rhs, (0.0, duration), c0, method="LSODA", t_eval=times, args=(k,), jac=jac, rtol=rtol,
                            atol=atol)
            if sol.status < 0 or sol.y.shape[1] != len(times):
                # Values at which the model cannot be integrated are no point of the fit.
                return np.full(points, 1e10)
            for w, t, y, s in obs:
                model = w @ sol.y[:, np.searchsorted(times, t)]
                out.append((y - model) / s)
        return np.concatenate(out)

    best = None
    for method in ("lm", "trf"):
        fits, wall, cpu = 0, 0.0, 0.0
        while fits == 0 or wall < least:
            count[0] = 0
            start, start_cpu = time.perf_counter(), time.process_time()
            fit = least_squares(residuals, x0, method=method, xtol=1e-8, ftol=1e-8, gtol=1e-8,
                                diff_step=10 * np.sqrt(rtol))
            errors = np.sqrt(np.diag(np.linalg.pinv(fit.jac.T @ fit.jac)))
            wall += time.perf_counter() - start
            cpu += time.process_time() - start_cpu
            fits += 1
        chi2 = float(np.sum(fit.fun ** 2))
        print(method, wall / fits, cpu / fits, count[0], repr(chi2), fit.status, file=out)
        values = np.concatenate([np.exp(fit.x[:nk]), fit.x[nk:]])
        if best is None or cpu / fits < best[0]:
            best = (cpu / fits, values, errors)
    print("values", " ".join(repr(v) for v in best[1]), file=out)
    out.flush()


if __name__ == "__main__":
    main()
