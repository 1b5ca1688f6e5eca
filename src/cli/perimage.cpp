// Per-image resolution of positions 1 to 4 (method, diameter, radius, step),
// with the console prompts for missing or out-of-range values.
#include <cmath>

#include "cli/args.hpp"
#include "cli/text.hpp"
#include "host/output.hpp"

using namespace cli;

namespace {

// Both ends belong to the range. ParDiameter keeps the result in S.fract, which frees a diameter
// or radius given on the command line from its limits.
bool fractalMethod(double t) { return t >= 1809 && t <= 2800; }

// The callers turn a missing number into 0, which lies outside each of their ranges, so an
// unreadable answer leads to the same prompt again.
std::optional<double> ask(const std::string& prompt) {
  printText(prompt);
  return toNumber(readLineOrStop());
}

// Whether the interactive 3D window is open (a field of the window part,
// looked up by name so that this file does not depend on it).
bool windowOpen(DrawState& S) {
  auto v = getNumber(S, "gl3D");
  return v && *v != 0;
}

// A method beyond the end of the record counts as not yet drawn.
double t0At(DrawState& S, double t) {
  if (t < 0 || t >= static_cast<double>(S.t0.size())) return 0;
  return S.t0[static_cast<size_t>(t)];
}

void setT0(DrawState& S, double t, double v) {
  // The bound keeps a stray number from growing the record without limit, and the tests come
  // before the cast, which is undefined for values that do not fit.
  if (t < 0 || !std::isfinite(t) || t > S.methodmax + 5) return;
  auto n = static_cast<size_t>(t);
  if (n >= S.t0.size()) S.t0.resize(n + 1, 0.0);
  S.t0[n] = v;
}

// Screen saver: a favourite not yet drawn, or 0 when there is none.
int pickFavourite(DrawState& S) {
  int n = static_cast<int>(S.favNum);
  bool any = false;
  // The drawing loop below ends only on an undrawn favourite, so it must be certain first that
  // there is one.
  for (int k = 1; k <= n; ++k)
    if (S.favPar[k][0] && t0At(S, *S.favPar[k][0]) == 0) any = true;
  if (!any) return 0;  // every favourite was drawn already: a random method instead
  for (;;) {
    // The draw can exceed n; such a number is thrown away and drawn again.
    int r = static_cast<int>(vorlRandom(n + 2));
    if (r <= n && S.favPar[r][0] && t0At(S, *S.favPar[r][0]) == 0) return r;
  }
}

double pickRandomMethod(DrawState& S) {
  for (long tries = 0;; ++tries) {
    // Once (nearly) every method was drawn, the record starts over.
    if (tries > 200000) {
      std::fill(S.t0.begin(), S.t0.end(), 0.0);
      tries = 0;
    }
    double r = vorlRandom(S.methodmax + 5);
    if (r > S.methodmax) continue;
    // A method without an x operation (2695, 2720-2799 unless the user file
    // supplies one) would stop the whole screen-saver run: draw again.
    if (S.abssis.size() > 0 && !S.abssis.has(static_cast<int>(r))) continue;
    bool orbit = r >= 1798 && r <= 1808;
    if (t0At(S, r) != 0) continue;
    // Methods 1798 to 1808 are never returned: they are entered as drawn and use up a count. With
    // t1 = 7, a draw of 1800 stores 7 there and t1 becomes 8.
    if (orbit) {
      setT0(S, r, S.t1);
      S.t1 += 1;
      continue;
    }
    return r;
  }
}

}  // namespace

std::optional<double> askMethod(DrawState& S) {
  return ask(fmt("enter method from 1 to %lld - ", whole(S.methodmax)));
}
std::optional<double> askDiameter(DrawState& S) { return ask("enter diameter from 45 to 250 - "); }
std::optional<double> askRadius(DrawState& S) {
  return ask(fmt("enter radius from 2 to %lld - ", whole(S.x - 3)));
}
std::optional<double> askStep(DrawState& S) { return ask("enter step from 2 to 20 - "); }

void ParMethod(DrawState& S) {
  // Records the image just finished under its method, so this must come before S.t is cleared; the
  // screen saver's draws rely on it to avoid repeats.
  setT0(S, S.t, S.t1);
  S.t1 += S.tloop;
  S.t = 0;
  S.favCur = 0;
  if (hasFirstArg(S)) {
    if (S.par1 == "LOOP") {
      S.t = S.t1;
      if (S.screensaver) {
        int fav = 0;
        // Even counts try a favourite while half the count is within the list: with 3 favourites,
        // 6 still qualifies and 8 does not.
        if (std::fmod(S.t1, 2) == 0 && S.t1 / 2 <= S.favNum) fav = pickFavourite(S);
        if (fav) {
          // A non-zero favCur makes ParDiameter and ParRadius take their values from the same row,
          // unless positions 2 or 3 ask for LOOP or RANDOM.
          S.favCur = fav;
          S.t = *S.favPar[fav][0];
        } else {
          S.t = pickRandomMethod(S);
        }
        printText(fmt("%lld (%lld, %lld, %lld): %lld, ", whole(S.t1), whole(S.redm.value_or(0)),
                      whole(S.greenm.value_or(0)), whole(S.bluem.value_or(0)), whole(S.t)));
      } else {
        printText(fmt("%lld: ", whole(S.t1)));
      }
    } else {
      S.t = toNumber(S.par1).value_or(0);
      printText(fmt("%lld : ", whole(S.t1)));
    }
  } else {
    printLine("interactive mode.");
  }
  // Also catches a plain loop that has run past methodmax, and interactive mode, where t is still
  // 0.
  while (S.t <= 0 || S.t > S.methodmax) {
    printLine(" " + S.par1 + " t=" + numText(S.t));
    S.t = askMethod(S).value_or(0);
  }
}

