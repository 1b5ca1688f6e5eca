#pragma once
// Shards of a multi-image run: "-shard<i>/<n>" draws the images whose place
// k in the run (0, 1, 2, ...) has k mod n = i; "-shard" alone takes i and n
// from a Slurm job array or job step.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cli {

struct Shard {
  int i = 0;
  int n = 0;  // 0: no shards
};

// Looks up an environment variable (nullopt when it is not set).
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The rest of a "-shard" option ("" or "<i>/<n>") as a shard. Empty rest:
// from a job array (i = (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) /
// SLURM_ARRAY_TASK_STEP, n = SLURM_ARRAY_TASK_COUNT), else from a job step
// (SLURM_PROCID, SLURM_NTASKS). False, and why, when it is malformed, out of
// range (0 <= i < n) or there is no Slurm job to take it from.
bool parseShard(const std::string& rest, const EnvLookup& env, Shard& out, std::string& why);

// The seed all shards of one Slurm job share when no "-seed" is given: from
// SLURM_ARRAY_JOB_ID (a job array) or SLURM_JOB_ID; nullopt outside a job.
// `job` receives the id it came from.
std::optional<uint64_t> slurmJobSeed(const EnvLookup& env, std::string& job);

// The process environment.
EnvLookup processEnv();

}  // namespace cli
