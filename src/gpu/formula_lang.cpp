/*
 * Turns a formula, a list of assignments that ends by giving z, from text into a checked tree and
 * writes such a tree out again as text. parse runs three passes: lex makes the tokens, Parser
 * builds nodes and statements in an Ast, and Checker walks the statements in order to settle
 * names, argument counts and which values are real. Both writers choose their output by the real
 * flags that last pass sets: rewriteInfix goes through CallForm and yields nested calls,
 * kernelText yields OpenCL C. Failures come back as false with a message that marks the place in
 * the text.
 */
#include "gpu/formula_lang.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "cli/args.hpp"

namespace formula {

namespace {

// ---- names -------------------------------------------------------------------

constexpr int kMaxVarLen = 24;
// A value whose generated call text would nest deeper than this is computed
// into a variable of the compiler's own first.
constexpr int kHoistDepth = 32;
// Whole-number powers up to this one are written as products.
constexpr int kMaxPower = 16;

// The cast matters: std::isalpha and std::isdigit are undefined for negative values, which a plain
// char above 127 can have.
bool isAlpha(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }
bool isDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }
bool isNameChar(char ch) { return isAlpha(ch) || isDigit(ch) || ch == '_'; }
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }

// rfind with start 0 can match at position 0 alone, so the rest of the string is not searched.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The operands every formula may read.
bool isOperand(const std::string& n) {
  return n == "z" || n == "c" || n == "cc" || n == "p1" || n == "p2" || n == "zp1";
}

// Words no formula variable may take: the operands and function names, the
// names of the kernel's own variables, OpenCL C and Lua keywords and the
// names the host step reads.
const std::set<std::string>& reservedWords() {
  // Built at the first call and kept; the initialisation of a local static is thread-safe, and the
  // set is const afterwards.
  static const std::set<std::string> words = [] {
    std::set<std::string> w = {
        // kernel
        "xabs", "ord", "abs2", "ord2", "old_x", "bailchk", "colorf", "test", "bailout", "i", "zp",
        "input", "output", "count", "xreal", "yreal", "x2real", "y2real", "jobIoffset",
        "get_global_id", "loghypot", "sqrthypot", "LogHypot", "SqrtHypot", "fabs", "pow", "pown",
        "atan2", "FractJulia",
        // OpenCL C
        "float", "float2", "float3", "float4", "double", "double2", "half", "int", "uint", "char",
        "uchar", "short", "ushort", "long", "ulong", "bool", "void", "size_t", "if", "else", "do",
        "while", "for", "return", "break", "continue", "switch", "case", "default", "goto", "const",
        "static", "struct", "union", "enum", "typedef", "sizeof", "signed", "unsigned", "true",
        "false", "kernel", "global", "local", "constant", "private", "restrict", "volatile",
        "inline", "extern", "auto", "register", "read_only", "write_only", "vec_step", "pipe", "generic", "complex",
        "imaginary", "uniform", "quad", "packed", "sampler_t", "event_t",
        // OpenCL C macros of the same form as a variable name
        "NAN", "INFINITY", "MAXFLOAT", "NULL",
        // Lua
        "and", "elseif", "end", "function", "in", "nil", "not", "or", "repeat", "then", "until",
        // host step
        "abs", "AbsOrdFromZ", "FractFunCLu"};
    // OpenCL C vector and matrix type names: float2, int16, double4x4, ...
    for (const char* base : {"char", "uchar", "short", "ushort", "int", "uint", "long", "ulong", "float", "double",
                             "half", "bool", "quad"})
      for (int n : {2, 3, 4, 8, 16}) {
        w.insert(std::string(base) + std::to_string(n));
        // With base float, n = 4 and m = 4 this adds float4x4, beside the float4 of the line
        // above.
        for (int m : {2, 3, 4, 8, 16}) w.insert(std::string(base) + std::to_string(n) + "x" + std::to_string(m));
      }
    // Both tables are read from index 1, the same range libraryFunction and libraryOperator
    // search, where 0 means not found.
    for (int n = 1; n <= gFunN; ++n) w.insert(mfns[n]);
    for (int n = 1; n <= 5; ++n) w.insert(mfos[n]);
    return w;
  }();
  return words;
}

// A variable of the compiler's own: t_ and a number.
bool isTemp(const std::string& n) {
  // The size test refuses a bare "t_", which the loop below would accept because it has no
  // character left to check.
  if (n.size() < 3 || n.compare(0, 2, "t_") != 0) return false;
  for (size_t k = 2; k < n.size(); ++k)
    if (!isDigit(n[k])) return false;
  return true;
}

