// Image files: names, saving, showing, animated GIFs, viewer batch files.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "engine/draw.hpp"
#include "engine/pass_inline.hpp"
#include "host/imagefile.hpp"
#include "host/output.hpp"
#include "host/recipe.hpp"
#include "host/runfiles.hpp"
#include "parallel/split.hpp"

extern char** environ;

namespace {

const char* const kImageDir = "images";

long long whole(double v) { return static_cast<long long>(std::floor(v)); }

// A worker of a split image that writes a part file: quarters 2 to 4, and
// every tile.
bool partWorker(const DrawState& S) { return S.part > 1 || (S.part >= 1 && S.tilec > 0); }

int rnd(double n) { return static_cast<int>(vorlRandom(n)); }

bool rawIs(const DrawState& S, int n, const char* word) {
  auto a = rawArg(S, n);
  return a && *a == word;
}
bool argIs(const DrawState& S, int n, const char* word) {
  auto a = argsAt(S, n);
  return a && *a == word;
}

// Name of function number v of the function list, or the number itself when
// it is not a function number.
std::string funName(double v) {
  if (v == std::floor(v) && v >= 1 && v <= gFunN) return mfns[static_cast<int>(v)];
  return shortNum(v);
}
std::string opName(double v) {
  if (v == std::floor(v) && v >= 1 && v <= 5) return mfos[static_cast<int>(v)];
  return shortNum(v);
}
// "_" and the function name, or "_0" when the parameter names no function
// (absent, zero, or not a function number).
std::string funOr0(const std::optional<double>& p) {
  if (!p || !(*p == std::floor(*p) && *p >= 1 && *p <= gFunN)) return "_0";
  return "_" + funName(*p);
}
std::string funAt(const std::optional<double>& p) { return "_" + (p ? funName(*p) : std::string("0")); }

bool inFunRange(const std::optional<double>& p) { return p && *p >= 0 && *p <= gFunN; }

// The "images" directory next to the working directory, created when missing.
void ensureDirFor(const std::string& path) {
  std::string prefix = std::string(kImageDir);
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
      (path[prefix.size()] == '/' || path[prefix.size()] == '\\')) {
    struct stat st;
    if (stat(kImageDir, &st) != 0) mkdir(kImageDir, 0777);
  }
}

// Starts a program with an argument vector; no shell, not waited for.
void spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // Viewers started earlier that have ended are reaped here, so none linger.
  static std::vector<pid_t> started;
  for (size_t k = 0; k < started.size();) {
    if (waitpid(started[k], nullptr, WNOHANG) != 0) {
      started[k] = started.back();
      started.pop_back();
    } else {
      ++k;
    }
  }
  pid_t pid = 0;
  if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) == 0) started.push_back(pid);
}

// Runs the viewer batch command (`batchpath`, e.g. "start vorlimg.bat") with
// an image name through the Windows command interpreter, as separate
// arguments. Only meaningful where the separator is a backslash.
void runBatch(const DrawState& S, const std::string& name) {
  if (S.dS != "\\" || S.batchpath.empty()) return;
  std::vector<std::string> argv = {"cmd.exe", "/c"};
  size_t p = 0;
  const std::string& b = S.batchpath;
  while (p < b.size()) {
    size_t q = b.find(' ', p);
    if (q == std::string::npos) q = b.size();
    if (q > p) argv.push_back(b.substr(p, q - p));
    p = q + 1;
  }
  argv.push_back(name);
  spawnDetached(argv);
}

std::string maybeText(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// The recipe as a comment extension of a GIF written frame by frame, right
// after the animation's start (before the first frame).
void writeGifRecipe(FILE* fp, const std::string& recipe) {
  const std::string block = gifRecipeBlock(recipe);
  if (!block.empty()) std::fwrite(block.data(), 1, block.size(), fp);
}

}  // namespace

std::string shortNum(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt("%lld", static_cast<long long>(v));
  return fmt("%.14g", v);
}

std::string ReplaceJpg(std::string_view name, std::string_view repl) {
  std::string out;
  out.reserve(name.size() + repl.size());
  size_t p = 0;
  while (p < name.size()) {
    if (p + 4 <= name.size() && name.compare(p + 1, 3, "jpg") == 0) {
      out.append(repl);
      p += 4;
    } else {
      out.push_back(name[p]);
      ++p;
    }
  }
  return out;
}

