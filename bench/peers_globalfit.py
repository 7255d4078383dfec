#!/usr/bin/env python3
"""Peer of bench_globalfit: the global fit a scientist would write with scipy.

Usage: peers_globalfit.py PROBLEM_FILE [SECONDS]

PROBLEM_FILE, whitespace separated:
  rtol
  six start rates k+1 k-1 k+2 k-2 k+3 k-3 of A = B = C = D
  experiments, then per experiment: A0 atol observed_species(0..3) points,
  then the times, the data and the sigmas of its points
The fit is repeated from the start until SECONDS (default 0.3) have passed.
Standard output receives one line: wall_seconds cpu_seconds (both per fit)
function_evaluations chi2 k+1 .. k-3
The rates are fitted as logarithms by least_squares (method "lm", finite-difference
Jacobian of the residuals); each evaluation integrates every experiment with solve_ivp
(LSODA) and the analytic Jacobian of the rate equations.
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

    (rtol,) = take(1)
    k0 = np.array(take(6))
    (ne,) = take(1, int)
    exps = []
    for _ in range(ne):
        a0, atol, obs, n = take(4)
        t = np.array(take(int(n)))
        y = np.array(take(int(n)))
        s = np.array(take(int(n)))
        exps.append((a0, atol, int(obs), t, y, s))
    return rtol, k0, exps


def rhs(t, c, k):
    a, b, cc, d = c
    f1, r1 = k[0] * a, k[1] * b
    f2, r2 = k[2] * b, k[3] * cc
    f3, r3 = k[4] * cc, k[5] * d
    return [-f1 + r1, f1 - r1 - f2 + r2, f2 - r2 - f3 + r3, f3 - r3]


def jac(t, c, k):
    return [[-k[0], k[1], 0, 0],
            [k[0], -k[1] - k[2], k[3], 0],
            [0, k[2], -k[3] - k[4], k[5]],
            [0, 0, k[4], -k[5]]]


def main():
    rtol, k0, exps = read(sys.argv[1])
    least = float(sys.argv[2]) if len(sys.argv) > 2 else 0.3
    count = [0]

    def residuals(lnk):
        count[0] += 1
        k = np.exp(lnk)
        out = []
        for a0, atol, obs, t, y, s in exps:
            sol = solve_ivp(rhs, (0.0, t[-1]), [a0, 0, 0, 0], method="LSODA", t_eval=t, args=(k,),
                            jac=jac, rtol=rtol, atol=atol)
            out.append((y - sol.y[obs]) / s)
        return np.concatenate(out)

    fits, wall, cpu = 0, 0.0, 0.0
    while fits == 0 or wall < least:
        count[0] = 0
        start, start_cpu = time.perf_counter(), time.process_time()
        fit = least_squares(residuals, np.log(k0), method="lm", xtol=1e-8, ftol=1e-8, gtol=1e-8)
        wall += time.perf_counter() - start
        cpu += time.process_time() - start_cpu
        fits += 1
    chi2 = float(np.sum(fit.fun ** 2))
    print(wall / fits, cpu / fits, count[0], repr(chi2), " ".join(repr(v) for v in np.exp(fit.x)))


if __name__ == "__main__":
    main()