// Why a name cannot be a formula variable ("" when it can).
std::string varNameProblem(const std::string& n, bool temps) {
  // This comes first because t_1 holds an underscore and would fail the letters-and-digits test
  // below. Without o.temps the same name is refused, so a user's formula cannot collide with the
  // variables CallForm makes up.
  if (temps && isTemp(n)) return "";
  if (isOperand(n)) return n + " is an input of the step and cannot be assigned";
  // n[0] needs a name that is not empty, which holds for the names lex produces.
  if (!isAlpha(n[0]) || n.find('_') != std::string::npos)
    return "a formula variable is a letter followed by letters and digits, not " + n;
  if (n.size() > kMaxVarLen) return "the variable name " + n + " is too long";
  if (reservedWords().count(n)) return n + " is a reserved word, not a formula variable";
  // The match is anywhere in the name, so myfn1x is refused as well as fn1: a plain text
  // replacement of fn1 would tear such a name apart.
  for (const char* part : {"fn1", "fn2", "fn3", "fn4", "fn5", "op1", "op2", "op3", "op4", "op5", "xabs"})
    if (n.find(part) != std::string::npos)
      return "the variable name " + n + " contains " + part + ", which the compiler replaces";
  return "";
}

// Function names of the source dialect.
struct SourceFun {
  // known with a filled problem means the name is recognised but refused here, so that Checker can
  // give the particular reason instead of "unknown function".
  bool known = false;
  int arity = 1;
  bool vform = false;
  std::string problem;  // known name that cannot be used here
};

// Takes the prefixes off in a fixed order, v_ first and then c_, and looks up what is left:
// v_c_sin is searched as sin with vform set. The input is the full name, which the messages quote.
SourceFun sourceFunction(const std::string& name) {
  SourceFun f;
  std::string base = name;
  if (startsWith(base, "v_")) {
    f.vform = true;
    base = base.substr(2);
  }
  bool prefixed = startsWith(base, "c_");
  if (prefixed) base = base.substr(2);
  // The numbered slots are accepted without c_ only: fn1 to fn5 with one argument, also as v_fn1,
  // and op1 to op3 with two arguments and no v_ form. Other digits fall through to the library
  // lookup.
  if (base.size() == 3 && (startsWith(base, "fn") || startsWith(base, "op")) && !prefixed) {
    char d = base[2];
    if (base[0] == 'f' && d >= '1' && d <= '5') {
      f.known = true;
      return f;
    }
    if (base[0] == 'o' && d >= '1' && d <= '3' && !f.vform) {
      f.known = true;
      f.arity = 2;
      return f;
    }
  }
  // Operators are looked up before functions, so a name present in both tables would count as an
  // operator of two arguments.
  if (libraryOperator(base)) {
    f.known = true;
    f.arity = 2;
    if (f.vform) f.problem = name + ": the v_ form exists only for functions of one argument";
    return f;
  }
  if (int fn = libraryFunction(base)) {
    f.known = true;
    if (f.vform && (fn == 24 || fn == 26))
      f.problem = name + " has no form on the two parts separately (no such OpenCL built-in)";
    return f;
  }
  return f;
}

// ---- tokens --------------------------------------------------------------------

struct Tok {
  // s holds the text of a Name or Num. c holds the operator or punctuation character; for a Part
  // it is 'r' or 'i' in both dialects. pos is an index into the parsed text, from 0.
  enum Kind { Name, Num, Part, Op, LP, RP, Comma, Eq, Semi, End } kind = End;
  std::string s;
  char c = 0;
  int pos = 0;
};

// The message for a place of the parsed text, shown in the user's text.
std::string report(const std::string& text, const ParseOptions& o, int pos, const std::string& what) {
  if (!o.map) return positionError(text, pos, what);
  const std::vector<int>& at = o.map->at;
  // A position past the map, such as that of the End token, is shown at the end of the user's
  // text.
  const int shownPos =
      pos >= 0 && static_cast<size_t>(pos) < at.size() ? at[pos] : static_cast<int>(o.map->shown.size());
  return positionError(o.map->shown, shownPos, what);
}

