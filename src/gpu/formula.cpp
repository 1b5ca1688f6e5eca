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

[[noreturn]] void missing(const char* what, int i) { vorlStop(std::string(what) + std::to_string(i)); }

bool userFormulaSet(const DrawState& S) { return S.cmfu && !S.cmfu->empty(); }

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
  if (!formula::rewriteInfix(src, text, err)) vorlStop(err);
  text = removeBlanks(text);
  // The rewritten text must itself be a formula of the language.
  formula::Ast check;
  if (!formula::parse(text, formula::Dialect::source, check, err)) vorlStop(err);

  // 2. placeholders' function numbers
  fillFnstr(S);
  // 3. start mode 3
  if (S.fractype == 3) text = fn2OnCc(text);
  // 4. function placeholders
  for (int i = 1; i <= 5; ++i) {
    const std::string fn = "fn" + std::to_string(i);
    if (S.fnstr[i]) {
      if (!has(text, fn)) continue;
      int n = wholeIn(S.fnstr[i], gFunN);
      if (!n) missing("missing fractal par", i);
      text = replaceAll(text, fn, std::string("c_") + mfns[n]);
    } else {
      text = replaceAll(replaceAll(text, "v_" + fn, ""), fn, "");
    }
  }
  // 5. identity, parts
  text = replaceAll(replaceAll(text, "v_c_ident", ""), "c_ident", "");
  text = replaceAll(replaceAll(text, ".r", ".x"), ".i", ".y");
  // 6. operator placeholders
  const std::optional<double>* opPar[4] = {nullptr, &S.fpar3, &S.fpar7, &S.fpar8};
  for (int i = 1; i <= 3; ++i) {
    const std::string op = "op" + std::to_string(i);
    if (!*opPar[i] || !has(text, op)) continue;
    int n = wholeIn(*opPar[i], 5);
    if (!n) missing("missing fractal operation par", i);
    text = replaceAll(text, op, std::string("c_") + mfos[n]);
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
  if (formula::parse(text, formula::Dialect::kernel, ast, err))
    kt = formula::kernelText(ast);
  else if (user)
    vorlStop(err);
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
    vorlStop("escape test " + numText(test) + " has no OpenCL form (tests 0 to 6 have one)");
  return S.cFuns + sourceFun + S.cVers + sourceBeg + S.fractFormula + bailouttest +
         bailoutft[static_cast<int>(test)] + "} " + sourceend;
}

bool userFormulaFromOption(const std::string& rest, std::string& cmfu, std::string& err) {
  err.clear();
  std::string text = rest;
  if (!has(text, "z=")) text = " z=" + text;
  if (!has(text, ";")) text += "; ";
  std::string out;
  if (has(rest, "(z)")) {
    if (!formula::rewriteInfix(text, out, err)) return false;
    cmfu = text;
    return true;
  }
  // Without "(z)": a formula of the language that mentions z.
  formula::Ast a;
  std::string perr;
  if (!formula::parse(text, formula::Dialect::source, a, perr)) {
    // A malformed text that means to be a formula (it uses z and the
    // formula's signs) is reported; anything else is no formula.
    bool looksLikeFormula = false;
    for (size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] != 'z') continue;
      bool alone = (k == 0 || !nameChar(rest[k - 1])) && (k + 1 >= rest.size() || !nameChar(rest[k + 1]));
      if (alone) looksLikeFormula = true;
    }
    if (looksLikeFormula && rest.find_first_of("=+-*/^()") != std::string::npos) err = perr;
    return false;
  }
  bool mentionsZ = false;
  for (const formula::Node& nd : a.nodes)
    if (nd.kind == formula::Node::Name && nd.text == "z") {
      // the target of the added " z=" does not count
      if (!(nd.pos == 1 && !has(rest, "z="))) mentionsZ = true;
    }
  if (!mentionsZ) return false;
  cmfu = text;
  return true;
}

void formulaBeforeImage(DrawState& S) {
  if (userFormulaSet(S)) FormulaParser(S);
}

void formulaForEmptyTest(DrawState& S) {
  const bool due = S.fractFormula.empty() || bool(S.FunRandom) || bool(S.FunCycle) || S.par1 == "LOOP";
  if (due && (bool(S.UseCL) || userFormulaSet(S))) FormulaParser(S);
}
