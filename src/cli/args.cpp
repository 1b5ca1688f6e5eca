// The start-up argument pass: merged argument list, favourites, run mode,
// canvas size, colour pattern, diameter/radius loops, step divisor, viewer
// files, rotation word, start-up line and window edges.
#include "cli/args.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/shard.hpp"
#include "cli/text.hpp"
#include "host/imagefile.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"
#include "host/startup.hpp"
#include "host/textfile.hpp"

using namespace cli;

const char* const kUsage =
    "usage: vorl <method> <diameter> <radius> <step> <colours> [edges|mode] [options...]\n"
    "  method: 1-2800 | scr720p|scr1080p|scr1500p|scr<width>I + method | loop[<n>|-<n>] | screen[<n>] | user<n>\n"
    "  diameter, radius: <n> | loop<n>[m|rev] | random    step: <n> | 1/<divisor>\n"
    "  colours: <pattern>[:<last>|:toimage<n>][;<shift>|;loop|;-loop][+<iterations>[loop]] | animgif | theme | file <name>\n"
    "  edges (6-9): <left>[:<d>|:zoomin[<n>]] <up> <right> <down>; or recolor [file:<png>|red=<n>...] | nosave\n"
    "  window: gl [spin<n>|nospin|exit|rot<n>|flat|morph|spindraw|full|...] | slide<n> file:<base> | glimport<n>\n"
    "  options: -seed=<n> -seedimage=<k> -par1..-par10=<number|function|operator> -bailm=<n> -fract=mandel|julia|julc=z\n"
    "    -fractoutput -fractalt=<n> -fractalt2=<n> -fractaltinit<n> -fractmirror -fractparameters -fractmorph=<n>\n"
    "    -fracttest=<test>[loop] -srcwide -earlybailoff -fractBskip -skiplong<n> -animgif debug\n"
    "    -funrandom -funcycle -funname -formulaname -formulasimpl\n"
    "  colour: -colorfill[=<n>|=fun<n>|:<image>] -colorsort<red|green|blue>[reverse] -colorshade<...>\n"
    "    -colorseeds=<r>,<r2>,<g>,<b>\n"
    "    -color<n>texture=<image> source<n>:<image> cfile:<palette image> cifile:<flam3> -csfile:<image> -cefile:<image>\n"
    "  formulas and OpenCL: -cl -cl:<formula> -clfloat -gpu -gpu<n> -gpuall\n"
    "  split images: -cpu4 -cpu4rebuild -thr -outtext -c:<launcher>\n"
    "    -tiles<c>x<r>[resume|rebuild] (1-16 each) -jobs<k>; many images: -shard<i>/<n> | -shard (Slurm)\n"
    "  recipes: vorl again <image> [args...] | vorl recipe <image> | vorl gallery [folder]\n"
    "  files, examples and details: README.md";

std::optional<std::string> argsAt(const DrawState& S, int n) {
  if (n < 1 || n >= static_cast<int>(S.args.size())) return std::nullopt;
  return S.args[n];
}

std::optional<std::string> rawArg(const DrawState& S, int n) {
  if (n < 0 || n >= static_cast<int>(S.arg.size())) return std::nullopt;
  return S.arg[n];
}

bool hasFirstArg(const DrawState& S) { return S.arg.size() > 1; }