void OpenWithViewer(const std::string& path) {
  // A name that starts with "-" would read as an option of the viewer.
  spawnDetached({"xdg-open", !path.empty() && path[0] == '-' ? "./" + path : path});
}

bool WriteJpeg(gdImagePtr im, const std::string& path, const std::string& recipe) {
  if (!im) return false;
  ensureDirFor(path);
  // Under a temporary name until complete: a run stopped while writing never
  // leaves half an image under the image's name. The recipe goes in as the
  // bytes pass.
  return writeReplacing(path, [&](FILE* fp) {
    RecipeOutput out;
    gdImageJpegCtx(im, recipeOutputStart(out, fp, ImageKind::jpeg, recipe), 100);
    return recipeOutputEnd(out);
  });
}

bool WritePng(gdImagePtr im, const std::string& path, int level, const std::string& recipe) {
  if (!im) return false;
  ensureDirFor(path);
  return writeReplacing(path, [&](FILE* fp) {
    RecipeOutput out;
    gdImagePngCtxEx(im, recipeOutputStart(out, fp, ImageKind::png, recipe), level);
    return recipeOutputEnd(out);
  });
}

void ImageName(DrawState& S) {
  const std::string& dS = S.dS;
  // 1. Text output in a single process.
  if (S.outext && S.cpu < 2) {
    S.imagename = fmt("%s%sp%lld%s", kImageDir, dS.c_str(), whole(S.part), S.outext->c_str());
    return;
  }
  // 2. A worker process.
  if (partWorker(S)) {
    S.imagename = fmt("%s%sp%lld.jpg", kImageDir, dS.c_str(), whole(S.part));
    return;
  }
  // 3. "file" and a name at the mode-word position.
  int os = static_cast<int>(S.optionS);
  if (rawIs(S, os, "file")) {
    if (auto next = rawArg(S, os + 1)) {
      S.imagename = *next;
      return;
    }
  }
  // 4. Screen saver.
  if (S.screensaver) {
    S.imagename = ReplaceJpg(S.imagepath, fmt("s%lld.jpg", whole(S.t1)));
    return;
  }
  // 5. Descriptive names.
  bool random23 = maybeText(S.par2) == "RANDOM" || maybeText(S.par3) == "RANDOM";
  if (random23 || S.FunRandom || S.fractBskip || S.nameFormula) {
    std::string P;
    double t = S.t;
    if (S.mfic0n) {
      P = S.mfic2n ? "_2" : "";
      P += "-" + shortNum(*S.mfic0n);
    } else if (t == 2700 || S.UsrFunN.value_or(1) > 1) {
      P = "u" + shortNum(S.UsrFunN.value_or(1));
    } else if (t == 1710) {
      P = "_" + (S.fpar1 ? shortNum(*S.fpar1) : "") + "_" + (S.fpar2 ? shortNum(*S.fpar2) : "");
    } else if (S.ComboVorl) {
      P += funAt(S.fpar1);
      P += funOr0(S.fpar2);
      P += (S.fpar3 && (S.fpar2 || S.fpar6)) ? "_" + opName(*S.fpar3) : "_0";
      P += (S.fpar4 && (S.fpar8 || S.fpar10)) ? "_" + opName(*S.fpar4) : "_0";
      P += funAt(S.fpar5);
      P += funOr0(S.fpar6);
      P += funAt(S.fpar7);
      P += funOr0(S.fpar8);
      P += funAt(S.fpar9);
      P += funOr0(S.fpar10);
    } else if (S.FractCombo || S.FractCombo2) {
      P = funAt(S.fpar1) + funAt(S.fpar2) + "_" + (S.fpar3 ? opName(*S.fpar3) : "0");
      if (inFunRange(S.fpar5)) P += "_" + funName(*S.fpar5);
      if (S.FractCombo2) {
        if (inFunRange(S.fpar6)) P += "_" + funName(*S.fpar6);
        if (S.fpar7 && S.fpar8) P += "_" + shortNum(*S.fpar7) + "_" + shortNum(*S.fpar8);
        if (S.fpar9 && inFunRange(S.fpar9)) P += "_" + funName(*S.fpar9);
      }
    } else if (S.FractCombo3) {
      P = funAt(S.fpar7) + funAt(S.fpar8) + funAt(S.fpar9) + funAt(S.fpar10);
      if (S.fpar3) P += "_" + shortNum(*S.fpar3);
      P += "-" + (S.fpar1 ? shortNum(*S.fpar1) : "") + "_" + (S.fpar2 ? shortNum(*S.fpar2) : "");
    }
    if (S.fractype == 1) P = "-1" + P;
    std::string suffix;
    if (S.FractParam) {
      if (S.FunRandom)
        suffix = "_" + shortNum(std::floor(S.ix * 1000) / 1000) + "_" + shortNum(S.iy) + ".jpg";
      else
        suffix = fmt("_%f_%f.jpg", S.ix, S.iy);
    } else {
      suffix = fmt("_%lld_%lld.jpg", whole(S.x1 - 1), whole(S.y1 - 1));
    }
    S.imagename = fmt("%s%s%lld", kImageDir, dS.c_str(), whole(t)) + P + suffix;
    return;
  }
  // 6. Numbered names.
  S.imagename = fmt("%s%svorl%lld.jpg", kImageDir, dS.c_str(), whole(S.t1));
}

