// The option pass over arguments 6 to 40, the function and operator names,
// and the catalogue look-ups the options ask for.
#include <cmath>
#include <cstdio>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "host/imagefile.hpp"
#include "gpu/formula.hpp"
#include "host/output.hpp"

using namespace cli;

// A name's index is the number that FunNameToNumber returns and parOption stores in fpar, so
// reordering the table changes what existing command lines mean. The array size here and in the
// header and gFunN have to grow together.
const char* const mfns[28] = {nullptr, "sin",  "sinh",  "asin", "asinh",  "cos",  "cosh",
                              "acos",  "acosh", "tan",  "tanh", "atan",   "atanh", "cotan",
                              "cotanh", "sqr", "sqrt", "log",  "exp",    "abs",  "cabs",
                              "conj",  "flip", "ident", "recip", "cube",  "root3", "log10"};
const char* const mfos[6] = {nullptr, "add", "sub", "mul", "div", "pow"};

// Names must match exactly. Any other text does not fail but yields a random function number: the
// draw is rounded and moved up by one, so r = 12.6 gives floor(13.1) + 1 = 14, "cotanh".
double FunNameToNumber(std::string_view name, double) {
  for (int n = 1; n <= gFunN; ++n)
    if (name == mfns[n]) return n;
  double r = vorlRandom(gFunN - 1);
  return std::floor(r + 0.5) + 1;
}

// A symbol and its word share one number ("^" and "pow" are both 5). Unlike FunNameToNumber, an
// unknown name gives no value, and parOption then leaves the parameter unset.
std::optional<double> OpNameToNumber(std::string_view name) {
  if (name == "+") return 1;
  if (name == "-") return 2;
  if (name == "*") return 3;
  if (name == "/") return 4;
  if (name == "^") return 5;
  for (int n = 1; n <= 5; ++n)
    if (name == mfos[n]) return n;
  return std::nullopt;
}