bool lex(const std::string& t, Dialect d, const ParseOptions& o, std::vector<Tok>& out, std::string& err) {
  // The dialects differ in how parts are spelled, .r and .i in source text and .x and .y in kernel
  // text. Tokens carry 'r' or 'i' either way, so the later passes need not tell them apart.
  const char pr = d == Dialect::source ? 'r' : 'x', pi = d == Dialect::source ? 'i' : 'y';
  const int n = static_cast<int>(t.size());
  auto fail = [&](int pos, const std::string& what) {
    err = report(t, o, pos, what);
    return false;
  };
  const std::string& whole = o.map ? o.map->shown : t;
  // With a map the limit applies to the text the user wrote, not to the possibly longer text being
  // parsed.
  if (static_cast<int>(whole.size()) > o.maxText) {
    err = positionError(whole, o.maxText, "the formula is longer than " + std::to_string(o.maxText) + " characters");
    return false;
  }
  int i = 0;
  while (i < n) {
    char ch = t[i];
    if (isBlank(ch)) {
      ++i;
      continue;
    }
    Tok k;
    k.pos = i;
    // A leading underscore is let through as a name here; varNameProblem refuses it later with a
    // better message.
    if (isAlpha(ch) || ch == '_') {
      int j = i;
      while (j < n && isNameChar(t[j])) ++j;
      k.kind = Tok::Name;
      k.s = t.substr(i, j - i);
      i = j;
    } else if (isDigit(ch) || (ch == '.' && i + 1 < n && isDigit(t[i + 1]))) {
      // Accepts 12, 1., .5 and 1.5e-3. The point is taken as part of the number, so 1.r is a
      // malformed number and has to be written (1).r.
      int j = i;
      while (j < n && isDigit(t[j])) ++j;
      if (j < n && t[j] == '.') {
        ++j;
        while (j < n && isDigit(t[j])) ++j;
      }
      if (j < n && (t[j] == 'e' || t[j] == 'E')) {
        int e = j + 1;
        if (e < n && (t[e] == '+' || t[e] == '-')) ++e;
        // An exponent needs at least one digit, so 1e and 1e+ are refused.
        if (e >= n || !isDigit(t[e])) return fail(i, "malformed number");
        while (e < n && isDigit(t[e])) ++e;
        j = e;
      }
      // There is no implied multiplication: 2z stops here instead of becoming two tokens.
      if (j < n && (isNameChar(t[j]) || t[j] == '.')) return fail(i, "malformed number");
      k.kind = Tok::Num;
      k.s = t.substr(i, j - i);
      i = j;
    } else if (ch == '.') {
      if (i + 1 < n && t[i + 1] == '.') return fail(i, "'..' is not part of the formula language");
      // The part letter must end the word, so z.r is a part while z.r2 and z.real are refused.
      if (i + 1 < n && (t[i + 1] == pr || t[i + 1] == pi) && !(i + 2 < n && isNameChar(t[i + 2]))) {
        k.kind = Tok::Part;
        k.c = t[i + 1] == pr ? 'r' : 'i';
        i += 2;
      } else {
        return fail(i, std::string("only .") + pr + " and ." + pi + " may follow a value");
      }
    } else if (ch == '-' || ch == '+' || ch == '*' || ch == '/' || ch == '^') {
      if (ch == '-') {
        // Blanks are skipped in the search for the second minus, so "a - -b" is refused too. The
        // writers put operators and operands together without blanks, and two adjacent minus signs
        // would be a decrement in OpenCL C and a comment in Lua.
        int j = i + 1;
        while (j < n && isBlank(t[j])) ++j;
        if (j < n && t[j] == '-') return fail(i, "'--' is not allowed (write -(-x))");
      }
      k.kind = Tok::Op;
      k.c = ch;
      ++i;
    } else if (ch == '(' || ch == ')' || ch == ',' || ch == '=' || ch == ';') {
      k.kind = ch == '(' ? Tok::LP : ch == ')' ? Tok::RP : ch == ',' ? Tok::Comma : ch == '=' ? Tok::Eq : Tok::Semi;
      k.c = ch;
      ++i;
    } else if (ch == '\'' || ch == '"') {
      return fail(i, "quotes are not part of the formula language");
    } else if (ch == '[' || ch == ']' || ch == '{' || ch == '}') {
      return fail(i, "only round brackets ( ) are part of the formula language");
    } else {
      unsigned char u = static_cast<unsigned char>(ch);
      char buf[96];
      // Control characters and bytes above 126 are named by their code, since printing one alone
      // could break the message.
      if (u >= 32 && u < 127)
        std::snprintf(buf, sizeof buf, "the character '%c' is not part of the formula language", ch);
      else
        std::snprintf(buf, sizeof buf, "the character code %u is not part of the formula language", u);
      return fail(i, buf);
    }
    out.push_back(std::move(k));
  }
  // The closing End token lets the parser look at the current token without a bounds check; no
  // rule steps past it.
  Tok e;
  e.kind = Tok::End;
  e.pos = n;
  out.push_back(e);
  return true;
}

// ---- parser ----------------------------------------------------------------------

struct Parser {
  // Recursive descent, one method per level of precedence: sum, term, unary, power, postfix,
  // primary. Each returns false on an error and otherwise leaves the index of its node in out.
  // parse fills the fields by position, so their order matters.
  const std::string& text;
  Dialect dialect;
  const ParseOptions& o;
  std::vector<Tok> toks;
  size_t at = 0;
  int depth = 0;
  Ast& a;
  std::string err;

  const Tok& peek() const { return toks[at]; }
  const Node& tg(int n) const { return a.nodes[n]; }
  bool fail(int pos, const std::string& what) {
    // The first message is kept, so the innermost place that failed is the one reported.
    if (err.empty()) err = report(text, o, pos, what);
    return false;
  }
  // Chains like z+z+...+z stay flat: only parentheses, calls, unary minus
  // and ^ nest (checked where they open).
  int add(Node nd) {
    // Nodes are named by index because push_back may move the array; a reference from tg does not
    // outlive the next add. Operands are added before the node that uses them, so a node's kids
    // have smaller indices.
    a.nodes.push_back(std::move(nd));
    return static_cast<int>(a.nodes.size()) - 1;
  }
  bool deeper(int pos) {
    // Callers lower depth again on success. After a failure it stays raised, which does no harm
    // because parsing ends there.
    if (++depth > o.maxDepth)
      return fail(pos, "the formula is nested too deeply (at most " + std::to_string(o.maxDepth) +
                           " levels of parentheses, calls, unary minus and ^)");
    return true;
  }
  bool isOp(char c) const { return peek().kind == Tok::Op && peek().c == c; }

