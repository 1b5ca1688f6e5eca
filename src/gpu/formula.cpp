#include "gpu/formula.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "cli/args.hpp"
#include "ext/lua_formula.hpp"
#include "gpu/formula_lang.hpp"
#include "host/output.hpp"

namespace {

// Replaces every occurrence of from by to, left to right.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
  return s;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

bool nameChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

std::string removeBlanks(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') out += ch;
  return out;
}

// The whole number 1..max that v names, or 0.
int wholeIn(const std::optional<double>& v, int max) {
  if (!v || !(*v >= 1 && *v <= max) || *v != std::floor(*v)) return 0;
  return static_cast<int>(*v);
}

// Step 2: the function numbers of the placeholders.
void fillFnstr(DrawState& S) {
  if (bool(S.FractCombo3)) {
    S.fnstr[1] = S.fpar7;
    S.fnstr[2] = S.fpar8;
    S.fnstr[3] = S.fpar9;
    S.fnstr[4] = S.fpar10;
    return;
  }
  if (S.fpar1) S.fnstr[1] = S.fpar1;
  if (S.fpar2) S.fnstr[2] = S.fpar2;
  if (S.fpar5) S.fnstr[3] = S.fpar5;
  if (S.fpar6) S.fnstr[4] = S.fpar6;
  S.fnstr[5] = S.fpar9;
}

// Step 3: in start mode 3 the second function works on cc ("fn2(z" where z is
// the whole name).
std::string fn2OnCc(const std::string& s) {
  std::string out;
  const std::string pat = "fn2(z";
  size_t at = 0, from = 0;
  while ((at = s.find(pat, from)) != std::string::npos) {
    size_t end = at + pat.size();
    out += s.substr(from, at - from);
    if (end < s.size() && nameChar(s[end]))
      out += pat;
    else
      out += "fn2(cc";
    from = end;
  }
  return out + s.substr(from);
}

// Step 10 helper: the copy of the text without the assignments to z ("z=" at
// the start of a statement).
std::string withoutZAssign(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    bool stmtStart = k == 0 || s[k - 1] == ';';
    if (stmtStart && s.compare(k, 2, "z=") == 0) {
      ++k;
      continue;
    }
    out += s[k];
  }
  return out;
}

// Step 10: the first name directly followed by "=": its offset and length.
bool firstAssigned(const std::string& s, size_t& at, size_t& len) {
  for (size_t k = 0; k < s.size(); ++k) {
    if (!nameChar(s[k]) || (k > 0 && nameChar(s[k - 1]))) continue;
    size_t e = k;
    while (e < s.size() && nameChar(s[e])) ++e;
    if (e < s.size() && s[e] == '=' && !std::isdigit(static_cast<unsigned char>(s[k]))) {
      at = k;
      len = e - k;
      return true;
    }
  }
  return false;
}

std::string declarations(const std::string& kt, const std::vector<std::string>& vars, const std::string& cver) {
  std::string copy = withoutZAssign(kt);
  size_t at = 0, len = 0;
  std::string decl = " ", first;
  if (firstAssigned(copy, at, len)) {
    first = copy.substr(at, len);
    decl = "float2 " + replaceAll(copy.substr(at), "=", "; ");
  }
  // The text above declares one variable; any others are declared before it.
  std::string more;
  for (const std::string& v : vars)
    if (v != first) more += "float2 " + v + "; ";
  return more + decl + cver;
}

// Step 11: the library texts the text calls, with the ones they need.
std::string library(const std::string& text) {
  bool mark[kFormulaNames + 1] = {};
  mark[1] = true;
  for (int i = 2; i <= kFormulaNames; ++i) {
    if (!has(text, std::string(formulaNames[i].c2fns) + "(")) continue;
    mark[i] = true;
    for (int d : formulaNames[i].cdfns)
      if (d > 0) mark[d] = true;
  }
  std::string s = " ";
  for (int i = 1; i <= kFormulaNames; ++i)
    if (mark[i]) s += formulaNames[i].cfns;
  return s;
}

[[noreturn]] void missing(const char* what, int i) { methodStop(std::string(what) + std::to_string(i)); }

bool userFormulaSet(const DrawState& S) { return S.cmfu && !S.cmfu->empty(); }

// The parameter (1-10) that chooses the function of placeholder fn<i>.
int fnParameter(const DrawState& S, int i) {
  static const int combo3[6] = {0, 7, 8, 9, 10, 0};
  static const int other[6] = {0, 1, 2, 5, 6, 9};
  return bool(S.FractCombo3) ? combo3[i] : other[i];
}

// The value given with -par<k> on the command line (absent: not given).
std::optional<double> givenParameter(const DrawState& S, int k) {
  if (k < 1 || k >= static_cast<int>(S.fpar.size())) return std::nullopt;
  return S.fpar[static_cast<size_t>(k)];
}

