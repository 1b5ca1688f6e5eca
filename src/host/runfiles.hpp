#pragma once
// What a run leaves behind when it is stopped from outside: the child
// processes it started and the files it is still writing. A stop signal
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends the children it knows, removes the
// unfinished files and then ends the process by the same signal. The handler
// is installed with the first registration; a signal that the process was
// started with ignored stays ignored.
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

// A child that a stop signal ends (with SIGTERM). Forget it before it is
// reaped, so that the signal never reaches a pid handed back to the system.
void stopWithRun(pid_t pid);
void forgetChild(pid_t pid);

// A file that a stop signal removes (a file being written, a file of this
// run's own); the slot number is given back to forgetFile. -1: no slot free
// or the name is too long (the file is then not removed by a signal).
int removeOnStop(const std::string& path);
void forgetFile(int slot);

// Writes path through write(f) into a temporary file beside it and renames it
// over path when write returned true and every byte reached the file: the
// name never holds a half-written file, and a failed write leaves an earlier
// file as it was. A target that is not a plain file (a device, a fifo, a
// symbolic link, a file with further hard links) is written in place, as
// before. False when nothing was written.
bool writeReplacing(const std::string& path, const std::function<bool(std::FILE*)>& write);

// The temporary name writeReplacing uses for path in this process.
std::string replacingTempName(const std::string& path);
