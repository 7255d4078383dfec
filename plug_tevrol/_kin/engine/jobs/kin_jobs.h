// kin_jobs.h: the life of a fit or DuvAvovi job as the program sees it, from the request
// until its end has been handled on the main thread. The screen that asks for a job opens
// it and the one that handles its end closes it; everything that must know whether a job
// is open, and which, asks here. A job's workers hold the fit records, fitSystem, the
// Jacobian copy and the repository's traces for that whole time.
#pragma once

enum KinJobKind { KJ_NONE = 0, KJ_FIT = 1, KJ_DUVAVOVI = 2 };

// Opens a job of the kind at its request (main thread); returns its run, from 1 up. A job
// already open of the same kind is replaced (its end no longer closes anything).
int kinJobOpen(KinJobKind kind);
// The end of run has been handled: the job closes. Another run's end closes nothing.
void kinJobClose(int run);
// The run of the open job of the kind; 0 when none of that kind is open.
int kinJobRun(KinJobKind kind);

// 1 while a job is open: opened and not yet closed, or a worker still on a fit or DuvAvovi
// job (a job stopped by the user works until its next poll).
int kinJobIsOpen();
// Which job is open; KJ_NONE when none.
KinJobKind kinJobOpenKind();

// The narrower question of what draws the fit records: a worker may still write them (a
// request not yet ended, a job working, a record being fitted).
int kinJobWorkerMayWrite();
// A request not yet ended or a fit or DuvAvovi job working, stopped or not.
int kinJobWorkerBusy();
// A DuvAvovi search works on a worker: its stores are being written.
int kinJobDuvAvoviWorking();
// A DuvAvovi request waits for its worker: no search works yet.
int kinJobDuvAvoviStarting();