namespace {

// An image named by an option: JPEG when the name contains ".jpg", else PNG.
// An image refused before decoding (too large a picture) is reported and
// counts as a missing one.
gdImagePtr loadImage(const std::string& name) {
  std::string err;
  gdImagePtr im = loadImageChecked(name, err, has(name, ".jpg") ? ImageKind::jpeg : ImageKind::png);
  if (!err.empty()) printMessage(err);
  return im;
}

// The slot owns its image, so the old one is freed before the pointer is overwritten. The
// inequality test keeps a slot that is given its own image again from ending up with a destroyed
// one.
void replaceImage(gdImagePtr& slot, gdImagePtr im) {
  if (slot && slot != im) gdImageDestroy(slot);
  slot = im;
}

// -par<n>[=|:]<value>[loop]
void parOption(DrawState& S, const std::string& a) {
  // Counts down because the key is found as a substring: "-par10=3" also contains "-par1", and
  // counting up would take it for parameter 1 with the value "03".
  for (int n = 10; n >= 1; --n) {
    std::string key = "-par" + std::to_string(n);
    if (!has(a, key)) continue;
    std::string v = removeAll(removeAll(removeAll(a, key), "="), ":");
    bool loops = false;
    if (has(v, "loop")) {
      v = removeAll(v, "loop");
      loops = true;
      // An increment of 1 is the default; it stays for values of 1 and more, and the block after
      // the value is stored replaces it for positive values below 1.
      S.fparl[n] = 1;
    }
    std::optional<double> val = toNumber(v);
    // Text that is no number is read by position. A bare "loop" starts at 1, parameter 3 is an
    // operator, and 7 and 8 accept "random" (a draw of 30000 gives 3 - 2 = 1). The rest goes to
    // FunNameToNumber, so a misspelt function becomes a random one.
    if (!val) {
      if (v.empty() && loops)
        val = 1;
      else if (n == 3)
        val = OpNameToNumber(v);
      else if ((n == 7 || n == 8) && has(a, "random"))
        val = vorlRandom(40000) / 10000 - 2;
      else
        val = FunNameToNumber(v, n);
    }
    S.fpar[n] = val;
    // The increment is the power of ten at or below the value: 0.25 has the logarithm -0.6, whose
    // floor is -1, so it moves in steps of 0.1; 0.03 moves in steps of 0.01.
    if (loops && val && *val < 1) {
      // No increment follows from the logarithm of 0 or a negative value: 1 is used.
      if (*val > 0) S.fparl[n] = std::pow(10.0, std::floor(std::log10(*val)));
      printLine(" par" + std::to_string(n) + "=" + numText(*val) + " step=" + numText(*S.fparl[n]));
    }
    return;
  }
}

// -fract... group; false when no sub-row matched.
void fractOption(DrawState& S, const std::string& a) {
  // The first matching word wins and these are substring tests, so the order of the branches
  // decides what an option holding several of the words does.
  if (has(a, "mandel") || has(a, "-fract=1") || has(a, "-fract1")) {
    S.fractype = 1;
  } else if (has(a, "julia") || has(a, "-fract=2") || has(a, "-fract2")) {
    S.fractype = 2;
  } else if (has(a, "julc=z") || has(a, "-fract=3") || has(a, "-fract3")) {
    S.fractype = 3;
  } else if (has(a, "output")) {
    S.fractOutput = true;
  } else if (has(a, "alt")) {
    // The longer words come first because both contain "alt". The "=" keeps a plain number apart
    // from "alt2": "-fractalt=25" names formula 25, while "-fractalt25" is read as alt2 with 5.
    // Only the numbers are kept here; optionCatalogueLookups turns the two formula numbers into
    // operations once the catalogue is loaded.
    if (has(a, "altinit")) {
      if (auto n = toNumber(removeAll(after(a, "altinit"), "="))) S.altinit = *n;
    } else if (has(a, "alt2")) {
      if (auto n = toNumber(removeAll(after(a, "alt2"), "="))) S.mfic2n = *n;
    } else {
      if (auto n = toNumber(removeAll(after(a, "alt"), "="))) S.mfic0n = *n;
    }
  } else if (has(a, "mirror")) {
    S.MirrorQuater = true;
  } else if (has(a, "par")) {
    S.FractParam = true;
  } else if (has(a, "morph") || has(a, "morf")) {
    S.fractMorf = true;
    std::string rest = has(a, "morph") ? after(a, "morph") : after(a, "morf");
    auto n = toNumber(removeAll(rest, "="));
    S.fractMorfN = n ? *n : 40;
  } else if (has(a, "test")) {
    std::string v = removeAll(after(a, "test"), "=");
    // "loop" is cut out before the number is read, so "-fracttest=2loop" sets test 2 and the loop
    // flag together.
    if (has(v, "loop")) {
      v = removeAll(v, "loop");
      S.testloop = true;
    }
    if (auto n = toNumber(v)) {
      S.test = *n;
    } else {
      // "mod" (the modulus test) is the same as no test number.
      static const std::pair<const char*, double> words[] = {{"mod", 0}, {"real", 1}, {"imag", 2},
                                                              {"or", 3},  {"and", 4},  {"manh", 5},
                                                              {"manr", 6}};
      // A word outside the table ends up as 0, the same as "mod".
      S.test = 0;
      for (auto& [w, n] : words)
        if (v == w) S.test = n;
    }
  }
}

// Three forms share this option: ":<name>" fills from a picture, "fun<n>" from a formula, and
// anything else is a plain fill number, 1 when none is readable. The first two both set colorfill
// to -1 and differ in whether ImSrc or fillFunN carries the source.
void fillOption(DrawState& S, const std::string& a) {
  std::string rest = after(a, "fill");
  if (!rest.empty() && rest[0] == ':') {
    std::string name = rest.substr(1);
    S.colorfill = -1;
    // optionPass settles outext before it applies any option. With outext set no picture is
    // loaded, and that case and a failed load both fall back on formula 1812.
    if (!S.outext) {
      if (gdImagePtr im = loadImage(name)) {
        replaceImage(S.ImSrc, im);
        return;
      }
      printLine("failed to open " + name);
    }
    S.fillFunN = 1812;
    return;
  }
  rest = removeAll(rest, "=");
  if (rest.rfind("fun", 0) == 0) {
    auto n = toNumber(rest.substr(3));
    S.colorfill = -1;
    // The index is checked while still a double, so the cast to int only sees numbers the table
    // accepts; a missing or invalid number gives 1812.
    S.fillFunN = n && OpTable<Op>::validIndex(*n) ? static_cast<int>(*n) : 1812;
    return;
  }
  auto n = toNumber(rest);
  S.colorfill = n ? *n : 1;
}

void textureOption(DrawState& S, const std::string& a) {
  // The slot number stands between the two words: "-color3texture=wood.png" puts the picture in
  // slot 3. Without a number the current colorR is the slot.
  auto n = toNumber(before(after(a, "-color"), "texture"));
  double idx = n ? *n : S.colorR;
  std::string name = after(a, "texture");
  if (!name.empty() && (name[0] == '=' || name[0] == ':')) name.erase(0, 1);
  // Written as a negated range so that NaN is refused too. The upper limit bounds the resize
  // below, which grows the vector up to the slot asked for and fills the gap with null.
  if (S.outext || !(idx >= 0 && idx <= 1e6)) return;
  gdImagePtr im = loadImage(name);
  if (!im) return;
  auto k = static_cast<size_t>(idx);
  if (k >= S.texture.size()) S.texture.resize(k + 1, nullptr);
  replaceImage(S.texture[k], im);
}

void sourceOption(DrawState& S, const std::string& a) {
  std::string head = before(a, ":");
  auto n = toNumber(removeAll(head, "source"));
  // Set before the early return, so the number counts even when outext suppresses the picture. A
  // failed load leaves the earlier ImSrc in place; "-colorfill:<name>" writes the same slot, so
  // the later of the two options wins.
  S.SrcParamNum = n ? *n : 4;
  if (S.outext) return;
  if (gdImagePtr im = loadImage(after(a, ":"))) replaceImage(S.ImSrc, im);
}

// "-cl" turns OpenCL on; a text after "-cl:" is a formula (a text after
// "-cl" without the colon only when it holds "(z)"). "-clfloat" also keeps
// the device in single precision.
void clOption(DrawState& S, const std::string& a) {
  S.UseCL = true;
  const std::string rest = after(a, "-cl");
  // Only the exact rest "float" is the precision switch; with a colon in front, the same word is
  // taken as a formula.
  if (rest == "float") {
    S.clFloat = true;
    return;
  }
  const size_t colon = rest.find(':');
  if (colon != std::string::npos)
    setUserFormula(S, rest.substr(colon + 1));
  else if (has(rest, "(z)"))
    setUserFormula(S, rest);
}

// Each recognised word is cut out of t, so that the number is all that is left at the end.
// "-colorshade=redzgreen20" gives red 1 + green 4 = 5, direction 3 for red from "redz", the
// default 2 for green, and strength 20.
void colorShadeOption(DrawState& S, const std::string& arg) {
  std::string t = removeAll(removeAll(arg, "-colorshade"), "=");
  S.ColorShadeC = 0;
  S.shadeColorCa[1] = 0;
  S.shadeColorCa[2] = 0;
  // Entry 3 has no value after the reset in optionPass and gets one only when a "z" occurs or all
  // three colours are chosen.
  if (has(t, "z")) S.shadeColorCa[3] = 0;
  if (has(t, "red")) {
    S.ColorShadeC = 1;
    if (has(t, "redy"))
      S.shadeColorCredo = 2;
    else if (has(t, "redz"))
      S.shadeColorCredo = 3;
    t = removeAll(t, "red");
  }
  if (has(t, "blue")) {
    S.ColorShadeC += 2;
    if (has(t, "bluey"))
      S.shadeColorCblueo = 2;
    else if (has(t, "bluex"))
      S.shadeColorCblueo = 1;
    t = removeAll(t, "blue");
  }
  if (has(t, "green")) {
    S.ColorShadeC += 4;
    if (has(t, "greenz"))
      S.shadeColorCgreeno = 3;
    else if (has(t, "greenx"))
      S.shadeColorCgreeno = 1;
    t = removeAll(t, "green");
  }
  // The direction letters may go only now, since the tests for "redy", "bluex" and the like above
  // need them; left in, they would spoil the number.
  t = removeAll(removeAll(removeAll(t, "x"), "y"), "z");
  // "basep" has to be tested and removed before "base", which is a part of it.
  if (has(t, "basep")) {
    S.ColorShadeCbaseP = true;
    t = removeAll(t, "basep");
  }
  if (has(t, "base")) {
    S.ColorShadeCbase = true;
    t = removeAll(t, "base");
  }
  if (S.ColorShadeC == 0) S.ColorShadeC = 1;
  // 0 means that the option named no direction. optionPass zeroes the three fields first, so a
  // direction read above survives and only the gaps are filled.
  auto dflt = [](double& v, double d) {
    if (v == 0) v = d;
  };
  // The sum of red 1, blue 2 and green 4 lies between 1 and 7 here, because 0 was just made 1.
  // Where several colours are on, the defaults give each its own direction.
  switch (static_cast<int>(S.ColorShadeC)) {
    case 1: dflt(S.shadeColorCredo, 1); break;
    case 2: dflt(S.shadeColorCblueo, 2); break;
    case 3: dflt(S.shadeColorCredo, 1), dflt(S.shadeColorCblueo, 2); break;
    case 4: dflt(S.shadeColorCgreeno, 2); break;
    case 5: dflt(S.shadeColorCredo, 1), dflt(S.shadeColorCgreeno, 2); break;
    case 6: dflt(S.shadeColorCblueo, 1), dflt(S.shadeColorCgreeno, 2); break;
    case 7:
      dflt(S.shadeColorCredo, 1), dflt(S.shadeColorCgreeno, 2), dflt(S.shadeColorCblueo, 3);
      S.shadeColorCa[3] = 0;
      break;
  }
  if (has(t, "cloud")) {
    S.ShadeCloud = true;
    t = removeAll(t, "cloud");
  }
  if (has(t, "sum")) {
    S.ShadeSum = true;
    t = removeAll(t, "sum");
  }
  auto n = toNumber(t);
  S.ColorShade = n ? *n : 10;
}

// -colorseeds=<r>,<r2>,<g>,<b>: the seeds of the random colour schemes (234,
// 235, 390) as a recipe gives them. Anything else leaves them to be drawn.
void colorSeedsOption(DrawState& S, const std::string& a) {
  std::string rest = after(a, "seeds");
  if (!rest.empty() && (rest[0] == '=' || rest[0] == ':')) rest.erase(0, 1);
  double v[4];
  // The first three numbers end at a comma and the fourth is the whole rest. They are collected in
  // v first, so a bad list changes nothing in S: "1,2,3" returns at k = 2, where no comma is left.
  for (int k = 0; k < 4; ++k) {
    const size_t comma = rest.find(',');
    auto n = toNumber(k < 3 ? rest.substr(0, comma) : rest);
    if (!n || (k < 3 && comma == std::string::npos)) return;
    v[k] = *n;
    if (k < 3) rest.erase(0, comma + 1);
  }
  S.redr = v[0];
  S.redr2 = v[1];
  S.greenr = v[2];
  S.bluer = v[3];
  S.colorSeedsGiven = true;
}

// The first matching test takes the argument, so the order matters: "-colorfill=fun12" must be
// caught by "-color" before the test for "fun". "-part" also matches "-par", but parOption finds
// no number right behind it and changes nothing.
void applyOption(DrawState& S, const std::string& a) {
  if (has(a, "-par")) return parOption(S, a);
  if (has(a, "-bailm")) {
    if (auto n = toNumber(removeAll(after(a, "-bailm"), "="))) S.bailm = *n;
    return;
  }
  if (has(a, "-fract")) return fractOption(S, a);
  if (has(a, "src")) {
    if (has(a, "wide") || has(a, "full")) S.ss2 = 0.9;
    return;
  }
  if (has(a, "earlybail")) {
    S.EarlyBail = !(has(a, "off") || has(a, "no"));
    return;
  }
  if (has(a, "-color")) {
    if (has(a, "sort")) {
      // Codes 1 to 4 sort forward and 5 to 8 in reverse: green with "revers" is 2 + 4 = 6, and no
      // colour word counts as 4.
      double k = has(a, "red") ? 1 : has(a, "green") ? 2 : has(a, "blue") ? 3 : 4;
      if (has(a, "revers")) k += 4;
      S.ColorSort = k;
    } else if (has(a, "fill")) {
      fillOption(S, a);
    } else if (has(a, "shade")) {
      colorShadeOption(S, a);
    } else if (has(a, "texture")) {
      textureOption(S, a);
    } else if (has(a, "seeds")) {
      colorSeedsOption(S, a);
    }
    return;
  }
  if (has(a, "source")) return sourceOption(S, a);
  if (has(a, "fun")) {
    if (has(a, "random"))
      S.FunRandom = true;
    else if (has(a, "cycle"))
      S.FunCycle = true;
    if (has(a, "name")) S.nameFormula = true;
    return;
  }
  if (has(a, "animgif")) {
    S.animgif = true;
    return;
  }
  if (has(a, "skip")) {
    auto n = toNumber(removeAll(removeAll(removeAll(a, "-skiplong"), ":"), "="));
    S.SkipLongFract = n ? *n : 2;
    return;
  }
  if (has(a, "formula")) {
    if (has(a, "name")) S.nameFormula = true;
    if (has(a, "simpl")) S.SimpleFormula = true;
    return;
  }
  if (has(a, "-cl")) return clOption(S, a);
  if (has(a, "debug")) S.DebugInfo = true;
}

}  // namespace

