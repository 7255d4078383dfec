# The reference minima of test_kin_fit_converge.cpp, computed outside the program: the same
# data (exact curves plus the 64-bit LCG noise the test repeats) fitted by scipy's least_squares
# with every model simulated by scipy's LSODA at rtol 1e-11. Run: python3 fit_converge_reference.py
import numpy as np, sys
from scipy.integrate import solve_ivp
from scipy.optimize import least_squares
M64=(1<<64)-1
class Lcg:
    def __init__(s,seed): s.x=seed&M64
    def u(s):
        s.x=(s.x*6364136223846793005+1442695040888963407)&M64
        return (s.x>>11)*(1.0/9007199254740992.0)
    def gauss(s):
        return sum(s.u() for _ in range(12))-6.0

def study_rhs(k):
    def f(t,y):
        A,B,C,D=y
        r1=k[0]*A*B-k[1]*C; r2=k[2]*C-k[3]*D
        return [-r1,-r1,r1-r2,r2]
    return f
def study_model(k,t,B0,rtol=1e-11):
    s=solve_ivp(study_rhs(k),(0,t[-1]),[1.0,B0,0,0],t_eval=t,method='LSODA',rtol=rtol,atol=1e-14)
    return s.y[2]+s.y[3]
def study(seed=20261215):
    t=np.array([5.0*i/199 for i in range(200)]); sig=0.002
    g=Lcg(seed); data=[]
    for B0 in (1.0,2.0):
        y=study_model([2,0.5,1,0.1],t,B0,1e-13)
        data.append(np.array([y[i]+sig*g.gauss() for i in range(200)]))
    def res(k):
        return np.concatenate([(study_model(k,t,B0)-d)/sig for B0,d in zip((1.0,2.0),data)])
    for st in ([10,1,10,1],[1,1,1,1]):
        r=least_squares(res,st,bounds=(0,np.inf),x_scale='jac',xtol=1e-14,ftol=1e-14,gtol=1e-14)
        print('study seed',seed,'start',st,'chi2 %.6f'%(2*r.cost),'k',r.x,'nfev',r.nfev)
    print('data first', data[0][:3], data[1][:3])

# The same study on the noise of seed 4, where the iteration's coarse differences stall far from
# the minimum (near chi2 28,000) from 1/1/1/1 and the descent is the accurate Jacobian's.
def studyStalling():
    study(4)

# chain: 10 species, 9 reversible steps
KF=[1.5,0.8,2.2,1.1,0.6,1.9,1.3,0.9,2.5]
KB=[0.4,0.3,0.7,0.5,0.2,0.6,0.35,0.45,0.8]
SP='ABCDEFGHIJ'
CHAIN_EXP=[(0,(1,4,7)),(4,(0,5,9)),(9,(2,6,8))]  # start species, observed species
def chain_rhs(k):
    kf=k[0::2]; kb=k[1::2]
    def f(t,y):
        d=np.zeros(10)
        for i in range(9):
            r=kf[i]*y[i]-kb[i]*y[i+1]; d[i]-=r; d[i+1]+=r
        return d
    return f
def chain_model(k,t,start,obs,rtol=1e-11):
    y0=np.zeros(10); y0[start]=1.0
    s=solve_ivp(chain_rhs(k),(0,t[-1]),y0,t_eval=t,method='LSODA',rtol=rtol,atol=1e-14)
    return [s.y[o] for o in obs]
def chain():
    truth=[v for p in zip(KF,KB) for v in p]
    t=np.array([10.0*i/99 for i in range(100)]); sig=0.005
    g=Lcg(918); data=[]
    for start,obs in CHAIN_EXP:
        ys=chain_model(truth,t,start,obs,1e-13)
        data.append([np.array([y[i]+sig*g.gauss() for i in range(100)]) for y in ys])
    def res(k):
        out=[]
        for (start,obs),d in zip(CHAIN_EXP,data):
            ys=chain_model(k,t,start,obs)
            out+= [(y-dd)/sig for y,dd in zip(ys,d)]
        return np.concatenate(out)
    r=least_squares(res,[1.0]*18,bounds=(0,np.inf),x_scale='jac',xtol=1e-14,ftol=1e-14,gtol=1e-14)
    print('chain chi2 %.6f nfev %d'%(2*r.cost,r.nfev)); print('k',r.x)
    r2=least_squares(res,truth,x_scale='jac',xtol=1e-14,ftol=1e-14,gtol=1e-14)
    print('chain from truth chi2 %.6f'%(2*r2.cost))

def lanczos():
    x=np.arange(24)*0.05
    y=np.array([2.5134,2.0443,1.6684,1.3664,1.1232,0.9269,0.7679,0.6389,0.5338,0.4479,0.3776,0.3197,0.2720,0.2325,0.1997,0.1723,0.1493,0.1301,0.1138,0.1000,0.0883,0.0783,0.0698,0.0624])
    cert=[8.6816414977E-02,9.5498101505E-01,8.4400777463E-01,2.9515951832E+00,1.5825685901E+00,4.9863565084E+00]
    f=lambda b: b[0]*np.exp(-b[1]*x)+b[2]*np.exp(-b[3]*x)+b[4]*np.exp(-b[5]*x)-y
    print('lanczos SSR at certified %.10e'%np.sum(f(cert)**2))
    r=least_squares(f,[0.5,0.7,3.6,4.2,4,6.3],xtol=1e-15,ftol=1e-15,gtol=1e-15)
    print('lanczos start2 SSR %.10e'%(2*r.cost), r.x)
which=sys.argv[1:] or ['study','chain','lanczos']
for w in which: globals()[w]()
