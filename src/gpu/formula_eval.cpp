// The host step of a command-line formula, evaluated natively.
//
// The compiled formula becomes a list of operations on slots of complex values
// that calls the functions of the host library (methods/vorlfun.hpp): the same
// functions the Lua step FractFunCLu calls under the names c_sin ..., so both
// give the same values, while this one costs no interpreter call per
// iteration. The "v_" forms of the kernel (OpenCL built-ins on both parts)
// and products like z*(x) work on both parts here as well; a plain number
// meets a pair as (x, x) in them, as a scalar does in OpenCL.
#include <cmath>
#include <cstdlib>

#include "gpu/formula.hpp"
#include "gpu/formula_lang.hpp"
#include "gpu/formula_ops.hpp"
#include "methods/vorlfun.hpp"

namespace {

using Ins = DrawState::FormulaIns;
using namespace formula;

struct Builtin {
  const char* name;
  double (*g)(double);
};
const Builtin kBuiltins[] = {
    {"sin", [](double x) { return std::sin(x); }},     {"sinh", [](double x) { return std::sinh(x); }},
    {"asin", [](double x) { return std::asin(x); }},   {"asinh", [](double x) { return std::asinh(x); }},
    {"cos", [](double x) { return std::cos(x); }},     {"cosh", [](double x) { return std::cosh(x); }},
    {"acos", [](double x) { return std::acos(x); }},   {"acosh", [](double x) { return std::acosh(x); }},
    {"tan", [](double x) { return std::tan(x); }},     {"tanh", [](double x) { return std::tanh(x); }},
    {"atan", [](double x) { return std::atan(x); }},   {"atanh", [](double x) { return std::atanh(x); }},
    {"sqrt", [](double x) { return std::sqrt(x); }},   {"log", [](double x) { return std::log(x); }},
    {"exp", [](double x) { return std::exp(x); }},     {"log10", [](double x) { return std::log10(x); }},
    {"fabs", [](double x) { return std::fabs(x); }},
};

struct Builder {
  const formula::Ast& a;
  std::vector<Ins> code;
  std::vector<Cx> slots;
  std::vector<std::string> vars;

  uint16_t fresh(Cx v = Cx{}) {
    slots.push_back(v);
    return static_cast<uint16_t>(slots.size() - 1);
  }
  uint16_t emit(Ins k) {
    k.d = fresh();
    code.push_back(k);
    return k.d;
  }

  uint16_t nameSlot(const std::string& n) const {
    static const char* const inputs[kInputs] = {"z", "c", "cc", "p1", "p2", "zp1"};
    for (uint16_t k = 0; k < kInputs; ++k)
      if (n == inputs[k]) return k;
    for (size_t k = 0; k < vars.size(); ++k)
      if (vars[k] == n) return static_cast<uint16_t>(kInputs + k);
    return sZ;  // the checked tree names nothing else
  }

  uint16_t value(int n) {
    const formula::Node& nd = a[n];
    Ins k;
    switch (nd.kind) {
      case formula::Node::Num: return fresh(Cx::real(std::strtod(nd.text.c_str(), nullptr)));
      case formula::Node::Name: return nameSlot(nd.text);
      case formula::Node::Paren: return value(nd.kids[0]);
      case formula::Node::Part:
        k.op = nd.op == 'r' ? kPartR : kPartI;
        k.a = value(nd.kids[0]);
        return emit(k);
      case formula::Node::Neg:
        k.op = kNeg;
        k.a = value(nd.kids[0]);
        return emit(k);
      case formula::Node::Bin:
        k.op = nd.op == '+' ? kAdd : nd.op == '-' ? kSub : nd.op == '*' ? kMul : nd.op == '/' ? kDiv : kPow;
        k.a = value(nd.kids[0]);
        k.b = value(nd.kids[1]);
        return emit(k);
      case formula::Node::Call: {
        if (nd.builtin) {
          k.op = kVfun;
          for (const Builtin& b : kBuiltins)
            if (nd.text == b.name) k.g = b.g;
          k.a = value(nd.kids[0]);
          return emit(k);
        }
        const std::string base = nd.text.substr(2);
        if (int op = formula::libraryOperator(base)) {
          k.op = static_cast<uint8_t>(kOperator + op);
          k.a = value(nd.kids[0]);
          k.b = value(nd.kids[1]);
          return emit(k);
        }
        k.op = static_cast<uint8_t>(formula::libraryFunction(base));
        k.a = value(nd.kids[0]);
        return emit(k);
      }
    }
    return sZ;
  }