void optionPass(DrawState& S) {
  bool multi = false, tiles = false, worker = false;
  // A first sweep fixes the output mode, because the options that load pictures look at outext;
  // otherwise the result would depend on the order of the arguments.
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a) continue;
    if (has(*a, "-out")) {
      if (has(*a, "text")) S.out2txt = true;
    } else if (has(*a, "-cpu")) {
      multi = true;
    } else if (has(*a, "-part")) {
      worker = true;
    } else if (has(*a, "-tiles")) {
      tiles = true;
    }
  }
  // A tile run merges text parts as a split run does; its workers (which
  // get the grid too) write them.
  if (tiles && !worker) multi = true;
  // "-outtext" alone, or with "-tiles" and "-part", sets the text extension. With "-cpu", or
  // "-tiles" without "-part", outext stays as it was.
  if (S.out2txt && !multi) S.outext = ".txt";
  if (argsAt(S, 6) == "recolor") S.recolor = true;
  S.ColorSort = 0;
  S.ColorShade = 0;
  S.ColorShadeC = 0;
  S.FunRandom = false;
  S.FunCycle = false;
  // Eleven entries let the parameters 1 to 10 be used as indices directly; entry 0 stays empty.
  S.fpar.assign(11, std::nullopt);
  S.fparl.assign(11, std::nullopt);
  S.fractype = 2;
  S.part = 0;
  S.cpu = 1;
  // The vector holds raw gd pointers, and clearing it alone would leak the pictures.
  for (gdImagePtr& im : S.texture)
    if (im) gdImageDestroy(im);
  S.texture.clear();
  S.shadeColorCredo = 0;
  S.shadeColorCblueo = 0;
  S.shadeColorCgreeno = 0;
  S.shadeColorCa.fill(std::nullopt);
  for (int n = 6; n <= 40; ++n)
    if (auto a = argsAt(S, n)) applyOption(S, *a);
  // Copies the parsed values into the ten single fields, so it has to follow the last applyOption;
  // parameters that were not given become unset.
  std::optional<double>* fp[11] = {nullptr, &S.fpar1, &S.fpar2, &S.fpar3, &S.fpar4, &S.fpar5,
                                   &S.fpar6, &S.fpar7, &S.fpar8, &S.fpar9, &S.fpar10};
  for (int n = 1; n <= 10; ++n) *fp[n] = S.fpar[n];
  // Both values are drawn together: without a first parameter, a second one from the command line
  // is replaced as well. The fpar vector keeps what was parsed.
  if (!S.fpar1 && S.t > 1712) {
    vorlReseed();
    S.fpar1 = vorlRandom(40000) / 10000 - 2;
    S.fpar2 = vorlRandom(40000) / 10000 - 2;
    printLine("abs par1 = " + numText(*S.fpar1) + " ord par2 = " + numText(*S.fpar2));
  }
}

void optionCatalogueLookups(DrawState& S) {
  // A fill picture that loaded sets no fillFunN, so nothing is looked up for it unless a formula
  // number was already there.
  if (S.colorfill && *S.colorfill == -1 && S.fillFunN > 0) S.fillFun = S.abssis.native(S.fillFunN);
  // Formula n of the catalogue: mfi[n] above 24, else the complex step mfl[n].
  auto formula = [&](double n) -> Op {
    int k = static_cast<int>(n);
    return n > 24 ? S.mfi.native(k) : S.mfl.native(k);
  };
  if (S.mfic0n) S.mfic0 = formula(*S.mfic0n);
  if (S.mfic2n) S.mfic02 = formula(*S.mfic2n);
}