  bool formula() {
    for (;;) {
      if (peek().kind == Tok::End) break;
      Stmt s;
      if (!statement(s)) return false;
      a.stmts.push_back(s);
      // A semicolon at the very end is accepted, but two in a row are not: statement then finds
      // ';' where a name must stand.
      if (peek().kind == Tok::Semi) {
        ++at;
        continue;
      }
      if (peek().kind != Tok::End) return fail(peek().pos, "';' is expected after an assignment");
    }
    if (a.stmts.empty()) return fail(peek().pos, "the formula is empty");
    return true;
  }

  bool statement(Stmt& s) {
    const Tok& t = peek();
    s.pos = t.pos;
    if (t.kind != Tok::Name) return fail(t.pos, "an assignment name=value is expected");
    Node nm;
    nm.kind = Node::Name;
    nm.text = t.s;
    nm.pos = t.pos;
    ++at;
    // The name gets a node of its own even under a part: z.r=1 has a Part as target whose only kid
    // is the Name z.
    int target = add(nm);
    if (peek().kind == Tok::Part) {
      Node p;
      p.kind = Node::Part;
      p.op = peek().c;
      p.pos = peek().pos;
      p.kids = {target};
      ++at;
      target = add(p);
    }
    if (peek().kind != Tok::Eq) {
      // Reached only without '=', as in "float x=z": naming the reserved word helps more than
      // asking for '='. With '=' present, Checker refuses the word.
      if (t.s != "z" && reservedWords().count(t.s) && tg(target).kind == Node::Name)
        return fail(t.pos, t.s + " is a reserved word, not a formula name");
      return fail(peek().pos, "'=' is expected after " + t.s);
    }
    ++at;
    s.target = target;
    return expr(s.value);
  }

  // Nesting is counted where it opens: "(", a call, unary minus, "^".
  bool expr(int& out) { return sum(out); }

  bool binary(int& out, bool (Parser::*next)(int&), const char* ops) {
    if (!(this->*next)(out)) return false;
    // The tree so far becomes the left operand on each round, so a-b-c is grouped as (a-b)-c, by a
    // loop that adds no parser recursion.
    while (peek().kind == Tok::Op && std::string(ops).find(peek().c) != std::string::npos) {
      Node b;
      b.kind = Node::Bin;
      b.op = peek().c;
      b.pos = peek().pos;
      ++at;
      int rhs;
      if (!(this->*next)(rhs)) return false;
      b.kids = {out, rhs};
      out = add(b);
      if (!err.empty()) return false;
    }
    return true;
  }
  bool sum(int& out) { return binary(out, &Parser::term, "+-"); }
  bool term(int& out) { return binary(out, &Parser::unary, "*/"); }

  bool unary(int& out) {
    // Minus binds more loosely than ^, so -z^2 is -(z^2), and more tightly than *, so c*-z is
    // valid. There is no unary plus: +z ends in primary as a missing value.
    if (isOp('-')) {
      Node ng;
      ng.kind = Node::Neg;
      ng.pos = peek().pos;
      ++at;
      if (!deeper(ng.pos)) return false;
      int k;
      bool ok = unary(k);
      --depth;
      if (!ok) return false;
      ng.kids = {k};
      out = add(ng);
      return true;
    }
    return power(out);
  }

  bool power(int& out) {
    if (!postfix(out)) return false;
    if (isOp('^')) {
      Node b;
      b.kind = Node::Bin;
      b.op = '^';
      b.pos = peek().pos;
      ++at;
      if (!deeper(b.pos)) return false;
      int rhs;
      // The exponent is read by unary and not by power, which also allows z^-2.
      bool ok = unary(rhs);  // right-associative: a^b^c = a^(b^c)
      --depth;
      if (!ok) return false;
      b.kids = {out, rhs};
      out = add(b);
    }
    return true;
  }

  bool postfix(int& out) {
    if (!primary(out)) return false;
    // A part binds more tightly than ^: z.r^2 squares the real part.
    if (peek().kind == Tok::Part) {
      Node p;
      p.kind = Node::Part;
      p.op = peek().c;
      p.pos = peek().pos;
      p.kids = {out};
      ++at;
      out = add(p);
      if (peek().kind == Tok::Part) return fail(peek().pos, "a part has no parts of its own");
    }
    return true;
  }

  bool primary(int& out) {
    const Tok t = peek();
    switch (t.kind) {
      case Tok::Num: {
        Node nd;
        nd.kind = Node::Num;
        nd.text = t.s;
        nd.pos = t.pos;
        ++at;
        out = add(nd);
        return true;
      }
      case Tok::Name: {
        ++at;
        Node nd;
        nd.pos = t.pos;
        nd.text = t.s;
        // A name counts as a call solely by the bracket after it; whether it really is a function
        // is left to Checker.
        if (peek().kind != Tok::LP) {
          nd.kind = Node::Name;
          out = add(nd);
          return true;
        }
        nd.kind = Node::Call;
        // A call costs one level however many arguments it has; nesting inside an argument adds
        // its own.
        if (!deeper(peek().pos)) return false;
        ++at;
        if (peek().kind == Tok::RP) return fail(peek().pos, t.s + " needs an argument");
        for (;;) {
          int k;
          if (!expr(k)) return false;
          nd.kids.push_back(k);
          if (peek().kind == Tok::Comma) {
            ++at;
            continue;
          }
          if (peek().kind == Tok::RP) break;
          return fail(peek().pos, "',' or ')' is expected in the arguments of " + t.s);
        }
        ++at;
        --depth;
        out = add(nd);
        return true;
      }
      case Tok::LP: {
        ++at;
        Node nd;
        // Brackets stay in the tree as nodes: the writers print real expressions infix and rely on
        // them to keep the grouping.
        nd.kind = Node::Paren;
        nd.pos = t.pos;
        if (!deeper(t.pos)) return false;
        int k;
        if (!expr(k)) return false;
        if (peek().kind != Tok::RP) return fail(peek().pos, "')' is expected");
        ++at;
        --depth;
        nd.kids = {k};
        out = add(nd);
        return true;
      }
      default:
        return fail(t.pos, t.kind == Tok::End ? "the formula ends where a value is expected"
                                               : "a value is expected");
    }
  }
};