namespace {

// Largest canvas the program agrees to allocate (width, and width x height):
// the limit for image files read as well.
constexpr double kMaxSide = kMaxImageSide;
constexpr double kMaxPixels = kMaxImagePixels;

// The file an argument marker names: a split run hands its workers a file of
// its own, "-argsfromfile=args-<pid>.txt"; any other marker reads "args.txt".
std::string argsFileOf(const std::string& marker) {
  const std::string key = "ARGSFROMFILE=";
  size_t p = upper(marker).find(key);
  if (p == std::string::npos) return "args.txt";
  const std::string name = marker.substr(p + key.size());
  const std::string digits = name.size() > 9 ? name.substr(5, name.size() - 9) : "";
  if (name.rfind("args-", 0) == 0 && name.size() > 9 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
      digits.find_first_not_of("0123456789") == std::string::npos)
    return name;
  return "args.txt";
}

void mergeArgs(DrawState& S) {
  S.args.assign(41, std::nullopt);
  int n = static_cast<int>(S.arg.size()) - 1;
  bool marker = false;
  std::string file = "args.txt";
  for (int k : {n, n - 1})
    if (k >= 0 && hasNoCase(S.arg[k], "ARGSFROMFILE")) {
      if (!marker) file = argsFileOf(S.arg[k]);
      marker = true;
    }
  if (S.argsFromRecipe) {
    // An image drawn again: the whole list is the recipe's, an empty entry
    // an absent position.
    for (int k = 1; k <= 40 && k <= n; ++k)
      if (!S.arg[k].empty()) S.args[k] = S.arg[k];
    S.argsRead = S.args;
    return;
  }
  if (!hasFirstArg(S) || marker) {
    InputText argsFile(file);
    if (!argsFile.err.empty()) printMessage(argsFile.err + ", not read");
    std::istream& in = argsFile.in;
    if (in) {
      std::string line;
      for (int k = 1; k <= 40 && readTextLine(in, line, file); ++k) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        S.args[k] = line;
      }
      S.argsfromfile = true;
    }
  }
  // An empty argument on the command line leaves its position absent (so that
  // options can follow a position that is not given). Without "args.txt"
  // the command line gives all 40 positions (a recipe's command line may be
  // longer than 20).
  const int fromLine = (!hasFirstArg(S) || marker) ? 20 : 40;
  for (int k = 1; k <= fromLine && k <= n; ++k)
    if (S.arg[k].empty() && k > 1)
      S.args[k].reset();
    else
      S.args[k] = S.arg[k];
  S.argsRead = S.args;
}

void readFavourites(DrawState& S) {
  S.favPar.assign(1, FavEntry{});
  S.favNum = 0;
  // Only a plain file: a device or a pipe could go on without end.
  InputText file("favorite.lst");
  if (!file.err.empty()) printMessage(file.err + ", not read");
  std::istream& in = file.in;
  if (!in) return;
  // Words separated by white space, line ends included; read line by line.
  std::string line;
  std::istringstream words;
  auto next = [&]() -> std::optional<double> {
    std::string w;
    while (!(words >> w)) {
      if (!readTextLine(in, line, "favorite.lst")) return std::nullopt;
      words.clear();
      words.str(line);
    }
    return toNumber(w);
  };
  for (;;) {
    FavEntry e;
    e[0] = next();
    if (!e[0]) break;
    e[1] = next();
    e[2] = next();
    S.favPar.push_back(e);
    if (!e[1] || !e[2]) break;  // the words after an unreadable number are not numbers either
  }
  S.favNum = static_cast<double>(S.favPar.size() - 1);
}

void modeWord(DrawState& S) {
  auto a5 = rawArg(S, 5), a6 = rawArg(S, 6);
  if (a5 && (*a5 == "animgif" || *a5 == "gl"))
    S.optionS = (a6 && has(*a6, "spin")) ? 7 : 6;
  else
    S.optionS = 5;
  if (auto c = num(a5)) {
    S.cyclenum = *c;
    S.cyclefull = true;
  } else {
    S.cyclenum = 1100;
  }
  int n = static_cast<int>(S.arg.size()) - 1;
  if (n >= 1 && S.arg[n] == "debug") S.DebugInfo = true;
}

void checkCanvas(double w, double h) {
  if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels))
    vorlStop(fmt("canvas size %.0f x %.0f cannot be allocated (largest side %.0f, at most %.0f pixels)", w,
                 h, kMaxSide, kMaxPixels));
}

void canvasSize(DrawState& S) {
  std::string& p = S.par1;
  if (!has(p, "SCR")) return;
  p = removeAll(p, "SCR");
  double size = 1024;
  if (has(p, "720P")) {
    size = 1024;
    p = removeAll(p, "720P");
  } else if (has(p, "1080P")) {
    size = 1440;
    p = removeAll(p, "1080P");
  } else if (has(p, "1500P")) {
    size = 2048;
    p = removeAll(p, "1500P");
  } else if (has(p, "I")) {
    // The width is the number written right before the first "I" (other
    // words such as the rest of SCREEN may come before it).
    size_t at = p.find('I');
    size_t from = at;
    while (from > 0 && (std::isdigit(static_cast<unsigned char>(p[from - 1])) || p[from - 1] == '.')) --from;
    if (from > 0 && from < at && (p[from - 1] == '-' || p[from - 1] == '+')) --from;
    auto v = toNumber(p.substr(from, at - from));
    // A width needs a number before the "I" and something after it; other
    // forms keep the preset 1024.
    if (v && at + 1 < p.size()) size = std::floor(*v);
    p.erase(from, at + 1 - from);
  }
  S.screensize = size;
  S.yh = std::floor(0.75 * size);
  checkCanvas(size, *S.yh);
}

