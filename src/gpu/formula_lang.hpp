#pragma once
// The formula language: tokens, syntax tree, names and types.
//
// A formula is a list of assignments "target=expression;" whose last one
// gives z. Expressions are numbers, the operands z, c, cc, p1, p2, zp1 and
// the formula's own variables, calls of the named complex functions, ".r" /
// ".i" parts, and the infix operators + - * / ^ with unary minus.
//
// Two dialects share the parser:
//  - source: the text as written (names with or without "c_", "v_" forms,
//    the placeholders fn1-fn5 and op1-op3, parts ".r" / ".i");
//  - kernel: the text after the compiler's renaming, where every library
//    call reads c_NAME(, the "v_" forms have become OpenCL built-ins or infix
//    products, and parts read ".x" / ".y".
// Only what the grammar admits gets through: a text with anything else
// (quotes, brackets other than parentheses, "..", "--", unknown names,
// reserved words) is refused with a message that points at the place.
#include <cstdint>
#include <string>
#include <vector>

namespace formula {

enum class Dialect { source, kernel };

struct Node {
  enum Kind : uint8_t { Num, Name, Part, Call, Bin, Neg, Paren };
  Kind kind = Num;
  char op = 0;        // Bin: + - * / ^; Part: 'r' (real part) or 'i'
  bool real = false;  // typed: a real number (true) or a complex value
  bool builtin = false;  // kernel Call: an OpenCL built-in on both parts
  int pos = 0;        // offset of the node's first character in the text
  std::string text;   // Num: the literal; Name: the name; Call: the function
  std::vector<int> kids;
};

struct Stmt {
  int target = -1;  // a Name, or a Part of a Name
  int value = -1;
  int pos = 0;
};

struct Ast {
  std::vector<Node> nodes;
  std::vector<Stmt> stmts;
  std::vector<std::string> vars;  // formula variables, in order of first assignment
  bool usesZp1 = false, usesCc = false, usesP1 = false, usesP2 = false;
  const Node& operator[](int n) const { return nodes[n]; }
};

// "formula error at position <n>: <what>", then the text and a mark under the place.
std::string positionError(const std::string& text, int pos, const std::string& what);

// Limits of a formula as the user writes it (checked on that text).
constexpr int kMaxFormulaText = 4000;  // characters
constexpr int kMaxNesting = 64;        // levels of parentheses, calls, unary minus and ^
constexpr int kMaxVariables = 100;     // variables of one formula

// Where the positions of messages point when the parsed text is not the
// user's own (the compiler adds " z=" and "; "): the user's text and, for
// each character of the parsed text, its offset there (past the end: the end).
struct SourceMap {
  std::string shown;
  std::vector<int> at;
};

struct ParseOptions {
  int maxText = kMaxFormulaText;
  int maxDepth = kMaxNesting;
  int maxVars = kMaxVariables;
  bool temps = false;  // names t_<n> are variables (the compiler's own intermediate values)
  const SourceMap* map = nullptr;
};
// Options for texts the compiler itself produced from a checked formula:
// its own variables allowed, limits only against runaway recursion.
ParseOptions compilerText();

// Parses, checks every name and types the tree. False with a positioned
// message in err.
bool parse(const std::string& text, Dialect d, Ast& out, std::string& err, const ParseOptions& o = {});

// The source text with the infix operators rewritten into calls of c_add,
// c_sub, c_mul, c_div and c_pow; operations on real values stay infix, and
// a part of a real value is that value (.r) or 0 (.i). A value that would nest
// calls more than a few dozen levels deep (a long chain like z+z+...+z) is
// computed in steps into variables t_1, t_2, ... first, so the generated texts
// stay within what the host and kernel compilers take. A text that needs none
// of this comes back unchanged. False (err set) when the text is no formula
// (checked with the options o, by default the limits of a user's text).
bool rewriteInfix(const std::string& text, std::string& out, std::string& err, const ParseOptions& o = {});

// Kernel text of a kernel-dialect tree: a real value where a pair is needed
// becomes (float2)(v,0.0f), a power of real values pow(). A tree that needs
// none of this gives its own text back.
std::string kernelText(const Ast& a);

// Library functions of the kernel dialect: c_ + one of these.
// Operators 1-5 (two arguments) and functions 1-27 (one), ident excluded.
int libraryOperator(const std::string& base);  // 1-5, or 0
int libraryFunction(const std::string& base);  // 1-27 (23 = ident), or 0
// OpenCL built-ins that the "v_" forms leave: sin ... log10, fabs.
bool kernelBuiltin(const std::string& name);

}  // namespace formula

struct DrawState;
// Builds the host step of a command-line formula from its kernel-dialect
// tree (gpu/formula_eval.cpp) and installs it as S.formulaStep.
void formulaBuildHostStep(DrawState& S, const formula::Ast& a);