gdImagePtr OpenPng(DrawState& S, const std::string& name) {
  std::string err;
  gdImagePtr im = loadImageChecked(ReplaceJpg(name, ".png"), err, ImageKind::png);
  if (!err.empty()) printMessage(err);
  return im;
}

// Decides whether the drawing loop goes on (`f`).
void SetContinue(DrawState& S) {
  if (S.loop) {
    S.f = EndLoop(S) ? "n" : "y";
  } else if (hasFirstArg(S)) {
    S.f = "n";
  } else {
    printText("again? ");
    auto answer = readLine();
    // End of console input counts as "n": the run must end.
    S.f = (!answer || *answer == "n") ? "n" : "y";
  }
}

void VorlImage2(DrawState& S) {
  gdImagePtr im = S.Im;
  bool fract = bool(S.fract);
  // 1. Background fill of a curve drawing.
  if (im && argsAt(S, 5) && !S.ImageView && !fract) {
    int r = rnd(155), g = rnd(155), b = rnd(155);
    int col = gdImageColorAllocate(im, r, g, b);
    gdImageColorTransparent(im, col);
    gdImageAlphaBlending(im, 1);
    gdImageFill(im, static_cast<int>(S.x), 5, col);
    gdImageAlphaBlending(im, 0);
  }
  // 2. The name.
  ImageName(S);
  const std::string name = S.imagename.value_or("");
  // 3. Palette strip of a fractal, read back when recolouring.
  if (im && fract) {
    gdImageAlphaBlending(im, 0);
    int n = static_cast<int>(S.maxiter);
    for (int k = 1; k <= n; ++k)
      if (hasColorA(S, k)) gdImageSetPixel(im, k, 1, static_cast<int>(S.colorA[k]));
  }
  // 4. Text output is closed; otherwise the PNG.
  if (!im) {
    if (S.filedout) {
      std::fputs("\nPNG", S.filedout);
      const bool complete = std::fclose(S.filedout) == 0;
      S.filedout = nullptr;
      // A worker's text part takes its name once it is complete.
      if (S.partTextSlot >= 0) {
        const std::string tmp = replacingTempName(name);
        if (complete) std::rename(tmp.c_str(), name.c_str());
        else std::remove(tmp.c_str());
        forgetFile(static_cast<int>(S.partTextSlot));
        S.partTextSlot = -1;
      }
    }
  } else if (S.tilec > 0 && S.part >= 1) {
    // A tile: its rectangle alone.
    writeTilePart(S);
    printText(fmt("(%lld)", whole(S.part)));
  } else if (partWorker(S)) {
    // A part file lives only until the merge: written fast, read fast. The
    // main process waits for this process to end, not for a pause.
    WritePng(im, fmt("p%lld.png", whole(S.part)), 1, S.recipe);
    printText(fmt("(%lld)", whole(S.part)));
  } else if (S.cpu > 1) {
    WritePng(im, ReplaceJpg(name, ".png"), -1, S.recipe);
  } else {
    WritePng(im, "vorl.png", -1, S.recipe);
  }
  // 5. "theme": arcs in random transparent colours over the finished image.
  if (im && argIs(S, 5, "theme")) {
    gdImageAlphaBlending(im, 1);
    for (int i = 0; i <= 14; ++i)
      for (int j = 0; j <= 21; ++j) {
        if (!((j < 4 || j > 17) && (i < 4 || i > 10))) continue;
        int col = gdImageColorAllocateAlpha(im, rnd(255), rnd(255), rnd(255), 20 + rnd(90));
        int cx = rnd(20) + 40 * j, cy = 40 * i + rnd(20);
        int w = rnd(40) + rnd(j + 1), h = rnd(40) + rnd(i + 1);
        int s = rnd(60), e = 60 + rnd(300);
        gdImageFilledArc(im, cx, cy, w, h, s, e, col, gdArc);
      }
  }
  // 6. The JPEG.
  auto a6 = argsAt(S, 6);
  if (im && !(a6 && *a6 == "nosave")) {
    size_t rp = a6 ? a6->find("-imgrot") : std::string::npos;
    if (rp != std::string::npos) {
      double angle = std::atof(a6->c_str() + rp + 7);
      gdImagePtr rot = gdImageCreateTrueColor(static_cast<int>(S.xw), gdImageSY(im));
      if (rot) {
        gdImageCopyRotated(rot, im, gdImageSX(rot) / 2.0, gdImageSY(rot) / 2.0, 0, 0, gdImageSX(im),
                           gdImageSY(im), static_cast<int>(std::lround(angle)));
        WriteJpeg(rot, name, S.recipe);
        gdImageDestroy(rot);
      }
    } else if (!(S.UseCL && fract && !S.FunRandom && S.par1 != "LOOP" && S.cpu > 1) &&
               !(S.tilec > 0 && S.part >= 1)) {
      // (A tile's part is its PNG alone.)
      WriteJpeg(im, name, S.recipe);
    }
  }
  // 8. Showing.
  int os = static_cast<int>(S.optionS);
  bool argAfterMode = rawArg(S, os + 1).has_value();
  if (im && !S.loop && !argAfterMode) OpenWithViewer(name);
  if (S.ImageView) {
    std::string gif = S.screensaver ? ReplaceJpg(S.imagepath, fmt("s%lld.gif", whole(S.t1)))
                                    : ReplaceJpg(name, ".gif");
    runBatch(S, gif);
  }
  if (S.screensaver) {
    printLine("");
    if (static_cast<long long>(S.t1) % 50 == 9) {
      std::string shown = ReplaceJpg(S.imagepath, fmt("s%lld.jpg", whole(S.t1) - 8));
      if (S.dS == "/")
        OpenWithViewer(shown);
      else
        runBatch(S, shown);
    }
  }
  // 9. Colour for the next drawing.
  if (im) S.color = gdImageColorResolve(im, 1, 1, 1);
  // 10. Go on?
  SetContinue(S);
}