bool fileReadable(const std::string& path) {
  std::string err;
  FILE* f = openInputFile(path, err);
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void writeFileText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    printLine("cannot write " + path);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void screenSaver(DrawState& S) {
  std::string pv = fmt("%s\\Windows Photo Viewer\\PhotoViewer.dll", envText("ProgramFiles").c_str());
  std::string sh = fmt("%s\\system32\\shimgvw.dll", envText("SystemRoot").c_str());
  if (fileReadable(pv))
    S.ImageView = pv;
  else if (fileReadable(sh))
    S.ImageView = sh;
  else
    S.ImageView.reset();
  S.screensaver = true;
  S.cyclenum = 900;
  S.par1 = removeAll(S.par1, "EEN");
  if (auto v = toNumber(S.par1)) {
    S.t1 = *v;
    S.loop = false;
  } else {
    S.loop = true;
    S.t1 = 0;
  }
  S.t0.assign(static_cast<size_t>(S.methodmax) + 1, 0.0);
  // The images are named after the program but written in the working folder,
  // wherever the program itself lives.
  std::string prog = S.arg.empty() ? std::string() : S.arg[0];
  if (size_t cut = prog.find_last_of("/\\"); cut != std::string::npos) prog = prog.substr(cut + 1);
  if (prog.empty()) prog = "vorl";
  std::string img = replaceAnyCharThen(prog, "exe", ".jpg");
  S.imagepath = img != prog ? img : fmt("%s.jpg", prog.c_str());
  int os = static_cast<int>(S.optionS);
  auto mode = rawArg(S, os), dir = rawArg(S, os + 1);
  if (mode && *mode == "dir" && dir) {
    S.imagepath = fmt("%s%svorl.jpg", dir->c_str(), S.dS.c_str());
  } else if (!has(S.imagepath, S.dS)) {
    S.imagepath = fmt("%s%s%s", currentdir(), S.dS.c_str(), S.imagepath.c_str());
  }
  S.imagename = replaceAnyCharThen(S.imagepath, "jpg", "s1.jpg");
  if (S.dS == "\\") {
    std::string text = "%1";
    if (S.ImageView)
      text = "for %%I in (\"%1\") do set image=%%~sI\n"
             "for %%I in (\"" + *S.ImageView +
             "\") do start %SystemRoot%\\system32\\rundll32.exe %%~sI, ImageView_Fullscreen %image%\n"
             "exit";
    writeFileText("vorlimg.bat", text);
    S.batchpath = "start vorlimg.bat";
  }
  if (S.loop) S.par1 = "LOOP";
}

void methodLoop(DrawState& S) {
  S.loop = true;
  S.par1 = removeAll(S.par1, "LOOP");
  auto v = toNumber(S.par1);
  S.t1 = v ? *v - 1 : 0;
  if (S.t1 < 0) {
    S.t1 = std::fabs(S.t1);
    S.tloop = -1;
  } else {
    S.tloop = 1;
  }
  S.par1 = "LOOP";
}

void firstArgument(DrawState& S) {
  S.par1 = upper(argsAt(S, 1).value_or(""));
  canvasSize(S);
  if (has(S.par1, "/H") || has(S.par1, "-H")) {
    printLine(kUsage);
    throw VorlExit{0};
  }
  if (has(S.par1, "EEN")) {
    screenSaver(S);
  } else if (has(S.par1, "LOOP")) {
    methodLoop(S);
  } else if (has(S.par1, "USER")) {
    auto v = toNumber(after(S.par1, "USER"));
    S.UsrFunN = v ? *v : 1;
    S.par1 = "2700";
  }
  auto t = toNumber(S.par1);
  S.t = t ? *t : S.t1 + 1;
}

// The colour pattern of argument 5.
void colourPattern(DrawState& S) {
  S.ColorRd = 0;
  S.ColorRdc = 0;
  S.colorToIr = 0;
  S.ColorRmLoop = 0;
  auto a5 = argsAt(S, 5);
  if (!a5) return;
  const std::string arg = *a5;
  auto stepTo = [&](double a, double b) {
    S.ColorRb = a;
    S.ColorRe = b;
    if (a < b) {
      S.ColorRc = 1;
      S.ColorRb = a - 1;
    } else {
      S.ColorRc = -1;
      S.ColorRb = a + 1;
    }
  };
  auto plain = [&] {
    if (auto v = toNumber(arg)) S.colorR = *v;
  };
  // The shift part after ";" for the pattern p.
  auto shift = [&](double p, const std::string& d) {
    if (auto dv = toNumber(d)) {
      // A shift outside 0..p would leave palette positions unfilled.
      S.ColorRd = std::clamp(*dv, 0.0, std::max(p, 0.0));
    } else if (d == "loop") {
      S.ColorRd = 1;
      S.ColorRdc = 1;
    } else if (d == "-loop") {
      S.ColorRd = p;
      S.ColorRdc = -1;
    } else {
      S.ColorRd = vorlRandom(p);
    }
  };
  if (has(arg, ":")) {
    auto a = toNumber(before(arg, ":"));
    std::string rest = after(arg, ":");
    if (!a) return plain();
    if (auto b = toNumber(rest)) {
      stepTo(*a, *b);
    } else if (has(rest, "toimage")) {
      S.colorR = *a;
      S.ColorRe = 256;
      auto n = toNumber(removeAll(rest, "toimage"));
      S.colorToIr = n ? *n : 5;
      if (S.colorToIr > 1)
        S.ColorRc = 0;
      else
        stepTo(*a, 256);
    } else {
      stepTo(*a, 256);
    }
  } else if (has(arg, ";")) {
    auto p = toNumber(before(arg, ";"));
    std::string d = after(arg, ";");
    if (!p) {
      S.ColorRc = 1;
      S.ColorRb = 32;
      S.ColorRe = 257;
      S.args[5] = "33:257";
      shift(33, d);
      return;
    }
    S.colorR = *p;
    if (toNumber(d)) S.args[5] = numText(*p);
    shift(*p, d);
  } else if (has(arg, "+")) {
    auto p = toNumber(before(arg, "+"));
    if (!p) return plain();
    std::string m = after(arg, "+");
    S.colorR = *p;
    if (has(m, "loop")) {
      auto mv = toNumber(removeAll(m, "loop"));
      S.ColorRmLoop = 1;
      S.ColorRm = mv ? *mv - 1 : *p;
    } else {
      auto mv = toNumber(m);
      S.ColorRm = mv ? *mv : *p + 1;
    }
  } else {
    plain();
  }
}

bool fractalMethod(double t) { return t >= 1809 && t <= 2800; }

void diameterRadius(DrawState& S) {
  S.x1 = 45;
  S.y1 = 5;
  S.stepd2 = 1;
  S.stepd3 = 1;
  if (fractalMethod(S.t)) S.fract = true;
  const bool fr = fractalMethod(S.t);
  auto raw2 = rawArg(S, 2), raw3 = rawArg(S, 3);
  S.par2 = raw2 ? std::optional<std::string>(upper(*raw2)) : std::nullopt;
  if (S.par2) {
    std::optional<double> x1;
    std::string p = *S.par2;
    if (has(p, "LOOP")) {
      S.loop = true;
      p = removeAll(p, "LOOP");
      if (has(p, "REV")) {
        p = removeAll(p, "REV");
        S.tloop = -1;
      }
      if (has(p, "M")) {
        p = removeAll(p, "M");
        S.stepd2 = -1;
      }
      x1 = toNumber(p);
      S.par2 = "LOOP";
      if (!x1 && raw3) {
        auto r3 = toNumber(*raw3);
        x1 = (r3 ? *r3 : 45) + 4;
      }
      if (S.tloop == -1 && x1) S.t1 = *x1 + 1;
    } else if (has(p, "RANDOM")) {
      S.loop = true;
      S.par2 = "RANDOM";
      x1 = S.x1;
    } else {
      x1 = toNumber(*raw2);
    }
    if (!x1 || (!fr && *x1 < 45))
      S.x1 = 45;
    else if (*x1 > 250)
      S.x1 = 250;
    else
      S.x1 = *x1;
  }
  S.par3 = raw3 ? std::optional<std::string>(upper(*raw3)) : std::nullopt;
  if (S.par3 && has(*S.par3, "LOOP")) {
    S.loop = true;
    std::string p = removeAll(*S.par3, "LOOP");
    if (has(p, "M")) {
      p = removeAll(p, "M");
      S.stepd3 = -1;
    }
    auto y1 = toNumber(p);
    if (!y1 || (!fr && *y1 < 5))
      S.y1 = 5;
    else if (!fr && *y1 > S.x1 - 3)
      S.y1 = S.x1 - 3;
    else
      S.y1 = *y1;
    S.par3 = "LOOP";
  } else if (S.par3 && has(*S.par3, "RANDOM")) {
    S.loop = true;
    S.par3 = "RANDOM";
  }
  S.x_0 = S.x1;
  S.y_0 = S.y1;
}

void stepDivisor(DrawState& S) {
  auto a4 = argsAt(S, 4);
  if (!a4 || !has(*a4, "/")) return;
  auto s = toNumber(before(*a4, "/"));
  S.s = s ? *s : 2;
  auto q = toNumber(after(*a4, "/"));
  // A divisor of 0 would make every later step infinite: it is ignored.
  if (q && *q != 0) {
    S.stepDiv = *q;
    S.args[4] = numText(S.s * *q);
    printText(fmt(" stepDiv=%f ", *q));
  } else {
    S.stepDiv.reset();
  }
}

void animationViewer(DrawState& S) {
  auto a5 = rawArg(S, 5);
  if (!(a5 && *a5 == "animgif")) {
    S.ImageView.reset();
    return;
  }
  S.colorR = 99;
  // The viewer batch file runs Windows programs; it is only written where
  // the Windows path convention is in use.
  if (S.dS != "\\") return;
  auto a6 = rawArg(S, 6);
  std::string pf = envText("ProgramFiles");
  std::string player = pf + "\\Windows Media Player\\*player.exe";
  std::string t = "@echo off\nfor %%I in (\"%1\") do set image=%%~sI\n";
  if (a6 && *a6 == "qt")
    t += "if not exist \"%ProgramFiles%\\QuickTime\\QuickTimePlayer.exe\" goto IE\n"
         "for %%I in (\"%ProgramFiles%\\QuickTime\\QuickTimePlayer.exe\") do start %%~sI %image%\n"
         "goto END\n:IE\n";
  if (!a6)
    t += "if not exist \"%ProgramFiles%\\Internet Explorer\\iexplore.exe\" goto MPLAYER\n"
         "for %%I in (\"%ProgramFiles%\\Internet Explorer\\iexplore.exe\") do start  %%~sI %image%\n"
         "goto END\n:MPLAYER\n";
  t += "for %%I in (\"" + player + "\") do start %%~sI" + (S.screensaver ? " /fullscreen" : "") +
       " %image%\n:END\n@echo on\n";
  std::error_code ec;
  std::filesystem::create_directories(currentdir(), ec);
  std::string path = fmt("%s%svorlanim.bat", currentdir(), S.dS.c_str());
  writeFileText(path, t);
  S.batchpath = path;
  S.ImageView = "\"" + player + "\"";
}

void rotationWord(DrawState& S) {
  auto a5 = argsAt(S, 5);
  if (!a5) return;
  S.spinPar = *a5;
  if (has(*a5, "rot")) {
    auto r = toNumber(removeAll(*a5, "rot"));
    S.roty = r;
    // The turn holds for every image (the set-up of an image keeps it).
    if (r) {
      S.flat_rot = true;
      S.rot_y = r;
    }
  }
}

// A whole number of digits alone that fits in 64 bits, or none.
std::optional<unsigned long long> unsignedNumber(const std::string& v) {
  if (v.empty() || v[0] == '-') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long k = std::strtoull(v.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return k;
}

// "-seedimage=<k>" (with a seed): the first image draws as image k of the
// run did, so that one image of a loop can be drawn again on its own.
void imageKeyOption(DrawState& S) {
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a || a->rfind("-seedimage=", 0) != 0) continue;
    const std::string v = a->substr(11);
    const auto k = unsignedNumber(v);
    if (!k || *k == 0) vorlStop("-seedimage= needs a whole number from 1, got \"" + v + "\"");
    vorlSetImageKey(*k);
    return;
  }
}

