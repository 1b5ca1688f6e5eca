#pragma once
// A real one-node Slurm cluster on loopback for the tests: munged with its
// own key and socket, slurmctld and slurmd in the foreground with a generated
// slurm.conf (free ports; state, spool and logs in a temporary folder). Only
// root can run the daemons as configured (SlurmUser=root); without root or
// without the packages the cluster is not started and why() says so. The
// daemons are stopped by their pids when the cluster ends, also when its
// start failed half way.
#include <string>
#include <vector>

#include <sys/types.h>

class SlurmCluster {
 public:
  SlurmCluster() = default;
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;
  ~SlurmCluster() { stop(); }

  // Starts the daemons and waits (bounded) until the node is idle. False
  // with why() set when it cannot (skipped() tells whether that is a missing
  // precondition rather than a fault).
  bool start();
  void stop();

  const std::string& why() const { return why_; }
  bool skipped() const { return skipped_; }
  const std::string& conf() const { return conf_; }
  // The daemons' log files, for failure messages.
  std::string logs() const;

 private:
  bool fail(const std::string& why, bool skip = false);
  pid_t spawnDaemon(const std::vector<std::string>& argv, const std::string& out);

  std::string dir_, conf_, why_;
  bool skipped_ = false;
  std::vector<pid_t> pids_;  // in start order; stopped in reverse
};

// Runs a command (no shell) with stdin from /dev/null and its output in a
// file; the exit status, or -1 when it did not end within `seconds` (it is
// then killed).
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& dir, double seconds);