// ---- per-image animation -----------------------------------------------------

void AnimImageBegin(DrawState& S) {
  if (S.screensaver) {
    S.gifName = ReplaceJpg(S.imagepath, fmt("s%lld.gif", whole(S.t1)));
  } else {
    ImageName(S);
    const std::string image = S.imagename.value_or("");
    S.gifName = ReplaceJpg(image, ".gif");
    // A name without "jpg" (given with "file") stays as it is: the animation
    // then goes beside it, never over it.
    if (*S.gifName == image) S.gifName = image + ".gif";
  }
  int w = static_cast<int>(S.screensize.value_or(S.xw));
  int h = static_cast<int>(S.yh.value_or(550));
  for (gdImagePtr* p : {&S.gim, &S.tim, &S.pim})
    if (*p) {
      gdImageDestroy(*p);
      *p = nullptr;
    }
  if (S.gifImageOut) {
    std::fclose(S.gifImageOut);
    S.gifImageOut = nullptr;
  }
  S.gim = gdImageCreate(w, h);
  if (!S.gim) return;
  double redm = S.redm.value_or(125), greenm = S.greenm.value_or(177), bluem = S.bluem.value_or(190);
  auto clamp = [](double v) { return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int n = 1; n <= 256; ++n) {
    double r = n < redm ? n : n - redm;
    double g = n < greenm ? greenm - n : n - greenm;
    double b = n < bluem ? bluem - n : n;
    gdImageColorAllocate(S.gim, clamp(r), clamp(g), clamp(b));
  }
  S.gifImageOut = std::fopen("vorl.gif", "wb");
  if (S.gifImageOut) {
    gdImageGifAnimBegin(S.gim, S.gifImageOut, 0, 0);
    writeGifRecipe(S.gifImageOut, S.recipe);
  }
  S.tim = gdImageCreate(w, h);
  S.pim = gdImageCreate(w, h);
  if (S.tim) gdImagePaletteCopy(S.tim, S.gim);
}