// "-shard<i>/<n>" (or "-shard" inside a Slurm job): this run draws only its
// share of the images. A worker of a split image draws its one image.
void shardOption(DrawState& S) {
  std::optional<std::string> word;
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a) continue;
    if (has(*a, "-part")) return;
    if (!word && has(*a, "-shard")) word = *a;
  }
  if (!word) return;
  cli::Shard sh;
  std::string why;
  if (!cli::parseShard(word->substr(word->find("-shard") + 6), cli::processEnv(), sh, why)) vorlStop(why);
  S.shardi = sh.i;
  S.shardn = sh.n;
}

// "-seed=<n>" among the options fixes the run's seed, so that a run (with all
// its random draws) can be made again; otherwise the seed drawn from the
// clock is printed. The shards of one Slurm job share a seed drawn from the
// job id.
void runSeed(DrawState& S) {
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a || a->rfind("-seed=", 0) != 0) continue;
    const std::string v = a->substr(6);
    const auto seed = unsignedNumber(v);
    if (!seed) vorlStop("-seed= needs a whole number, got \"" + v + "\"");
    vorlSetRunSeed(*seed);
    imageKeyOption(S);
    return;
  }
  std::string job;
  if (S.shardn > 0) {
    if (auto seed = cli::slurmJobSeed(cli::processEnv(), job)) {
      vorlSetRunSeed(*seed);
      printLine(fmt("random seed: -seed=%llu (from Slurm job ", static_cast<unsigned long long>(*seed)) + job + ")");
      return;
    }
  }
  vorlSetRunSeed(clockSeed());
  printLine(fmt("random seed: -seed=%llu", static_cast<unsigned long long>(vorlRunSeed())));
}