// ---- names and types -------------------------------------------------------------

struct Checker {
  // Sets Node::real on values and targets, true for a single real number and false for a complex
  // pair. vars holds the names assigned so far, so the statements must be checked in their order.
  const std::string& text;
  Dialect dialect;
  const ParseOptions& o;
  Ast& a;
  std::set<std::string> vars;
  std::string err;
  int ownVars = 0;  // the formula's variables, the compiler's own not counted

  bool fail(int pos, const std::string& what) {
    if (err.empty()) err = report(text, o, pos, what);
    return false;
  }

  bool value(int n) {
    Node& nd = a.nodes[n];
    // Kids come first because the type of a node is derived from theirs.
    for (int k : nd.kids)
      if (!value(k)) return false;
    switch (nd.kind) {
      case Node::Num: nd.real = true; return true;
      case Node::Name: {
        const std::string& s = nd.text;
        // These flags record reads; assignment targets do not pass through here.
        if (s == "zp1") a.usesZp1 = true;
        if (s == "cc") a.usesCc = true;
        if (s == "p1") a.usesP1 = true;
        if (s == "p2") a.usesP2 = true;
        // Operands and variables are complex throughout: a variable set to 2 is still a pair, and
        // its real value is got with a part.
        if (isOperand(s) || vars.count(s)) {
          nd.real = false;
          return true;
        }
        if (sourceFunction(s).known || kernelBuiltin(s)) return fail(nd.pos, s + " is a function and needs (argument)");
        if (reservedWords().count(s)) return fail(nd.pos, s + " is a reserved word, not a value of the formula");
        return fail(nd.pos, "unknown name " + s + " (a value is z, c, cc, p1, p2, zp1 or a variable assigned before)");
      }
      case Node::Part: nd.real = true; return true;
      case Node::Neg:
      case Node::Paren: nd.real = a.nodes[nd.kids[0]].real; return true;
      case Node::Bin: {
        bool r = a.nodes[nd.kids[0]].real && a.nodes[nd.kids[1]].real;
        // A real power is written as pow by kernelNode. A complex one has no infix form in kernel
        // text, while source text leaves it to CallForm.
        if (dialect == Dialect::kernel && nd.op == '^' && !r)
          return fail(nd.pos, "a power of a complex value is written c_pow(x,y)");
        nd.real = r;
        return true;
      }
      case Node::Call: return call(nd);
    }
    return false;
  }

  bool call(Node& nd) {
    const int argc = static_cast<int>(nd.kids.size());
    const std::string& s = nd.text;
    int arity = 1;
    // In source text each function gives a complex value, even sin(2). In kernel text the c_ names
    // do so, and a built-in gives the type of its argument.
    if (dialect == Dialect::source) {
      SourceFun f = sourceFunction(s);
      if (!f.known) return fail(nd.pos, "unknown function " + s);
      if (!f.problem.empty()) return fail(nd.pos, f.problem);
      arity = f.arity;
      nd.real = false;
    } else if (startsWith(s, "c_") && (libraryOperator(s.substr(2)) || (libraryFunction(s.substr(2)) &&
                                                                         s != "c_ident"))) {
      arity = libraryOperator(s.substr(2)) ? 2 : 1;
      nd.real = false;
    } else if (kernelBuiltin(s)) {
      nd.builtin = true;
      // With several arguments the type does not matter, as the arity test below refuses the call.
      nd.real = argc == 1 && a.nodes[nd.kids[0]].real;
    } else {
      return fail(nd.pos, s + " has no kernel form");
    }
    if (argc != arity)
      return fail(nd.pos, s + (arity == 1 ? " takes one argument" : " takes two arguments"));
    return true;
  }