void AnimImageFrame(DrawState& S) {
  if (!S.gifImageOut || !S.tim) return;
  if (S.fract && S.Im) {
    gdImagePtr conv = gdImageCreatePaletteFromTrueColor(S.Im, 0, 256);
    if (conv) {
      gdImageDestroy(S.tim);
      S.tim = conv;
    }
  }
  gdImagePtr prev = (S.z >= 2 && S.pim && gdImageSX(S.pim) == gdImageSX(S.tim) &&
                     gdImageSY(S.pim) == gdImageSY(S.tim))
                        ? S.pim
                        : nullptr;
  gdImageGifAnimAdd(S.tim, S.gifImageOut, 1, 0, 0, 2, gdDisposalNone, prev);
}

void AnimImageEnd(DrawState& S) {
  if (S.gifImageOut) {
    gdImageGifAnimEnd(S.gifImageOut);
    std::fclose(S.gifImageOut);
    S.gifImageOut = nullptr;
    if (S.gifName) {
      std::remove(S.gifName->c_str());
      ensureDirFor(*S.gifName);
      std::rename("vorl.gif", S.gifName->c_str());
    }
  }
  for (gdImagePtr* p : {&S.gim, &S.tim, &S.pim})
    if (*p) {
      gdImageDestroy(*p);
      *p = nullptr;
    }
}

// ---- run animation -------------------------------------------------------------

// Every frame is the whole image as saved (the picture of its JPEG, in the
// GIF's 256 colours): the curve background's transparent mark is a JPEG-only
// matter and is left out of the frame, and no frame depends on the one before.
void AnimRunFrame(DrawState& S) {
  if (!S.Im) return;
  const int transparent = gdImageGetTransparent(S.Im);
  gdImageColorTransparent(S.Im, -1);
  gdImagePtr fr = gdImageCreatePaletteFromTrueColor(S.Im, 0, 256);
  gdImageColorTransparent(S.Im, transparent);
  if (!fr) return;
  gdImageColorTransparent(fr, -1);
  if (!S.gifRunOut) {
    S.gifRunOut = std::fopen("vorl.gif", "wb");
    if (!S.gifRunOut) {
      gdImageDestroy(fr);
      return;
    }
    gdImageGifAnimBegin(fr, S.gifRunOut, 1, 0);
    // The animation of a run carries the recipe of its first image.
    writeGifRecipe(S.gifRunOut, S.recipe);
    printText(" starting animation in vorl.gif ");
  }
  gdImageGifAnimAdd(fr, S.gifRunOut, 1, 0, 0, 10, gdDisposalNone, nullptr);
  if (S.DebugInfo) {
    std::string g = ReplaceJpg(S.imagename.value_or("vorl.jpg"), ".gif");
    ensureDirFor(g);
    int size = 0;
    void* data = gdImageGifPtr(fr, &size);
    if (data) {
      if (FILE* fp = std::fopen(g.c_str(), "wb")) {
        writeWithRecipe(fp, ImageKind::gif, data, static_cast<std::size_t>(size), S.recipe);
        std::fclose(fp);
      }
      gdFree(data);
    }
  }
  gdImageDestroy(fr);
}

void AnimRunEnd(DrawState& S) {
  if (S.gifRunOut) {
    gdImageGifAnimEnd(S.gifRunOut);
    std::fclose(S.gifRunOut);
    S.gifRunOut = nullptr;
  }
  if (S.gifRunPrev) {
    gdImageDestroy(S.gifRunPrev);
    S.gifRunPrev = nullptr;
  }
}
