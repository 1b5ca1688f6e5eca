#pragma once
// Split images: a fractal image drawn in four quarters by worker processes of
// this same program (or started from threads), then merged.
#include <string>
#include <vector>

#include "host/state.hpp"
#include "parallel/quarters.hpp"

// Reads "-cpu", "-part", "-c:" and "-thr" from arguments 6 to 40 (the first
// matching key of each argument wins). Runs at start-up when the method
// chosen there is a fractal (1809 .. 2800).
void parallelOptions(DrawState& S);

// A worker that knows the run that started it ("-part<n>@<pid>") ends when
// that run has ended: at once when the run started it directly, else (a
// launcher between them) as soon as a watching thread sees the run's end or
// the launcher ends. Called from parallelOptions.
void splitWorkerWatch(DrawState& S);

// Removes the part files of parts first .. last that a merge could read:
// "p<n>.png", "images/p<n>.jpg" and "images/p<n>.txt".
void removePartFiles(const DrawState& S, int first, int last);

// The grid of the parts: the tiles of "-tiles<c>x<r>", else 2 x 2 quarters.
vorl::TileGrid splitGrid(const DrawState& S);

// True when the part file of part n can be merged: "p<n>.png" reads as an
// image of the size of Im, or (text mode) "images/p<n>.txt" ends with its
// end mark.
bool partReadable(const DrawState& S, int n);

// A tile worker's part: "p<n>.png" of its rectangle alone (written under a
// temporary name, renamed when complete). False when it is not written.
bool writeTilePart(DrawState& S);

// The bounds of the current image as the quarters use them, from ixb, ixm,
// ixe and iye.
vorl::ImageBounds splitBounds(const DrawState& S);

// Before the workers start: part files of an earlier run are removed, so that
// they cannot be merged as new ones (kept when only rebuilding).
void splitImageBegin(DrawState& S);

// Starts the workers of the current image (quarters isn .. 4) and makes this
// process quarter 1. Writes "args.txt" for long command lines and appends the
// worker command line to "vorlc.log".
void VorlWorkers(DrawState& S);

// The argument vector of a worker without its quarter marker, and the
// "args.txt" text when the file is used (exposed for tests).
struct WorkerLine {
  std::vector<std::string> argv;
  std::string argsFile;  // empty: no file
  std::string logLine;   // the "vorlc.log" line
};
WorkerLine workerLine(DrawState& S);

// Starts the worker of quarter ii; false (and why) when it cannot start.
bool VorlLane(DrawState& S, const std::vector<std::string>& argv, int ii, std::string& why);

// Waits until every started worker has ended. True when all ended with
// status 0; otherwise the workers still running are ended and `why` names
// the quarter and its status.
bool PartsDone(DrawState& S, std::string& why);

// While this process draws its own quarter: when a worker has failed, the
// others are ended and the run stops with "Vorl thread" at once.
void splitCheckWorkers(DrawState& S);

// Ends and reaps the workers still running (error paths).
void splitAbandon(DrawState& S);

// Merges quarter `q` of part file `pn` ("p1" .. "p4") into Im: the part image
// in image mode, the records of "<curdir><pn>.txt" in text mode. False (and
// why) when the part cannot be read.
bool CopyPartImage(DrawState& S, const std::string& pn, const vorl::Quarter& q, bool out2txt,
                   const std::string& curdir, std::string& why);

// After this process drew its own quarter: its JPEG, the wait for the
// workers and the merge. Stops the run with "Vorl thread" when a worker failed.
void splitImageEnd(DrawState& S);