// Methods whose host step leaves out an operator that has no number (the
// value before it goes on): 2713 (operator k3), 2717-2719 (par3).
bool hostSkipsOperator(double t) { return t == 2713 || t == 2717 || t == 2718 || t == 2719; }

// Every call op(A,B) of the text becomes (B).
std::string secondOperand(std::string s, const std::string& op) {
  const std::string head = op + "(";
  size_t at;
  while ((at = s.find(head)) != std::string::npos) {
    size_t k = at + head.size(), comma = std::string::npos;
    int depth = 0;
    for (; k < s.size(); ++k) {
      const char ch = s[k];
      if (ch == '(') ++depth;
      if (ch == ')' && depth-- == 0) break;
      if (ch == ',' && depth == 0 && comma == std::string::npos) comma = k;
    }
    if (k >= s.size() || comma == std::string::npos) break;  // not a call of two values
    s = s.substr(0, at) + "(" + s.substr(comma + 1, k - comma - 1) + ")" + s.substr(k + 1);
  }
  return s;
}

}  // namespace

bool rewriteFormula(const std::string& text, std::string& out, std::string& err) {
  return formula::rewriteInfix(text, out, err);
}

void FormulaParser(DrawState& S) {
  // 1. the text
  S.cFuns = " ";
  const bool user = userFormulaSet(S);
  std::string src;
  if (user) {
    src = *S.cmfu;
  } else {
    const double t = S.t;
    if (!(t >= 0 && t < static_cast<double>(S.cmf.size())) || S.cmf[static_cast<size_t>(t)].empty()) return;
    src = S.cmf[static_cast<size_t>(t)];
  }
  std::string text, err;
  // A formula from the command line carries the " z=" and "; " the option
  // may have added to the text as typed, whose limits it was checked for.
  formula::ParseOptions limits;
  if (user) limits.maxText += 5;
  if (!formula::rewriteInfix(src, text, err, limits)) methodStop(err);
  text = removeBlanks(text);
  // The rewritten text must itself be a formula of the language.
  formula::Ast check;
  if (!formula::parse(text, formula::Dialect::source, check, err, formula::compilerText())) methodStop(err);

  // 2. placeholders' function numbers
  fillFnstr(S);
  // 3. start mode 3
  if (S.fractype == 3) text = fn2OnCc(text);
  // 4. function placeholders. One whose parameter names no function is left
  // out, as the host steps of the methods leave such a function out; in a
  // formula from the command line only when its parameter was not given
  // (the function named with -par<k> counts, also where a random number was
  // put in its place).
  for (int i = 1; i <= 5; ++i) {
    const std::string fn = "fn" + std::to_string(i);
    if (!has(text, fn)) continue;
    int n = S.fnstr[i] ? wholeIn(S.fnstr[i], gFunN) : 0;
    if (!n && S.fnstr[i] && user) {
      if (std::optional<double> given = givenParameter(S, fnParameter(S, i))) {
        n = wholeIn(given, gFunN);
        if (!n) missing("missing fractal par", i);
      }
    }
    if (n)
      text = replaceAll(text, fn, std::string("c_") + mfns[n]);
    else
      text = replaceAll(replaceAll(text, "v_" + fn, ""), fn, "");
  }
  // 5. identity, parts
  text = replaceAll(replaceAll(text, "v_c_ident", ""), "c_ident", "");
  text = replaceAll(replaceAll(text, ".r", ".x"), ".i", ".y");
  // 6. operator placeholders. Where the method's host step leaves out an
  // operator without a number, the kernel takes the second value as well.
  const std::optional<double>* opPar[4] = {nullptr, &S.fpar3, &S.fpar7, &S.fpar8};
  for (int i = 1; i <= 3; ++i) {
    const std::string op = "op" + std::to_string(i);
    if (!has(text, op)) continue;
    std::optional<double> v = *opPar[i];
    if (!user && i == 1 && !v && S.t == 2713) v = S.k3;  // the host step's operator number
    int n = v ? wholeIn(*v, 5) : 0;
    if (n)
      text = replaceAll(text, op, std::string("c_") + mfos[n]);
    else if (!user && hostSkipsOperator(S.t))
      text = secondOperand(text, op);
    else if (v)
      missing("missing fractal operation par", i);
  }
  // 7. every call reads c_NAME(
  for (int i = 1; i <= kFormulaNames; ++i)
    text = replaceAll(text, std::string(gfns[i]) + "(", std::string("c_") + gfns[i] + "_(");
  text = replaceAll(replaceAll(text, "c_c_", "c_"), "_(", "(");
  text = replaceAll(replaceAll(text, "v_c_ident", ""), "c_ident", "");
  // 8. functions on both parts separately: OpenCL built-ins
  if (has(text, "v_")) {
    static const char* const vforms[][2] = {
        {"v_c_conj", ""},        {"v_c_cabs", "fabs"},      {"v_c_abs", "fabs"}, {"v_c_flip", "c_flip"},
        {"v_c_cotan", "1/tan"},  {"v_c_cotanh", "1/tanh"}, {"v_c_sqr(", "z*("}, {"v_c_cube", "z*z*"},
        {"v_c_", ""},            {"v_", ""},
    };
    for (const auto& r : vforms) text = replaceAll(text, r[0], r[1]);
  }
  // 9. placeholders left over
  for (int i = 1; i <= 5; ++i) {
    if (has(text, "fn" + std::to_string(i))) missing("missing fractal function par", i);
    if (has(text, "op" + std::to_string(i))) missing("missing fractal operation par", i);
  }
  S.formula = text;

  // The kernel's form of the text: real values where pairs are needed become pairs.
  formula::Ast ast;
  std::string kt = text;
  if (formula::parse(text, formula::Dialect::kernel, ast, err, formula::compilerText()))
    kt = formula::kernelText(ast);
  else if (user)
    methodStop(err);
  // 10. declarations
  S.cVers = declarations(kt, ast.vars, S.C_Ver);
  // 11. library
  S.cFuns = library(kt);
  // 12. step statement
  const bool zp1 = has(text, "zp1");
  S.fractFormula = std::string(BaseC) + (zp1 ? BaseZp1 : "") + kt + BaseCP;
  if (!user) return;

  // 13. the host step
  std::string body = std::string(BaseC) + (zp1 ? BaseZp1 : "") + text + BaseCP;
  body = replaceAll(body, "xabs = z.x + c.x; ord = z.y + c.y;", "AbsOrdFromZ(z);");
  body = replaceAll(replaceAll(replaceAll(body, ".x", ".r"), ".y", ".i"), "xabs", "abs");
  std::string locals;
  for (const std::string& v : ast.vars) locals += (locals.empty() ? "local " : ",") + v;
  if (!locals.empty()) locals += "; ";
  S.fractFormulaCu = "function (z,c) local z=z; " + locals + body + " return z; end";
  setFractFunCLu(S, S.fractFormulaCu);
  formulaBuildHostStep(S, ast);
}

