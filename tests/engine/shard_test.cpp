// Shards of multi-image runs: the images of all shards together are the
// images of the whole run, byte for byte, each drawn by one shard only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.hpp"

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

namespace {

// The files a run wrote into images/, name -> bytes.
std::map<std::string, std::string> imagesOf(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir + "/images", ec)) out[e.path().filename().string()] = readFile(e.path());
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

// A diameter loop of curves (whose ring colours carry over from image to
// image), fractal radius and diameter loops, a colour-pattern list, a
// parameter loop, growing iteration limits, and a loop of split images.
TEST(ShardRun, ShardsTogetherEqualTheWholeRun) {
  struct Case {
    Words run;
    int shards;
    int places;  // images of the run (a split image also leaves its PNG)
  } cases[] = {
      {{"5", "loop240", "30", "4", "x", "-seed=3"}, 3, 6},
      {{"1850", "100", "loop246", "2", "64", "x", "-seed=4"}, 2, 5},
      {{"1850", "loop246", "20", "2", "100:104", "x", "-seed=2"}, 2, 5},
      {{"1925", "loop246", "20", "2", "64+100loop", "x", "-par1=0.3", "-par2=0.5", "-par5=0.25loop", "-seed=1"}, 3, 5},
      {{"1850", "loop248", "20", "2", "64", "x", "-seed=1", "-tiles2x2"}, 2, 3},
  };
  for (const auto& c : cases) {
    TempDir whole("shard"), parts("shard");
    std::string label;
    for (const auto& w : c.run) label += w + " ";
    RunResult r = runVorl(whole.path, c.run);
    ASSERT_EQ(r.status, 0) << label << r.err;
    auto want = imagesOf(whole.path);
    for (auto it = want.begin(); it != want.end();) it = it->first.rfind("vorl", 0) == 0 ? std::next(it) : want.erase(it);
    ASSERT_GE(want.size(), static_cast<size_t>(c.places)) << label;
    int drawn = 0;
    for (int i = 0; i < c.shards; ++i) {
      Words args = c.run;
      args.push_back("-shard" + std::to_string(i) + "/" + std::to_string(c.shards));
      RunResult s = runVorl(parts.path, args);
      ASSERT_EQ(s.status, 0) << label << s.err;
      const int skipped = count(s.out, " skipped");
      EXPECT_GE(skipped, 1) << label << s.out;
      drawn += c.places - skipped;
    }
    // Every image once: the shards skip all but their own.
    EXPECT_EQ(drawn, c.places) << label;
    auto got = imagesOf(parts.path);
    for (const auto& [name, bytes] : want) {
      ASSERT_TRUE(got.count(name)) << label << name;
      EXPECT_TRUE(got[name] == bytes) << label << name;
    }
  }
}

// "-shard" alone needs a Slurm job; a shard that does not exist is refused.
TEST(ShardRun, WithoutAJobOrOutOfRange) {
  TempDir d("shard");
  unsetenv("SLURM_ARRAY_TASK_ID");
  unsetenv("SLURM_PROCID");
  RunResult r = runVorl(d.path, {"5", "loop240", "30", "4", "x", "-seed=3", "-shard"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << r.err;
  RunResult o = runVorl(d.path, {"5", "loop240", "30", "4", "x", "-seed=3", "-shard3/3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("does not exist"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(d.path + "/images/vorl1.jpg"));
}