  bool statements() {
    for (size_t k = 0; k < a.stmts.size(); ++k) {
      const Stmt& st = a.stmts[k];
      // The value is checked before its target enters vars, so a first assignment a=a+z fails on
      // the unknown name a.
      if (!value(st.value)) return false;
      const Node& tg = a.nodes[st.target];
      const bool part = tg.kind == Node::Part;
      const Node& nm = part ? a.nodes[tg.kids[0]] : tg;
      const std::string& n = nm.text;
      if (part) {
        // Setting one part leaves the other as it was, so the variable must already have a value;
        // z has one from the start.
        if (n != "z" && !vars.count(n))
          return fail(nm.pos, "a part can only be set on z or on a variable assigned before");
        if (!a.nodes[st.value].real)
          return fail(a.nodes[st.value].pos, "a part takes a real value (write (...).r or (...).i)");
      } else if (n != "z" && !vars.count(n)) {
        std::string p = varNameProblem(n, o.temps);
        if (!p.empty()) return fail(nm.pos, p);
        // Counted at the first assignment only: a=z;a=a*z;z=a uses one variable. The compiler's
        // own t_ names are free.
        if (!isTemp(n) && ++ownVars > o.maxVars)
          return fail(nm.pos, "a formula has at most " + std::to_string(o.maxVars) + " variables; " + n +
                                  " is one more");
        vars.insert(n);
        a.vars.push_back(n);
      }
      // kernelText reads this flag on the target to decide whether the value must be written as a
      // pair.
      a.nodes[st.target].real = part;
    }
    // back() is valid because Parser refuses an empty formula. A last z.r=... is refused too,
    // since its target is a Part and not the name z.
    const Stmt& last = a.stmts.back();
    const Node& tg = a.nodes[last.target];
    if (tg.kind != Node::Name || tg.text != "z") return fail(last.pos, "the last assignment must give z (z=...)");
    return true;
  }
};

// ---- rewriting -----------------------------------------------------------------------

const char* opName(char op) {
  switch (op) {
    case '+': return "c_add";
    case '-': return "c_sub";
    case '*': return "c_mul";
    case '/': return "c_div";
    default: return "c_pow";
  }
}

// The call form of a source tree, statement by statement. Complex values
// become calls; a complex value whose text would nest deeper than
// kHoistDepth is computed first into a variable t_<k> of the compiler's own
// (a variable is free again once the text that reads it is written).
struct CallForm {
  // Needs a tree that Checker has passed. Index 0 of taken is never handed out, so the names begin
  // at t_1.
  const Ast& a;
  std::string pre;          // the steps of the current statement
  std::vector<bool> taken;  // variables t_<k> in use, k >= 1
  bool changed = false;     // something else than infix operators was rewritten

  struct Piece {
    std::string s;
    int depth = 0;           // nesting of the text
    std::vector<int> temps;  // variables t_<k> the text reads
  };

  void release(const std::vector<int>& temps) {
    for (int k : temps) taken[k] = false;
  }
  Piece hoisted(Piece p) {
    // The variables the text reads are freed before a new one is chosen, so one can be reused at
    // once, as in t_1=c_add(t_1,z). The right side is evaluated before the store.
    release(p.temps);
    int k = 1;
    while (k < static_cast<int>(taken.size()) && taken[k]) ++k;
    if (k >= static_cast<int>(taken.size())) taken.resize(k + 1, false);
    taken[k] = true;
    const std::string name = "t_" + std::to_string(k);
    pre += name + "=" + p.s + ";";
    changed = true;
    // The piece is now a bare name, so its depth starts again from 0 and it holds one variable.
    return {name, 0, {k}};
  }
  // A complex value made by a call around kids.
  Piece call(const std::string& head, std::vector<Piece> kids) {
    Piece p;
    p.s = head + "(";
    for (size_t k = 0; k < kids.size(); ++k) {
      p.s += (k ? "," : "") + kids[k].s;
      p.depth = std::max(p.depth, kids[k].depth);
      p.temps.insert(p.temps.end(), kids[k].temps.begin(), kids[k].temps.end());
    }
    p.s += ")";
    ++p.depth;
    // Depth 32 is still written in place; the call that would reach 33 goes to a variable.
    return p.depth > kHoistDepth ? hoisted(std::move(p)) : p;
  }

  // The exponent of x^n written as a whole number 2..kMaxPower, else 0.
  static int smallPower(const Node& e) {
    // Digits only, so 2.0 gives 0 and z^2.0 stays c_pow, as do z^1 and z^17. The limit of three
    // characters keeps stoi far from overflow.
    if (e.kind != Node::Num || e.text.find_first_not_of("0123456789") != std::string::npos || e.text.size() > 3)
      return 0;
    const int n = std::stoi(e.text);
    return n >= 2 && n <= kMaxPower ? n : 0;
  }
  // x^n of a complex x as products: x^2 is c_sqr(x), x^n is c_mul(x^(n-1),x),
  // so x^3 is (x*x)*x. A base that is more than a name is computed once first.
  Piece power(Piece base, int n) {
    changed = true;
    // The base is repeated in the text for n > 2, so a call there would be computed n-1 times. x^n
    // nests n-1 calls, 15 for n = 16, which stays below kHoistDepth. Were it to pass that,
    // hoisting p would free the base's variable while later factors still read it.
    if (n > 2 && base.depth > 0) base = hoisted(std::move(base));
    Piece p = call("c_sqr", {base});
    for (int k = 3; k <= n; ++k) p = call("c_mul", {std::move(p), base});
    return p;
  }

