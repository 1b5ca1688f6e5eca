// Tiles and shards on a real one-node Slurm cluster started for the tests
// (see slurm_cluster.hpp): tile workers through srun, and a job array of
// shards through sbatch, against single runs image for image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/parallel/run_support.hpp"
#include "tests/parallel/slurm_cluster.hpp"

using namespace runsupport;

namespace {

class SlurmRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cluster_ = std::make_unique<SlurmCluster>();
    ok_ = cluster_->start();
  }
  static void TearDownTestSuite() { cluster_.reset(); }
  void SetUp() override {
    if (ok_) return;
    if (cluster_->skipped()) GTEST_SKIP() << "no Slurm cluster: " << cluster_->why();
    FAIL() << "the Slurm cluster did not start: " << cluster_->why();
  }
  static std::unique_ptr<SlurmCluster> cluster_;
  static bool ok_;
};

std::unique_ptr<SlurmCluster> SlurmRun::cluster_;
bool SlurmRun::ok_ = false;

std::map<std::string, std::string> imagesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/images", ec))
    if (e.path().filename().string().rfind("vorl", 0) == 0) out[e.path().filename().string()] = readFile(e.path());
  return out;
}

const Words k1925 = {"1925", "100", "20", "2", "64", "x", "-par1=0.3", "-par2=0.5", "-seed=1"};

}  // namespace

// Tile workers started by srun (each its own job step on the cluster),
// in image and text mode: the merged image equals the single run.
TEST_F(SlurmRun, TilesThroughSrun) {
  struct Case {
    Words tiles;
  } cases[] = {{{"-tiles4x4", "-jobs2"}}, {{"-tiles3x1", "-outtext"}}};
  for (const auto& c : cases) {
    Dir d("slurm-tiles");
    RunResult single = runVorl(d.path, k1925);
    ASSERT_EQ(single.status, 0) << single.err;
    RunResult tiles = runVorl(d.path, concat(concat(k1925, c.tiles), {"-c:srun -N1 -n1 --quiet"}), "", 240);
    ASSERT_EQ(tiles.status, 0) << c.tiles[0] << tiles.err << cluster_->logs();
    EXPECT_EQ(differingPixels(d.at("vorl.png"), d.at("images/vorl1.png")), 0) << c.tiles[0];
    EXPECT_NE(tiles.out.find(c.tiles[0] == "-tiles4x4" ? "tiles 16/16" : "tiles 3/3"), std::string::npos)
        << tiles.out;
  }
}

// A job array of three shards over a diameter loop writes the six images of
// the unsharded run, each byte for byte, each drawn by one task only.
TEST_F(SlurmRun, ShardArrayWritesEveryImageOnce) {
  const Words run = {"5", "loop240", "30", "4", "x", "-seed=3"};
  Dir whole("slurm-whole"), shared("slurm-array");
  RunResult r = runVorl(whole.path, run);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto want = imagesOf(whole.path);
  ASSERT_EQ(want.size(), 6u);
  std::string script = "#!/bin/sh\nexec " + std::string(VORL_EXE);
  for (const auto& w : run) script += " " + w;
  script += " -shard\n";
  writeFile(shared.at("job.sh"), script);
  chmod(shared.at("job.sh").c_str(), 0755);
  CommandResult sb = runCommand({"sbatch", "--array=0-2", "--wait", "--quiet", "-o", "task-%a.out", "-e",
                                 "task-%a.err", "job.sh"},
                                shared.path, 240);
  ASSERT_EQ(sb.status, 0) << sb.out << cluster_->logs();
  const auto got = imagesOf(shared.path);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(got.count(name)) << name;
    EXPECT_TRUE(got.at(name) == bytes) << name;
  }
  // Each task drew the images at its places k (k mod 3 = task) and skipped
  // the others.
  for (int task = 0; task < 3; ++task) {
    const std::string out = readFile(shared.at("task-" + std::to_string(task) + ".out"));
    for (int k = 0; k < 6; ++k) {
      const std::string place = std::to_string(k + 1) + " : " + std::to_string(240 + 2 * k) + ",";
      const size_t at = out.find(place);
      ASSERT_NE(at, std::string::npos) << task << " " << place << out;
      const size_t next = out.find(" : ", at + place.size());
      const bool skipped = out.substr(at, next == std::string::npos ? std::string::npos : next - at).find("skipped") !=
                           std::string::npos;
      EXPECT_EQ(skipped, k % 3 != task) << "task " << task << " place " << k << ": " << out;
    }
  }
}

// Without -seed the tasks of one array share a seed drawn from the job id
// and print it.
TEST_F(SlurmRun, ShardsOfOneJobShareASeed) {
  Dir shared("slurm-seed");
  writeFile(shared.at("job.sh"), "#!/bin/sh\nexec " + std::string(VORL_EXE) + " 5 loop246 30 4 x -shard\n");
  chmod(shared.at("job.sh").c_str(), 0755);
  CommandResult sb =
      runCommand({"sbatch", "--array=0-1", "--wait", "--quiet", "-o", "task-%a.out", "job.sh"}, shared.path, 240);
  ASSERT_EQ(sb.status, 0) << sb.out << cluster_->logs();
  std::string seeds[2];
  for (int task = 0; task < 2; ++task) {
    const std::string out = readFile(shared.at("task-" + std::to_string(task) + ".out"));
    const size_t at = out.find("random seed: -seed=");
    ASSERT_NE(at, std::string::npos) << out;
    seeds[task] = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(seeds[task].find("(from Slurm job "), std::string::npos) << seeds[task];
  }
  EXPECT_EQ(seeds[0], seeds[1]);
  EXPECT_EQ(imagesOf(shared.path).size(), 3u);
}
