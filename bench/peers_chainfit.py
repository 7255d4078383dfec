#!/usr/bin/env python3
"""Peer of bench_chainfit: the global fit of a reversible chain S0 = S1 = ... written with
scipy, and the accurate standard errors at a given point.

Usage: peers_chainfit.py PROBLEM_FILE ROUNDS

PROBLEM_FILE, whitespace separated:
  rtol atol
  species rates            (rates = 2 (species - 1): forward, back of each link in turn)
  the start rates
  the rates at which to compute the accurate standard errors (ours' end point)
  experiments, then per experiment: the start concentrations of every species, the
  coefficient of every species in the observable, the number of points, then the times,
  the data and the sigmas of its points
Standard output receives these lines:
  scipy cpu_seconds_min cpu_seconds_median cpu_seconds_max function_evaluations chi2
  cpu_rounds <CPU seconds of each round>  and  wall_rounds <wall seconds of each round>
  rates <the peer's rates>  and  errors <the peer's standard errors from its own Jacobian>
  accurate <standard errors at the given point from central differences at rtol 1e-12>
  gradient <|J^T r|_inf over ln k at the given point and at the peer's, both from those
            accurate differences>
The fit is least_squares' default trust-region method ("trf", finite-difference Jacobian) over
ln k, each evaluation integrating every experiment with solve_ivp (LSODA) and the analytic
Jacobian of the rate equations, at the same tolerances as ours. Its difference step is 1e-3 of
ln k: at the default (about 1e-8) the integrator's error swamps the differences at these
tolerances and the fit stops far from the minimum (chi2 5124 against 3112 on the benchmark's
data, in three times the time); 1e-2 was slower and ended higher.
"""
import sys
import time

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import least_squares


def read(path):
    w = open(path).read().split()
    pos = 0

    def take(n, kind=float):
        nonlocal pos
        out = [kind(x) for x in w[pos:pos + n]]
        pos += n
        return out

    rtol, atol = take(2)
    ns, nr = take(2, int)
    k0 = np.array(take(nr))
    kat = np.array(take(nr))
    (ne,) = take(1, int)
    exps = []
    for _ in range(ne):
        c0 = np.array(take(ns))
        obs = np.array(take(ns))
        (n,) = take(1, int)
        t = np.array(take(n))
        y = np.array(take(n))
        s = np.array(take(n))
        exps.append((c0, obs, t, y, s))
    return rtol, atol, ns, k0, kat, exps


def make(ns):
    def rhs(t, c, k):
        d = np.zeros(ns)
        for i in range(ns - 1):
            flux = k[2 * i] * c[i] - k[2 * i + 1] * c[i + 1]
            d[i] -= flux
            d[i + 1] += flux
        return d

    def jac(t, c, k):
        j = np.zeros((ns, ns))
        for i in range(ns - 1):
            f, b = k[2 * i], k[2 * i + 1]
            j[i, i] -= f
            j[i, i + 1] += b
            j[i + 1, i] += f
            j[i + 1, i + 1] -= b
        return j

    return rhs, jac


def residuals_of(exps, rhs, jac, rtol, atol, count):
    def residuals(lnk):
        count[0] += 1
        k = np.exp(lnk)
        out = []
        for c0, obs, t, y, s in exps:
            sol = solve_ivp(rhs, (0.0, t[-1]), c0, method="LSODA", t_eval=t, args=(k,), jac=jac, rtol=rtol,
                            atol=atol)
            model = obs @ sol.y
            out.append((y - model) / s)
        return np.concatenate(out)

    return residuals


def errors(jlnk, k):
    # Columns over ln k to columns over k, then the unscaled covariance (weighted data).
    jk = jlnk / k
    cov = np.linalg.pinv(jk.T @ jk)
    return np.sqrt(np.diag(cov))


def main():
    rtol, atol, ns, k0, kat, exps = read(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rhs, jac = make(ns)
    count = [0]
    residuals = residuals_of(exps, rhs, jac, rtol, atol, count)
    times = []
    walls = []
    for _ in range(rounds):
        count[0] = 0
        start = time.process_time()
        wall = time.perf_counter()
        fit = least_squares(residuals, np.log(k0), xtol=1e-8, ftol=1e-8, gtol=1e-8, diff_step=1e-3)
        times.append(time.process_time() - start)
        walls.append(time.perf_counter() - wall)
    k = np.exp(fit.x)
    chi2 = float(np.sum(fit.fun ** 2))
    print("scipy", min(times), float(np.median(times)), max(times), count[0], repr(chi2))
    print("cpu_rounds", " ".join(repr(v) for v in times))
    print("wall_rounds", " ".join(repr(v) for v in walls))
    print("rates", " ".join(repr(v) for v in k))
    # least_squares' Jacobian is of the residuals y - model: the sign does not matter here.
    print("errors", " ".join(repr(v) for v in errors(fit.jac, k)))
    # The accurate errors at the given point: central differences over ln k at a tight tolerance.
    tight = residuals_of(exps, rhs, jac, 1e-12, 1e-14, [0])

    def accurate_jacobian(x):
        h = 1e-4
        cols = []
        for j in range(len(x)):
            up, down = x.copy(), x.copy()
            up[j] += h
            down[j] -= h
            cols.append((tight(up) - tight(down)) / (2 * h))
        return np.array(cols).T

    def gradient(x, jx):
        return float(np.max(np.abs(jx.T @ tight(x))))

    x = np.log(kat)
    jx = accurate_jacobian(x)
    print("accurate", " ".join(repr(v) for v in errors(jx, kat)))
    print("gradient", repr(gradient(x, jx)), repr(gradient(fit.x, accurate_jacobian(fit.x))))


if __name__ == "__main__":
    main()