  Piece node(int n) {
    const Node& nd = a[n];
    switch (nd.kind) {
      case Node::Num:
      case Node::Name: return {nd.text, 0, {}};
      case Node::Part: {
        Piece k = node(nd.kids[0]);
        if (!a[nd.kids[0]].real) {
          // No brackets are needed: a complex piece is a name or a call, so the part can follow it
          // directly.
          k.s += std::string(".") + nd.op;
          return k;
        }
        // The real part of a real value is the value, its imaginary part 0.
        changed = true;
        if (nd.op == 'i') {
          // The text of the value is dropped, so nothing reads its variables any more.
          release(k.temps);
          return {"0", 0, {}};
        }
        return {"(" + k.s + ")", k.depth + 1, k.temps};
      }
      case Node::Call: {
        std::vector<Piece> kids;
        for (int k : nd.kids) kids.push_back(node(k));
        return call(nd.text, std::move(kids));
      }
      case Node::Paren: {
        Piece k = node(nd.kids[0]);
        // Brackets around a complex value go, because the calls already fix the grouping: (z+c)*z
        // becomes c_mul(c_add(z,c),z).
        if (!nd.real) return k;
        return {"(" + k.s + ")", k.depth + 1, k.temps};
      }
      case Node::Neg: {
        Piece k = node(nd.kids[0]);
        // The brackets keep the minus away from an operator before it. They count as a level
        // beside the minus itself, hence depth + 2, the way Parser will count them when it reads
        // the text.
        if (nd.real) return {"(-" + k.s + ")", k.depth + 2, k.temps};
        return call("c_sub", {Piece{"0", 0, {}}, std::move(k)});
      }
      case Node::Bin: {
        if (!nd.real && nd.op == '^') {
          // A plain number is real, so in a power that is not real the base must be the complex
          // side, as power expects.
          if (const int e = smallPower(a[nd.kids[1]])) return power(node(nd.kids[0]), e);
        }
        Piece l = node(nd.kids[0]), r = node(nd.kids[1]);
        if (!nd.real) return call(opName(nd.op), {std::move(l), std::move(r)});
        Piece p;
        // Real arithmetic stays infix; the original brackets come back through the Paren case, so
        // the precedence holds.
        p.s = l.s + nd.op + r.s;
        p.depth = std::max(l.depth, r.depth + (nd.op == '^' ? 1 : 0));
        p.temps = l.temps;
        p.temps.insert(p.temps.end(), r.temps.begin(), r.temps.end());
        return p;
      }
    }
    return {};
  }

  std::string statements() {
    std::string out;
    for (const Stmt& st : a.stmts) {
      Piece target = node(st.target), value = node(st.value);
      // The steps in pre go before the statement they serve and read the values from before its
      // assignment. Once the statement is written no text needs its t_ variables, so all are free
      // for the next one.
      out += pre + target.s + "=" + value.s + ";";
      pre.clear();
      taken.assign(taken.size(), false);
    }
    return out;
  }
};

// A number as an OpenCL float literal.
std::string floatLiteral(const std::string& s) {
  // 2 becomes 2.0f, while 1.5 and 1e5 just get the f. Without a point or exponent, 2f would not be
  // a valid C literal.
  bool point = s.find('.') != std::string::npos, exp = s.find_first_of("eE") != std::string::npos;
  return s + (point || exp ? "" : ".0") + "f";
}

// Declared ahead because asPair and kernelNode call each other.
std::string kernelNode(const Ast& a, int n);

// A real value the kernel language takes as a whole number (numbers without
// a point, and their sums, differences and products).
bool wholeNumber(const Ast& a, int n) {
  const Node& nd = a[n];
  switch (nd.kind) {
    case Node::Num: return nd.text.find_first_of(".eE") == std::string::npos;
    case Node::Paren:
    case Node::Neg: return wholeNumber(a, nd.kids[0]);
    // 2*3+1 is whole. A quotient or power is not, since kernelNode writes those as float
    // expressions.
    case Node::Bin: return nd.op != '/' && nd.op != '^' && wholeNumber(a, nd.kids[0]) && wholeNumber(a, nd.kids[1]);
    default: return false;
  }
}

std::string asPair(const Ast& a, int n) {
  const Node& nd = a[n];
  if (!nd.real) return kernelNode(a, n);
  // The zero is written out because a float2 made from a single scalar would hold that scalar in
  // both parts.
  if (nd.kind == Node::Num) return "(float2)(" + floatLiteral(nd.text) + ",0.0f)";
  return "(float2)(" + kernelNode(a, n) + ",0.0f)";
}

