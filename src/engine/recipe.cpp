// The recipe of an image: the argument list that draws the current image
// again as a single run, with every value the run drew at random given as the
// option that fixes it.
#include <cmath>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "engine/draw.hpp"
#include "host/output.hpp"
#include "host/recipe.hpp"

using cli::has;
using cli::hasNoCase;
using cli::upper;

namespace {

// Index n of a -par<n> option (the first index from 10 down that the argument
// holds, as the option pass reads it), 0 when it is none.
int parIndex(const std::string& a) {
  for (int n = 10; n >= 1; --n)
    if (has(a, "-par" + std::to_string(n))) return n;
  return 0;
}

// Whether the option pass reads a as the "fun" row (no earlier row matches).
bool funOption(const std::string& a) {
  for (const char* key : {"-par", "-bailm", "-fract", "src", "earlybail", "-color", "source"})
    if (has(a, key)) return false;
  return has(a, "fun");
}

// Position 1: the canvas word, then the method of this image.
std::string methodWord(const DrawState& S, const std::string& given) {
  const std::string up = upper(given);
  std::string rest = up;
  std::string canvas;
  if (has(up, "SCR") && S.screensize) canvas = "scr" + exactNum(*S.screensize) + "I";
  // A plain method (with or without a canvas word) stays as it was given.
  if (!canvas.empty()) {
    for (const char* w : {"SCR", "720P", "1080P", "1500P"}) rest = cli::removeAll(rest, w);
    if (size_t i = rest.find('I'); i != std::string::npos) rest = rest.substr(i + 1);
  }
  if (!has(up, "EEN") && !has(up, "LOOP") && toNumber(rest) && *toNumber(rest) == S.imageT) return given;
  if (S.UsrFunN && *S.UsrFunN > 1 && S.imageT == 2700) return canvas + "user" + exactNum(*S.UsrFunN);
  if (has(up, "USER") && S.imageT == 2700) return canvas + "user" + exactNum(S.UsrFunN.value_or(1));
  return canvas + exactNum(S.imageT);
}

// Position 5: the colour pattern this image was drawn with.
std::optional<std::string> patternWord(const DrawState& S, const std::optional<std::string>& a5) {
  if (!a5) return a5;
  const std::string& a = *a5;
  auto lead = toNumber(a.substr(0, a.find_first_of(":;+")));
  if (!lead) return a5;
  if (has(a, ":")) {
    if (has(a, "toimage")) return a5;  // a transition run stays as it is
    // "c:c" and not "c": a plain number would also set the ring count.
    return exactNum(S.colorR) + ":" + exactNum(S.colorR);
  }
  if (has(a, ";")) return exactNum(S.colorR) + ";" + exactNum(S.ColorRdUsed);
  if (has(a, "+")) return exactNum(S.colorR) + "+" + exactNum(S.maxiter);
  return a5;
}

}  // namespace

void BuildRecipe(DrawState& S) {
  if (S.outext && S.cpu < 2) {
    S.recipe.clear();
    return;
  }
  const auto& in = S.argsRead;
  auto at = [&](int n) -> std::optional<std::string> {
    return n >= 1 && n < static_cast<int>(in.size()) ? in[n] : std::nullopt;
  };
  int last = 0;
  for (int n = 1; n <= 40; ++n)
    if (at(n)) last = n;

  std::vector<std::optional<std::string>> out(1);
  // 1-4: method, diameter, radius and step of this image.
  out.push_back(methodWord(S, at(1).value_or("")));
  out.push_back(exactNum(S.imageX));
  out.push_back(exactNum(S.imageY));
  out.push_back(exactNum(S.imageS));
  out.push_back(patternWord(S, at(5)));
  const bool fract = bool(S.fract);
  const double edge[4] = {S.xm, S.ym, S.xm2, S.ym2};
  // Window edges that move from image to image (v:d, zoomin; a zoom moves
  // all four): each numeric edge becomes the edge of this image.
  bool moving = false;
  for (int n = 6; n <= 9; ++n)
    if (auto a = at(n); a && has(*a, ":") && toNumber(a->substr(0, a->find(':')))) moving = true;
  for (int n = 6; n <= std::max(last, 9); ++n) {
    std::optional<std::string> a = at(n);
    if (a) {
      const std::string& v = *a;
      if (n <= 9 && moving && fract && toNumber(v.substr(0, v.find(':')))) {
        a = exactNum(edge[n - 6]);
      } else if (v.rfind("-seed=", 0) == 0 || v.rfind("-seedimage=", 0) == 0 || hasNoCase(v, "ARGSFROMFILE") ||
                 v.rfind("-c:", 0) == 0 || v.rfind("-shard", 0) == 0 || parIndex(v) > 0 ||
                 (has(v, "-color") && has(v, "seeds") && !has(v, "-par"))) {
        // Given again below (seed, parameters, seeds); the launcher of
        // split runs belongs to the machine, not to the image, and the
        // image of a shard is one image of the run.
        a.reset();
      } else if (has(v, "-fract") && has(v, "test") && has(v, "loop") && !has(v, "-par")) {
        a = S.test ? "-fracttest=" + exactNum(*S.test) : std::optional<std::string>();
      } else if (funOption(v) && !has(v, "random") && has(v, "cycle")) {
        // The rotated parameters are given below.
        a = has(v, "name") ? std::optional<std::string>("-funname") : std::nullopt;
      }
    }
    // Positions 6 to 9 keep their place (they are window edges too).
    if (a || n <= 9) out.push_back(a);
  }
  out.push_back("-seed=" + std::to_string(vorlRunSeed()));
  out.push_back("-seedimage=" + std::to_string(vorlImageKey()));
  for (int n = 1; n <= 10; ++n) {
    const std::optional<double>* f[] = {nullptr,   &S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                        &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
    if (*f[n] && std::isfinite(**f[n])) out.push_back("-par" + std::to_string(n) + "=" + exactNum(**f[n]));
  }
  if (S.colorR == 235 || S.colorR == 390)
    out.push_back("-colorseeds=" + exactNum(S.redr) + "," + exactNum(S.redr2) + "," + exactNum(S.greenr) + "," +
                  exactNum(S.bluer));
  std::vector<std::string> words;
  for (size_t k = 1; k < out.size(); ++k) words.push_back(out[k].value_or(""));
  S.recipe = recipeLine(words);
}
