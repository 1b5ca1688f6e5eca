#pragma once
// The formula compiler: turns the formula text of a fractal method (cmf[t])
// or a formula given on the command line (cmfu, option "-cl") into
//  - the step statement of an OpenCL kernel with the declarations and the
//    library of complex functions it needs (fields formula, cFuns, cVers,
//    fractFormula; kernelSource assembles the whole kernel), and
//  - for a command-line formula, the host step of the formula driver
//    (method 2800): the Lua text fractFormulaCu compiled into the global
//    FractFunCLu(z, c), and the same step evaluated natively, which the
//    driver calls (S.formulaStep).
// The language (see gpu/formula_lang.hpp) also takes the infix operators
// + - * / ^, which are rewritten into calls of c_add ... c_pow first.
#include <string>

#include "host/state.hpp"

// ---- kernel fragments ------------------------------------------------------------
extern const char* const sourceFun;
extern const char* const C_VerText;  // start value of the field C_Ver
extern const char* const sourceBeg;
extern const char* const BaseC;
extern const char* const BaseZp1;
extern const char* const BaseCP;
extern const char* const bailouttest;
extern const char* const bailoutft[7];  // escape tests 0-6
extern const char* const sourceend;

// ---- name tables, index 1..34 (0 unused) ----------------------------------------
constexpr int kFormulaNames = 34;
struct FormulaName {
  const char* c2fns;  // the name looked for in the text (followed by "(")
  const char* cfns;   // its library text
  int cdfns[3];       // library texts it needs besides its own (0: none)
};
extern const FormulaName formulaNames[kFormulaNames + 1];
// The renaming order of step 7: operators, LogHypot, SqrtHypot, then the 27
// function names from log10 back to sin.
extern const char* const gfns[kFormulaNames + 1];

// ---- compiling -------------------------------------------------------------------
// Compiles cmfu when set, else cmf[t] (nothing to do when the method has
// neither). Results: formula, cFuns, cVers, fractFormula; for cmfu also
// fractFormulaCu, the Lua global FractFunCLu and the host step. A formula that
// cannot be compiled stops the image (MethodError) with a message that says why:
// "missing fractal par<i>", "missing fractal function par<i>", "missing
// fractal operation par<i>", or a "formula error at position <n>: ..." text;
// all of them are errors of the image (methodStop): a loop goes on.
void FormulaParser(DrawState& S);

// The kernel source of the last compilation, in its fixed order: cFuns,
// sourceFun, cVers, sourceBeg, fractFormula, bailouttest, bailoutft[test]
// (test unset counts as 0), "} ", sourceend. An escape test without a kernel
// form (other than 0-6) stops the run.
std::string kernelSource(const DrawState& S);

// The formula text of a "-cl:<formula>" option (what follows "-cl:"). A
// text that is not blank is a formula: true when it is one of the language,
// with cmfu the text as the compiler takes it (" z=" in front when it has no
// "z=", "; " after it when it has no ";"; every ":" dropped); false with err
// ("formula error at position <n>: ..." with the text and a mark, the
// position counted in rest) when it is not. False with err empty: a blank
// text, no formula.
bool userFormulaFromOption(const std::string& rest, std::string& cmfu, std::string& err);

// The option's formula for the run: cmfu and a host step waiting for its
// compilation. A text that is no formula stops a run of one image at once
// (VorlError); in a loop it becomes cmfuErr (cmfu unset), the message each
// image stops with. A blank text changes nothing.
void setUserFormula(DrawState& S, const std::string& rest);

// The formula text with its infix operators rewritten into calls (unchanged
// when it has none). False with a positioned message when it is no formula.
bool rewriteFormula(const std::string& text, std::string& out, std::string& err);

// For the drawing loop, once per image before VorlPar: a formula given with
// -cl: that is no formula stops the image (cmfuErr); a formula not compiled
// yet gets the waiting step, for the first point that VorlPar computes.
void formulaBeforePar(DrawState& S);
// For the drawing loop, once per image right after VorlPar: with a
// command-line formula, compiles it (so the host step exists on a machine
// without OpenCL, and follows the image's parameters).
void formulaBeforeImage(DrawState& S);
// For the empty-fractal test of looped runs, at the start of each probe:
// compiles when nothing is compiled yet (fractFormula empty) or parameters
// are random, cycling or looping, and OpenCL or a command-line formula is in use.
void formulaForEmptyTest(DrawState& S);

// How many operations of the compiled formula the processor's vector lanes
// compute lane by lane through the library (sin, log, ...); -1 when the
// formula does not run in lanes at all.
int formulaOpsLaneByLane(const DrawState& S);

// The host step that the formula compiler installs as S.formulaStep for a
// command-line formula (gpu/formula_eval.cpp): z from (abs, ord), the
// formula, then abs, ord = the new z + c. Always returns 0.
int formulaHostStep(DrawState& S, Cx& z, const Cx& c, std::string& err);
// The step of a command-line formula before its first compilation (the
// first point of an image, computed before the image's parameters are
// final): z stays, abs, ord = z + c.
int formulaPendingStep(DrawState& S, Cx& z, const Cx& c, std::string& err);