// Writes a node from the kernel dialect, relying on Checker for real and builtin; brackets come
// from the Paren nodes of the tree.
std::string kernelNode(const Ast& a, int n) {
  const Node& nd = a[n];
  switch (nd.kind) {
    case Node::Num:
    case Node::Name: return nd.text;
    case Node::Part:
      // The real part of a real value is the value, its imaginary part 0.
      if (a[nd.kids[0]].real) return nd.op == 'r' ? "(" + kernelNode(a, nd.kids[0]) + ")" : "0.0f";
      return kernelNode(a, nd.kids[0]) + (nd.op == 'r' ? ".x" : ".y");
    case Node::Call: {
      // A built-in takes a real value as a float (not as a whole number,
      // for which it has no form).
      std::string s = nd.text + "(";
      for (size_t k = 0; k < nd.kids.size(); ++k) {
        const int kid = nd.kids[k];
        s += (k ? "," : "");
        // A c_ function takes pairs, so a real argument is widened: c_sin(2) becomes
        // c_sin((float2)(2.0f,0.0f)).
        if (!nd.builtin)
          s += asPair(a, kid);
        else if (a[kid].real && wholeNumber(a, kid))
          s += "(float)(" + kernelNode(a, kid) + ")";
        else
          s += kernelNode(a, kid);
      }
      return s + ")";
    }
    case Node::Paren: return "(" + kernelNode(a, nd.kids[0]) + ")";
    case Node::Neg: return "-" + kernelNode(a, nd.kids[0]);
    case Node::Bin: {
      // In C ^ is exclusive or, so the power has to be a call. The casts make both arguments
      // float, so one overload of pow fits even for 2^3.
      if (nd.op == '^')
        return "pow((float)(" + kernelNode(a, nd.kids[0]) + "),(float)(" + kernelNode(a, nd.kids[1]) + "))";
      // A quotient of whole numbers is a float quotient, as on the host; a
      // real value next to a float2 (the products of the v_ forms) is a
      // float, not a double.
      auto operand = [&](int k) {
        // 1/3 is written 1.0f/3.0f; as whole numbers C would give 0.
        if (nd.op == '/' && a[k].kind == Node::Num) return floatLiteral(a[k].text);
        if (!nd.real && a[k].real) return "(float)(" + kernelNode(a, k) + ")";
        return kernelNode(a, k);
      };
      return operand(nd.kids[0]) + nd.op + operand(nd.kids[1]);
    }
  }
  return "";
}

}  // namespace

std::string positionError(const std::string& text, int pos, const std::string& what) {
  // Just the start of an overlong text is shown. Control characters become one blank each, so the
  // text stays on a single line and the caret below still lines up.
  std::string shown = text.substr(0, std::min<size_t>(text.size(), kMaxFormulaText + 10));
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  // The clamp puts the caret at the end of the shown text when the place lies beyond it. The
  // message counts from 1, so index 0 is position 1.
  pos = std::clamp(pos, 0, static_cast<int>(shown.size()));
  return "formula error at position " + std::to_string(pos + 1) + ": " + what + "\n  " + shown + "\n  " +
         std::string(pos, ' ') + "^";
}

int libraryOperator(const std::string& base) {
  // The result is the index in mfos, 1 to 5, and callers also use it as a truth value.
  for (int n = 1; n <= 5; ++n)
    if (base == mfos[n]) return n;
  return 0;
}

int libraryFunction(const std::string& base) {
  for (int n = 1; n <= gFunN; ++n)
    if (base == mfns[n]) return n;
  return 0;
}

bool kernelBuiltin(const std::string& name) {
  // Each of these takes one argument, the arity Checker::call assumes for built-ins.
  static const std::set<std::string> b = {"sin",  "sinh",  "asin", "asinh", "cos",  "cosh",
                                          "acos", "acosh", "tan",  "tanh",  "atan", "atanh",
                                          "sqrt", "log",   "exp",  "log10", "fabs"};
  return b.count(name) != 0;
}

ParseOptions compilerText() {
  ParseOptions o;
  // The limits are wide, 16777216 characters and 1048576 variables, and temps admits t_1 and the
  // like, which CallForm writes.
  o.maxText = 1 << 24;
  o.maxDepth = 400;
  o.maxVars = 1 << 20;
  o.temps = true;
  return o;
}

bool parse(const std::string& text, Dialect d, Ast& out, std::string& err, const ParseOptions& o) {
  // out is cleared first and filled in place, so after a failure it may hold part of a tree; use
  // it only when the result is true.
  out = Ast{};
  Parser p{text, d, o, {}, 0, 0, out, {}};
  if (!lex(text, d, o, p.toks, err)) return false;
  if (!p.formula() || !p.err.empty()) {
    err = p.err;
    return false;
  }
  // Checker runs only on a complete tree: it follows kids and the last statement without testing
  // that they exist.
  Checker c{text, d, o, out, {}, {}};
  if (!c.statements()) {
    err = c.err;
    return false;
  }
  return true;
}

bool rewriteInfix(const std::string& text, std::string& out, std::string& err, const ParseOptions& o) {
  Ast a;
  if (!parse(text, Dialect::source, a, err, o)) return false;
  CallForm f{a, {}, {}, false};
  std::string calls = f.statements();
  // Text with nothing to rewrite is returned as it stands, blanks included. A number like 1e-5
  // also contains a minus and sends the text through the rewritten form, which means the same.
  out = f.changed || text.find_first_of("+-*/^") != std::string::npos ? calls : text;
  return true;
}

std::string kernelText(const Ast& a) {
  std::string s;
  for (const Stmt& st : a.stmts) {
    // z=2 is written z=(float2)(2.0f,0.0f); while z.x=2 stays z.x=2;. Expects a tree parsed as
    // Dialect::kernel, where complex powers were refused and the function names already have their
    // kernel form.
    const bool toPair = !a[st.target].real;
    s += kernelNode(a, st.target) + "=" + (toPair ? asPair(a, st.value) : kernelNode(a, st.value)) + ";";
  }
  return s;
}

}  // namespace formula