void startLine(DrawState& S) {
  double now = vorlTime();
  S.timeMs = now;
  S.randomMod = std::fabs(std::sin(S.timeMs / 1000));
  if (rawArg(S, 8) || bool(S.argsfromfile)) return;
  printLine(S.imagepath + " " + numText(S.timeMs) + " " + numText(S.randomMod) + " " +
            numText(std::fabs(std::cos(now / 10000)) / 100));
}

void windowEdges(DrawState& S) {
  S.xmzi = 20;
  DigPar e6 = SubDigPar(S, argsAt(S, 6));
  DigPar e7 = SubDigPar(S, argsAt(S, 7));
  DigPar e8 = SubDigPar(S, argsAt(S, 8));
  DigPar e9 = SubDigPar(S, argsAt(S, 9));
  S.xmb = e6.base, S.xms = e6.inc;
  S.ymb = e7.base, S.yms = e7.inc;
  S.xm2b = e8.base, S.xm2s = e8.inc;
  S.ym2b = e9.base, S.ym2s = e9.inc;
  auto a6 = argsAt(S, 6), a7 = argsAt(S, 7);
  if (a6 && has(*a6, "zoomin")) {
    S.xms = (3.25 - S.xmb + S.xm2b) / S.xmzi;
    S.xm2s = -S.xms;
  }
  if (a7 && has(*a7, "zoomin")) {
    S.yms = (2.5 - S.ymb + S.ym2b) / S.xmzi;
    S.ym2s = -S.yms;
  }
}

}  // namespace