  void statement(const formula::Stmt& st) {
    const formula::Node& tg = a[st.target];
    const bool part = tg.kind == formula::Node::Part;
    const uint16_t target = nameSlot(part ? a[tg.kids[0]].text : tg.text);
    const size_t before = code.size();
    const uint16_t v = value(st.value);
    Ins k;
    if (part) {
      k.op = a[st.target].op == 'r' ? kSetR : kSetI;
    } else if (code.size() > before && code.back().d == v) {
      code.back().d = target;  // the value's last operation writes the target itself
      return;
    } else {
      k.op = kCopy;
    }
    k.a = v;
    k.d = target;
    code.push_back(k);
  }
};

inline Cx both(Cx u, Cx v, double (*op)(double, double)) {
  if (!u.pair && !v.pair) return Cx::real(op(u.r, v.r));
  double ui = u.pair ? u.i : u.r, vi = v.pair ? v.i : v.r;
  return Cx::cplx(op(u.r, v.r), op(ui, vi));
}

// Loads the inputs of one step into the slots.
inline void loadInputs(DrawState& S, Cx* s, const Cx& c) {
  if (const int in = S.formulaInputs) {
    const bool first = S.colorf <= 1;
    if (in & 1) {
      if (first) S.cc = cxPair(S.abs, S.ord);  // the start value of the iteration
      s[sCc] = S.cc;
    }
    if (in & 2) s[sP1] = S.p1;
    if (in & 4) s[sP2] = S.p2;
    if (in & 8) {  // the iterate of the step before
      if (first) S.zp = cxPair(0, 0);
      S.zp1 = S.zp;
      S.zp = cxPair(S.abs, S.ord);
      s[sZp1] = S.zp1;
    }
  }
  s[sZ] = cxPair(S.abs, S.ord);
  s[sC] = c;
}

// The new iterate z goes out as abs, ord = z + c.
inline void absOrd(DrawState& S, const Cx& z, const Cx& c) {
  S.abs = z.r + c.r;
  S.ord = (z.pair ? z.i : 0) + (c.pair ? c.i : 0);
}

[[gnu::always_inline]] inline Cx applyInline(const Ins& k, const Cx& u, const Cx& v, const Cx& d) {
  switch (k.op) {
    case 1: return c_sin(u);
    case 2: return c_sinh(u);
    case 3: return c_asin(u);
    case 4: return c_asinh(u);
    case 5: return c_cos(u);
    case 6: return c_cosh(u);
    case 7: return c_acos(u);
    case 8: return c_acosh(u);
    case 9: return c_tan(u);
    case 10: return c_tanh(u);
    case 11: return c_atan(u);
    case 12: return c_atanh(u);
    case 13: return c_cotan(u);
    case 14: return c_cotanh(u);
    case 15: return c_sqr(u);
    case 16: return c_sqrt(u);
    case 17: return c_log(u);
    case 18: return c_exp(u);
    case 19: return c_abs(u);
    case 20: return c_cabs(u);
    case 21: return c_conj(u);
    case 22: return c_flip(u);
    case 23: return u;
    case 24: return c_recip(u);
    case 25: return c_cube(u);
    case 26: return c_root3(u);
    case 27: return c_log10(u);
    case kOperator + 1: return c_add(u, v);
    case kOperator + 2: return c_sub(u, v);
    case kOperator + 3: return c_mul(u, v);
    case kOperator + 4: return c_div(u, v);
    case kOperator + 5: return c_pow(u, v);
    case kVfun: return u.pair ? Cx::cplx(k.g(u.r), k.g(u.i)) : Cx::real(k.g(u.r));
    case kPartR: return Cx::real(u.r);
    case kPartI: return Cx::real(u.pair ? u.i : 0);
    case kAdd: return both(u, v, [](double x, double y) { return x + y; });
    case kSub: return both(u, v, [](double x, double y) { return x - y; });
    case kMul: return both(u, v, [](double x, double y) { return x * y; });
    case kDiv: return both(u, v, [](double x, double y) { return x / y; });
    case kPow: return both(u, v, [](double x, double y) { return std::pow(x, y); });
    case kNeg: return u.pair ? Cx::cplx(-u.r, -u.i) : Cx::real(-u.r);
    case kCopy: return u;
    case kSetR: return Cx::cplx(u.r, d.pair ? d.i : 0);
    case kSetI: return Cx::cplx(d.r, u.r);
  }
  return d;
}

[[gnu::always_inline]] inline void run(const Ins* k, const Ins* end, Cx* s) {
  for (; k != end; ++k) s[k->d] = applyInline(*k, s[k->a], s[k->b], s[k->d]);
}

// The formula z=f(z) with one library function: a step of its own.
template <Cx (*F)(Cx)>
int unaryStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  z = F(cxPair(S.abs, S.ord));
  absOrd(S, z, c);
  return 0;
}
template <Cx (*F)(Cx)>
constexpr int (*stepOf())(DrawState&, Cx&, const Cx&, std::string&) {
  return unaryStep<F>;
}

