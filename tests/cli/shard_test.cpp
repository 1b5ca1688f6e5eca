// The shard option: its words, and i and n from a Slurm job array or job step.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/shard.hpp"

namespace {

cli::EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(Shard, WordsAndSlurmVariables) {
  const std::map<std::string, std::string> array = {
      {"SLURM_ARRAY_TASK_ID", "7"}, {"SLURM_ARRAY_TASK_MIN", "5"}, {"SLURM_ARRAY_TASK_COUNT", "3"},
      {"SLURM_PROCID", "0"},       {"SLURM_NTASKS", "1"}};
  const std::map<std::string, std::string> stepped = {
      {"SLURM_ARRAY_TASK_ID", "14"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_STEP", "2"},
      {"SLURM_ARRAY_TASK_COUNT", "4"}};
  const std::map<std::string, std::string> step = {{"SLURM_PROCID", "3"}, {"SLURM_NTASKS", "4"}};
  struct Case {
    std::string rest;
    std::map<std::string, std::string> env;
    bool ok;
    int i, n;
    std::string why;  // part of the message when not ok
  } cases[] = {
      {"1/3", {}, true, 1, 3, ""},
      {"0/1", array, true, 0, 1, ""},  // given words win over the job
      {"", array, true, 2, 3, ""},     // the array wins over its step
      {"", stepped, true, 2, 4, ""},
      {"", step, true, 3, 4, ""},
      {"", {}, false, 0, 0, "SLURM_ARRAY_TASK_ID"},
      {"3/3", {}, false, 0, 0, "does not exist"},
      {"0/0", {}, false, 0, 0, "does not exist"},
      {"1-3", {}, false, 0, 0, "-shard needs <i>/<n>"},
      {"a/3", {}, false, 0, 0, "-shard needs <i>/<n>"},
      {"-1/3", {}, false, 0, 0, "-shard needs <i>/<n>"},
      {"", {{"SLURM_PROCID", "0"}}, false, 0, 0, "SLURM_NTASKS"},
      {"", {{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_STEP", "2"},
            {"SLURM_ARRAY_TASK_COUNT", "4"}}, true, 1, 4, ""},
      {"", {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_STEP", "2"},
            {"SLURM_ARRAY_TASK_COUNT", "4"}}, false, 0, 0, "no even steps"},
  };
  for (const auto& c : cases) {
    cli::Shard sh;
    std::string why;
    EXPECT_EQ(cli::parseShard(c.rest, envOf(c.env), sh, why), c.ok) << "-shard" << c.rest << " " << why;
    if (c.ok) {
      EXPECT_EQ(sh.i, c.i) << c.rest;
      EXPECT_EQ(sh.n, c.n) << c.rest;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

// All shards of one job share a seed: from the array's job id in a job
// array, else from the job id; none outside a job.
TEST(Shard, SeedFromTheJob) {
  std::string job;
  auto a = cli::slurmJobSeed(envOf({{"SLURM_ARRAY_JOB_ID", "41"}, {"SLURM_JOB_ID", "43"}}), job);
  ASSERT_TRUE(a);
  EXPECT_EQ(job, "41");
  auto b = cli::slurmJobSeed(envOf({{"SLURM_ARRAY_JOB_ID", "41"}, {"SLURM_JOB_ID", "42"}}), job);
  EXPECT_EQ(a, b);
  auto c = cli::slurmJobSeed(envOf({{"SLURM_JOB_ID", "42"}}), job);
  ASSERT_TRUE(c);
  EXPECT_EQ(job, "42");
  EXPECT_NE(*a, *c);
  EXPECT_LT(*c, 1000000000000ULL);
  EXPECT_FALSE(cli::slurmJobSeed(envOf({}), job));
}
