/*
 * Works out which share of a multi-image run this process draws, and a seed that the processes of
 * one Slurm job have in common. An explicit "<i>/<n>" is used first, then the job array variables,
 * then those of the job step; whichever source is found must be complete, with no fall back to the
 * next. Variables are read through the lookup passed in, for which processEnv supplies the real
 * environment.
 */
#include "cli/shard.hpp"

#include <cstdlib>

namespace cli {

namespace {

// A whole number of digits only, below 2^31.
std::optional<long> wholeNumber(const std::optional<std::string>& s) {
  // The length limit comes before the conversion, so std::stoll cannot overflow or throw; signs
  // and spaces are refused.
  if (!s || s->empty() || s->size() > 10 || s->find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long long v = std::stoll(*s);
  if (v > 0x7fffffffLL) return std::nullopt;
  return static_cast<long>(v);
}

}  // namespace

bool parseShard(const std::string& rest, const EnvLookup& env, Shard& out, std::string& why) {
  long i = 0, n = 0;
  if (!rest.empty()) {
    const size_t slash = rest.find('/');
    auto a = slash == std::string::npos ? std::nullopt : wholeNumber(rest.substr(0, slash));
    auto b = slash == std::string::npos ? std::nullopt : wholeNumber(rest.substr(slash + 1));
    if (!a || !b) {
      why = "-shard needs <i>/<n> (for example -shard0/3), or nothing inside a Slurm job array or job step; got \"-shard" +
            rest + "\"";
      return false;
    }
    i = *a;
    n = *b;
  } else if (auto id = wholeNumber(env("SLURM_ARRAY_TASK_ID"))) {
    auto lo = wholeNumber(env("SLURM_ARRAY_TASK_MIN"));
    auto count = wholeNumber(env("SLURM_ARRAY_TASK_COUNT"));
    auto step = wholeNumber(env("SLURM_ARRAY_TASK_STEP"));
    if (!lo || !count || *id < *lo) {
      why = "-shard: the Slurm job array gives no usable SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT";
      return false;
    }
    // A missing or zero step counts as 1, which also avoids a division by zero.
    const long s = step && *step > 0 ? *step : 1;
    if ((*id - *lo) % s != 0) {
      why = "-shard: the task ids of this Slurm job array are no even steps from SLURM_ARRAY_TASK_MIN; give -shard<i>/<n>";
      return false;
    }
    // Ids 10, 13, 16 and 19 have minimum 10 and step 3, so task 16 becomes shard 6 / 3 = 2 of 4.
    i = (*id - *lo) / s;
    n = *count;
  } else if (auto proc = wholeNumber(env("SLURM_PROCID"))) {
    auto tasks = wholeNumber(env("SLURM_NTASKS"));
    if (!tasks) {
      why = "-shard: the Slurm job step gives SLURM_PROCID but no SLURM_NTASKS";
      return false;
    }
    i = *proc;
    n = *tasks;
  } else {
    why = "-shard without <i>/<n> takes them from a Slurm job array (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, "
          "SLURM_ARRAY_TASK_COUNT) or job step (SLURM_PROCID, SLURM_NTASKS), and neither is set; give -shard<i>/<n>";
    return false;
  }
  // i cannot be negative here, so the upper end is enough. The result is written only after this
  // check; on failure `out` keeps its old content.
  if (n < 1 || i >= n) {
    why = "-shard" + (rest.empty() ? std::string() : rest) + ": the shard " + std::to_string(i) + " of " +
          std::to_string(n) + " does not exist (0 <= i < n)";
    return false;
  }
  out.i = static_cast<int>(i);
  out.n = static_cast<int>(n);
  return true;
}

std::optional<uint64_t> slurmJobSeed(const EnvLookup& env, std::string& job) {
  // The array id comes first because the tasks of an array have different SLURM_JOB_ID values and
  // would end up with different seeds.
  for (const char* name : {"SLURM_ARRAY_JOB_ID", "SLURM_JOB_ID"}) {
    auto id = wholeNumber(env(name));
    if (!id) continue;
    job = std::to_string(*id);
    // A seed of the run's usual size (below 10^12), the same for every
    // shard of the job.
    uint64_t x = static_cast<uint64_t>(*id) + 0x9e3779b97f4a7c15ULL;
    // Unsigned arithmetic wraps by definition, so each shard computes the same value, and
    // neighbouring job ids give widely different seeds.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x % 1000000000000ULL;
  }
  return std::nullopt;
}

EnvLookup processEnv() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace cli