// The formula z=op(u,v) with one operator: a step of its own.
template <Cx (*F)(Cx, Cx)>
int binaryStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  Cx* s = S.formulaSlots.data();
  const Cx zin = cxPair(S.abs, S.ord);
  if (S.formulaInputs) loadInputs(S, s, c);
  const DrawState::FormulaIns& k = S.formulaCode[0];
  auto at = [&](uint16_t n) -> const Cx& { return n == sZ ? zin : n == sC ? c : s[n]; };
  z = F(at(k.a), at(k.b));
  absOrd(S, z, c);
  return 0;
}
int (*const kBinarySteps[6])(DrawState&, Cx&, const Cx&, std::string&) = {
    nullptr, binaryStep<c_add>, binaryStep<c_sub>, binaryStep<c_mul>, binaryStep<c_div>, binaryStep<c_pow>,
};
int (*const kUnarySteps[28])(DrawState&, Cx&, const Cx&, std::string&) = {
    nullptr,           stepOf<c_sin>(),   stepOf<c_sinh>(),  stepOf<c_asin>(),   stepOf<c_asinh>(),
    stepOf<c_cos>(),   stepOf<c_cosh>(),  stepOf<c_acos>(),  stepOf<c_acosh>(),  stepOf<c_tan>(),
    stepOf<c_tanh>(),  stepOf<c_atan>(),  stepOf<c_atanh>(), stepOf<c_cotan>(),  stepOf<c_cotanh>(),
    stepOf<c_sqr>(),   stepOf<c_sqrt>(),  stepOf<c_log>(),   stepOf<c_exp>(),    stepOf<c_abs>(),
    stepOf<c_cabs>(),  stepOf<c_conj>(),  stepOf<c_flip>(),  stepOf<c_ident>(),  stepOf<c_recip>(),
    stepOf<c_cube>(),  stepOf<c_root3>(), stepOf<c_log10>(),
};

}  // namespace

void formulaBuildHostStep(DrawState& S, const formula::Ast& a) {
  Builder b{a, {}, std::vector<Cx>(kInputs), a.vars};
  for (size_t k = 0; k < a.vars.size(); ++k) b.fresh();
  for (const formula::Stmt& st : a.stmts) b.statement(st);
  S.formulaCode = std::move(b.code);
  S.formulaSlots = std::move(b.slots);
  S.formulaInputs = (a.usesCc ? 1 : 0) | (a.usesP1 ? 2 : 0) | (a.usesP2 ? 4 : 0) | (a.usesZp1 ? 8 : 0);
  S.formulaStep = formulaHostStep;
  const auto& code = S.formulaCode;
  if (code.size() == 1 && code[0].d == sZ) {
    const int op = code[0].op;
    if (op >= 1 && op <= 27 && code[0].a == sZ) S.formulaStep = kUnarySteps[op];
    if (op > kOperator && op <= kOperator + 5) S.formulaStep = kBinarySteps[op - kOperator];
  }
  S.formulaCompiledStep = S.formulaStep;
  // The lanes run every pixel from the same slots: only a formula whose
  // variables are all written in a step before they are read, so that no
  // value goes from one step (or pixel) to the next through them.
  std::vector<char> known(S.formulaSlots.size(), 0);
  for (uint16_t k = 0; k < kInputs; ++k) known[k] = 1;
  const size_t firstVar = kInputs, endVar = kInputs + a.vars.size();
  for (size_t k = endVar; k < known.size(); ++k) known[k] = 1;  // numbers and intermediate values
  bool lanes = S.formulaSlots.size() <= kMaxLaneSlots;
  for (const Ins& k : code) {
    const bool unary = (k.op >= 1 && k.op <= 27) || k.op == kVfun || k.op == kPartR || k.op == kPartI ||
                       k.op == kNeg || k.op == kCopy || k.op == kSetR || k.op == kSetI;
    if (!known[k.a] || (!unary && !known[k.b])) lanes = false;
    if ((k.op == kSetR || k.op == kSetI) && !known[k.d]) lanes = false;
    if (k.d >= firstVar && k.d < endVar) known[k.d] = 1;
  }
  S.formulaLanes = lanes;
  S.formulaRow = formulaRowLanes;
}

Cx formula::apply(const Ins& k, const Cx& u, const Cx& v, const Cx& d) { return applyInline(k, u, v, d); }

int formulaHostStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  Cx* s = S.formulaSlots.data();
  loadInputs(S, s, c);
  run(S.formulaCode.data(), S.formulaCode.data() + S.formulaCode.size(), s);
  z = s[sZ];
  absOrd(S, z, c);
  return 0;
}

int formulaPendingStep(DrawState& S, Cx& z, const Cx& c, std::string&) {
  z = cxPair(S.abs, S.ord);
  absOrd(S, z, c);
  return 0;
}