std::string kernelSource(const DrawState& S) {
  double test = S.test ? *S.test : 0;
  if (!(test >= 0 && test <= 6 && test == std::floor(test)))
    methodStop("escape test " + numText(test) + " has no OpenCL form (tests 0 to 6 have one)");
  return S.cFuns + sourceFun + S.cVers + sourceBeg + S.fractFormula + bailouttest +
         bailoutft[static_cast<int>(test)] + "} " + sourceend;
}

bool userFormulaFromOption(const std::string& rest, std::string& cmfu, std::string& err) {
  err.clear();
  // The text as the compiler takes it, every ":" dropped, with the place of
  // each of its characters in the user's text.
  formula::SourceMap map;
  map.shown = rest;
  std::string core;
  std::vector<int> from;
  for (size_t k = 0; k < rest.size(); ++k) {
    if (rest[k] == ':') continue;
    core += rest[k];
    from.push_back(static_cast<int>(k));
  }
  if (core.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  const std::string prefix = has(core, "z=") ? "" : " z=";
  const std::string suffix = has(core, ";") ? "" : "; ";
  const std::string text = prefix + core + suffix;
  map.at.assign(prefix.size(), 0);
  map.at.insert(map.at.end(), from.begin(), from.end());
  map.at.resize(text.size(), static_cast<int>(rest.size()));
  formula::Ast a;
  formula::ParseOptions o;
  o.map = &map;
  if (!formula::parse(text, formula::Dialect::source, a, err, o)) return false;
  cmfu = text;
  return true;
}

void setUserFormula(DrawState& S, const std::string& rest) {
  std::string cmfu, err;
  if (userFormulaFromOption(rest, cmfu, err)) {
    S.cmfu = cmfu;
    S.cmfuErr.clear();
    S.fractFormulaCu.clear();
    S.formulaStep = formulaPendingStep;
  } else if (!err.empty()) {
    // A run of one image stops at once; a loop reports it for each image.
    if (!S.loop) vorlStop(err);
    S.cmfu.reset();
    S.cmfuErr = err;
  }
}

void formulaBeforePar(DrawState& S) {
  if (!S.cmfuErr.empty()) methodStop(S.cmfuErr);
  if (userFormulaSet(S) && S.fractFormulaCu.empty()) S.formulaStep = formulaPendingStep;
}

void formulaBeforeImage(DrawState& S) {
  if (userFormulaSet(S)) FormulaParser(S);
}

void formulaForEmptyTest(DrawState& S) {
  const bool due = S.fractFormula.empty() || bool(S.FunRandom) || bool(S.FunCycle) || S.par1 == "LOOP";
  if (due && (bool(S.UseCL) || userFormulaSet(S))) FormulaParser(S);
}