void ParDiameter(DrawState& S) {
  auto a4 = num(argsAt(S, 4));
  // For now s is half of argument 4, the increment by which x1 and y1 move; ParStep overwrites it
  // with the real step.
  S.s = a4 ? *a4 / 2 : 1;
  S.fract = fractalMethod(S.t);
  if (S.DebugInfo) printLine(S.par2.value_or("nil") + " " + numText(S.x1));
  const bool fr = bool(S.fract);
  std::optional<double> x;
  if (S.par2 == "LOOP" || S.par2 == "RANDOM") {
    vorlRandom(300);
    vorlReseed();
    vorlRandom(300);
    if (S.par2 == "RANDOM") {
      if (S.FractParam) {
        S.x1 = vorlRandom(40000) / 10000 - 2;
        if (S.FunRandom) S.fpar7 = vorlRandom(40000) / 10000 - 2;
      } else if (fr) {
        S.x1 = vorlRandom(300);
      } else {
        S.x1 = 45 + vorlRandom(200);
      }
    } else if (S.screensaver) {
      S.x1 = 55 + vorlRandom(194);
    }
    S.loop = true;
    // This image gets the current x1, and x1 moves on for the next: with x1 = 60, argument 4 = 4
    // and stepd2 = 1, x is 60 and x1 becomes 62.
    x = S.x1;
    S.x1 = S.x1 + S.s * S.stepd2;
    printText(S.FractParam ? fmt("%.4f, ", *x) : fmt("%lld, ", whole(*x)));
  } else if (S.favCur) {
    x = S.favPar[S.favCur][1];
  } else {
    x = num(argsAt(S, 2));
    if (x) S.x1 = *x + S.s;
  }
  S.x = x.value_or(0);
  // A fractal method with argument 2 given skips the limits, so small or negative values pass.
  if (!argsAt(S, 2) || !fr) {
    while (S.x < 45 || S.x > 250) {
      // With the 3D window open, a run that picks its own values draws a new one instead of
      // waiting at the console.
      if (windowOpen(S) && (S.screensaver || S.par2 == "RANDOM"))
        S.x = 55 + vorlRandom(194);
      else
        S.x = askDiameter(S).value_or(0);
    }
  }
  S.r1 = 2 * S.x;
}

// Needs ParDiameter to have run: it reads x for the upper limit, s for the increment and fract.
void ParRadius(DrawState& S) {
  const bool fr = bool(S.fract);
  std::optional<double> y;
  if (S.par3 == "LOOP" || S.par3 == "RANDOM") {
    if (S.screensaver || (S.par3 == "RANDOM" && !fr)) {
      // 4 < y1 < x - 3 has whole solutions only when x > 8.
      if (S.x > 8) {
        // Redraws until 4 < y1 < x - 3; for x = 9 only 5 is left.
        do {
          S.y1 = 1 + vorlRandom(S.x - 4);
        } while (!(S.y1 > 4 && S.y1 < S.x - 3));
      } else {
        S.y1 = 5;
      }
    } else if (S.par3 == "RANDOM") {
      if (S.FractParam) {
        S.y1 = vorlRandom(40000) / 10000 - 2;
        if (S.FunRandom) S.fpar8 = vorlRandom(40000) / 10000 - 2;
      } else {
        S.y1 = vorlRandom(300);
      }
    }
    S.loop = true;
    y = S.y1;
    S.y1 = S.y1 + S.s * S.stepd3;
    printText(fmt("%lld, ", whole(*y)));
  } else if (S.favCur) {
    y = S.favPar[S.favCur][2];
  } else {
    y = num(argsAt(S, 3));
    if (y) S.y1 = *y + S.s;
  }
  S.y = y.value_or(0);
  if (!argsAt(S, 3) || !fr) {
    while (S.y < 2 || S.y > S.x - 3) S.y = askRadius(S).value_or(0);
  }
  S.l = 2 * S.y;
}

void ParStep(DrawState& S) {
  auto a4 = argsAt(S, 4);
  if (a4) {
    S.s = toNumber(*a4).value_or(4);
    if (S.stepDiv) {
      S.s = S.s / *S.stepDiv;
      // Writing the quotient back makes the next image divide again: step 4 with divisor 2 gives
      // 2, 1, 0.5 and so on, until s drops below 2e-05 and the divisor is removed.
      S.args[4] = numText(S.s);
      printText(fmt(" step=%f ", S.s));
      if (S.s < 2e-05) S.stepDiv.reset();
    }
  } else if (hasFirstArg(S)) {
    S.s = 5;
  }
  while (S.s < 1e-08 || S.s > 20) S.s = askStep(S).value_or(0);
}

// The order carries data: the method decides fract, the diameter limits the radius, and ParStep
// comes last because it replaces the increment in s that the two before it use.
void VorlParArgs(DrawState& S) {
  ParMethod(S);
  ParDiameter(S);
  ParRadius(S);
  ParStep(S);
}
