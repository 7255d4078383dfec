#!/usr/bin/env python3
"""The least-squares minimum of Lotka-Volterra X = X + X, X + Y = Y + Y, Y = W (rates k1, k2,
k3) seen through X from X 1.5, Y 1 on the first N points of lotka_volterra_91.txt (sigma 0.01):
Gauss-Newton with forward sensitivity equations, integrated by RK4 at a fixed step (plain
Python, no packages). Usage: lotka_volterra_reference.py N STEP k1 k2 k3 (the start).
Prints per iteration: chi2, the rates and their standard errors sqrt(diag((J^T J)^-1)).
The fit tests' 45-period case: N 250, STEP 2e-3 (1e-3 agrees to 1e-8) from 1 1 1."""
import math
import os
import sys


def read(n):
    ts, ys = [], []
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "lotka_volterra_91.txt")) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            a, b = line.split()[:2]
            ts.append(float(a))
            ys.append(float(b))
    return ts[:n], ys[:n]


def rhs(s, k):
    x, y, sx1, sy1, sx2, sy2, sx3, sy3 = s
    k1, k2, k3 = k
    a, b, c, d = k1 - k2 * y, -k2 * x, k2 * y, k2 * x - k3
    return (k1 * x - k2 * x * y, k2 * x * y - k3 * y,
            a * sx1 + b * sy1 + x, c * sx1 + d * sy1,
            a * sx2 + b * sy2 - x * y, c * sx2 + d * sy2 + x * y,
            a * sx3 + b * sy3, c * sx3 + d * sy3 - y)


def residuals(k, ts, ys, step):
    s, t, r, jac = (1.5, 1.0, 0, 0, 0, 0, 0, 0), 0.0, [], []
    for target, y in zip(ts, ys):
        while t < target - 1e-14:
            h = min(step, target - t)
            q1 = rhs(s, k)
            q2 = rhs(tuple(v + h / 2 * q for v, q in zip(s, q1)), k)
            q3 = rhs(tuple(v + h / 2 * q for v, q in zip(s, q2)), k)
            q4 = rhs(tuple(v + h * q for v, q in zip(s, q3)), k)
            s = tuple(v + h / 6 * (a + 2 * b + 2 * c + d) for v, a, b, c, d in zip(s, q1, q2, q3, q4))
            t += h
        r.append((s[0] - y) / 0.01)
        jac.append((s[2] / 0.01, s[4] / 0.01, s[6] / 0.01))
    return r, jac


def solve3(A, b):
    def det(M):
        return (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
                + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]))
    D = det(A)
    out = []
    for c in range(3):
        M = [row[:] for row in A]
        for r in range(3):
            M[r][c] = b[r]
        out.append(det(M) / D)
    return out


def main():
    n, step, k = int(sys.argv[1]), float(sys.argv[2]), [float(v) for v in sys.argv[3:6]]
    ts, ys = read(n)
    for it in range(4):
        r, J = residuals(k, ts, ys, step)
        A = [[sum(row[a] * row[b] for row in J) for b in range(3)] for a in range(3)]
        g = [sum(J[i][a] * r[i] for i in range(len(r))) for a in range(3)]
        se = [math.sqrt(solve3(A, [1.0 if i == c else 0.0 for i in range(3)])[c]) for c in range(3)]
        print(it, repr(sum(v * v for v in r)), k, se, flush=True)
        k = [a - b for a, b in zip(k, solve3(A, g))]


if __name__ == "__main__":
    main()