DigPar SubDigPar(DrawState& S, const std::optional<std::string>& text) {
  DigPar r;
  if (!text) return r;
  auto v = toNumber(before(*text, ":"));
  if (!v) return r;
  if (has(*text, ":")) {
    std::string rest = after(*text, ":");
    if (auto d = toNumber(rest)) {
      r.inc = *d;
    } else if (has(rest, "zoomin")) {
      // A zoom count of 0 (or none) keeps the current one.
      auto n = toNumber(after(rest, "zoomin"));
      if (n && *n != 0) S.xmzi = *n;
      r.inc = (3 - 2 * *v) / S.xmzi;
    }
  }
  r.base = *v - r.inc;
  return r;
}

void startupArgs(DrawState& S) {
  S.elements.assign(2 * static_cast<size_t>(S.rot_cycl) + 1, 0.0);
  for (size_t n = 1; 2 * n < S.elements.size(); ++n) {
    S.elements[2 * n - 1] = static_cast<double>(n - 1);
    S.elements[2 * n] = static_cast<double>(n);
  }
  mergeArgs(S);
  readFavourites(S);
  modeWord(S);
  firstArgument(S);
  shardOption(S);
  runSeed(S);
  vorlReseed();
  colourPattern(S);
  diameterRadius(S);
  stepDivisor(S);
  animationViewer(S);
  rotationWord(S);
  startLine(S);
  windowEdges(S);
}
