// The method catalogue: numbered function tables, the curve method pairs and
// the load that fills abssis, yord and mfi.
#include "methods/vorlfunc.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ext/lua_glue.hpp"
#include "methods/fractal.hpp"
#include "methods/vorlfun.hpp"

namespace {

// ---- curve method pair table --------------------------------------------------
// Methods first..last get the x formulas xs and the y formulas ys: one entry for
// the whole range, or one entry per method in order (a-b expands to a, ..., b).
// "S" is series S, "S without n, ..." the same list with those entries dropped.
struct PairRow {
  // First and last method number of the row, both included, so a row covers last - first + 1
  // methods.
  int first, last;
  // Number lists as text, split up by expandFormulas. Order and duplicates count, because the
  // position in the list picks the method: the repeated 194 of row 84-104 gives methods 103 and
  // 104 the same y formula.
  const char* xs;
  const char* ys;
};

// Worked row: 254-270 covers 17 methods and "1-15, 17-18" expands to 17 numbers, so method 268
// gets x formula 15, method 269 gets 17 and method 270 gets 18, while the single "199" serves as y
// formula for them all. When a range changes, the length of its lists has to change with it.
constexpr PairRow kPairs[] = {
    {1, 1, "1", "151"},
    {2, 2, "15", "152"},
    {3, 3, "16", "156"},
    {4, 4, "18", "160"},
    {5, 6, "19, 2", "163"},
    {7, 7, "3", "169"},
    {8, 8, "21", "170"},
    {9, 9, "4", "172"},
    {10, 10, "23", "174"},
    {11, 11, "5", "175"},
    {12, 12, "6", "177"},
    {13, 13, "7", "178"},
    {14, 14, "8", "181"},
    {15, 15, "9", "182"},
    {16, 17, "10", "178, 183"},
    {18, 23, "9", "184, 151, 156, 163, 174, 185"},
    {24, 24, "7", "156"},
    {25, 25, "9", "152"},
    {26, 27, "7", "151, 160"},
    {28, 29, "9", "169-170"},
    {30, 30, "1", "188"},
    {31, 36, "9", "175, 177, 181, 183-185"},
    {37, 42, "7", "163, 169-170, 174-175, 177"},
    {43, 43, "12", "190"},
    {44, 44, "7", "181"},
    {45, 46, "13, 12", "191"},
    {47, 47, "7", "184"},
    {48, 48, "14", "190"},
    {49, 50, "11", "186-187"},
    {51, 51, "14", "194"},
    {52, 66, "19", "151-152, 156, 160, 184, 170, 172, 187, 175, 177, 186, 181-183, 194"},
    {67, 83, "18", "151, 184, 156, 170, 188, 169, 172, 174-175, 177, 186, 181-183, 190-191, 194"},
    {84, 104, "16", "151-152, 160, 163, 169-170, 172, 174-175, 177-178, 181-184, 186-188, 190, 194, 194"},
    {105, 120, "15", "151, 156, 160, 163, 169-170, 172, 174-175, 177-178, 181-184, 186"},
    {121, 123, "1", "152, 156, 160"},
    {124, 124, "3", "184"},
    {125, 126, "1", "169-170"},
    {127, 127, "2", "152"},
    {128, 133, "1", "174-175, 177-178, 181-182"},
    {134, 134, "2", "156"},
    {135, 135, "1", "184"},
    {136, 136, "2", "160"},
    {137, 137, "3", "152"},
    {138, 138, "2", "170"},
    {139, 139, "15", "194"},
    {140, 143, "2", "172, 174-175, 177"},
    {144, 144, "3", "194"},
    {145, 146, "2", "181-182"},
    {147, 147, "3", "177"},
    {148, 148, "2", "184"},
    {149, 149, "3", "187"},
    {150, 150, "2", "186"},
    {151, 167, "21", "151-152, 156, 160, 163, 169, 172, 174-175, 177, 187, 181-182, 188, 184, 190-191"},
    {168, 175, "23", "184, 177, 175, 174, 190, 183, 170, 194"},
    {176, 182, "25", "151-152, 156, 170, 181, 184, 186"},
    {183, 187, "27", "151-152, 156, 184, 151"},
    {188, 188, "17", "158"},
    {189, 189, "29", "151"},
    {190, 190, "31", "196"},
    {191, 215, "33", "197, 171, 152, 156, 159-160, 166, 169-170, 173-174, 176-177, 179, 181, 153, 157, 161, 164, 167, 187, 190, 192, 189, 195"},
    {216, 216, "1", "197"},
    {217, 232, "2-17", "198"},
    {233, 233, "18", "154"},
    {234, 234, "20", "155"},
    {235, 235, "22", "199"},
    {236, 236, "24", "162"},
    {237, 237, "26", "165"},
    {238, 238, "28", "168"},
    {239, 239, "30", "180"},
    {240, 240, "31", "193"},
    {241, 253, "1-2, 4-13, 15", "200"},
    {254, 270, "1-15, 17-18", "199"},
    {271, 272, "2", "151, 153"},
    {273, 273, "18", "154"},
    {274, 305, "2", "155, 157, 159-162, 164-168, 170-181, 184, 188-190, 192-193, 198, 156, 156"},
    {306, 315, "3-6, 8, 11-13, 15, 17", "156"},
    {316, 332, "16", "151-155, 157-163, 167-168, 194, 197-198"},
    {333, 346, "17, 15, 1-12", "201"},
    {347, 360, "13, 2-6, 10-16, 25", "202"},
    {361, 373, "1-3, 5-6, 8-11, 15-17, 21", "203"},
    {374, 393, "1-14, 16-17, 21, 30, 33, 20", "207"},
    {394, 394, "18", "204"},
    {395, 396, "9, 15", "205"},
    {397, 399, "8, 15, 17", "206"},
    {400, 405, "22, 25-27, 29, 31", "207"},
    {406, 410, "15, 32, 21, 25, 31", "197"},
    {411, 421, "18-21, 23-26, 29, 31-32", "199"},
    {422, 433, "18-26, 29, 31-32", "200"},
    {434, 449, "18-33", "155"},
    {450, 454, "20, 29, 31-33", "201"},
    {455, 458, "20, 22, 31-32", "202"},
    {459, 459, "29", "151"},
    {460, 462, "22, 31-32", "153"},
    {463, 463, "33", "154"},
    {464, 479, "18-33", "168"},
    {480, 484, "20-22, 31-32", "156"},
    {485, 485, "32", "157"},
    {486, 486, "22", "158"},
    {487, 491, "18, 20, 22, 26, 31", "159"},
    {492, 494, "19, 21, 31", "162"},
    {495, 495, "23", "165"},
    {496, 511, "18-33", "180"},
    {512, 513, "22, 31", "169"},
    {514, 516, "18", "172, 174, 176"},
    {517, 517, "22", "177"},
    {518, 526, "18, 20, 22, 24, 26, 30-33", "178"},
    {527, 542, "18-33", "189"},
    {543, 543, "20", "181"},
    {544, 544, "23", "186"},
    {545, 545, "31", "188"},
    {546, 551, "18-19, 21, 23, 29-30", "189"},
    {552, 552, "24", "191"},
    {553, 557, "22, 24, 29, 31-32", "192"},
    {558, 573, "18-33", "194"},
    {574, 589, "18-33", "210"},
    {590, 593, "18, 27, 31, 33", "211"},
    {594, 600, "18-21, 23, 25, 31", "204"},
    {601, 601, "18", "205"},
    {602, 602, "22", "206"},
    {603, 607, "18-19, 21-22, 29", "208"},
    {608, 608, "21", "209"},
    {609, 625, "1, 21-22, 24-28, 33, 10-17", "214"},
    {626, 632, "2, 7-8, 14-17", "210"},
    {633, 635, "1-3", "209"},
    {636, 637, "1", "212-213"},
    {638, 640, "2-3, 33", "213"},
    {641, 643, "29, 31-32", "214"},
    {644, 676, "1-33", "217"},
    {677, 687, "5, 14, 16-17, 21-22, 27, 29, 31-33", "215"},
    {688, 693, "1-3, 15, 31-32", "216"},
    {694, 726, "1-33", "221"},
    {727, 742, "2-4, 7, 13-15, 18, 20, 22, 25-26, 28, 30-32", "218"},
    {743, 746, "13-16", "219"},
    {747, 753, "13-16, 22, 26-27", "220"},
    {754, 786, "1-33", "222"},
    {787, 819, "1-33", "224"},
    {820, 832, "3-4, 6-10, 14, 16-17, 22-23, 26", "223"},
    {833, 865, "1-33", "225"},
    {866, 898, "1-33", "226"},
    {899, 931, "1-33", "227"},
    {932, 955, "1-2, 4-8, 11-12, 14-18, 20, 22, 24, 26-30, 32-33", "228"},
    {956, 968, "3, 6, 9, 14, 17-18, 22-24, 26, 29, 32-33", "229"},
    {969, 975, "6, 14, 17, 21-22, 24, 31", "230"},
    {976, 1008, "1-33", "231"},
    {1009, 1064, "34", "S without 160, 163, 194, 211"},
    {1065, 1120, "126", "S without 160, 163, 194, 211"},
    {1121, 1134, "40", "153, 157, 161, 175, 177-178, 183, 186, 192, 195, 198, 200, 217, 222"},
    {1135, 1148, "39", "152-156, 181, 193-194, 199, 203, 210, 214, 217, 222"},
    {1149, 1161, "38", "152-157, 199-200, 207, 210, 214, 218, 228"},
    {1162, 1167, "37", "161-162, 175, 199, 186, 199"},
    {1168, 1173, "36", "152, 195, 199, 214, 218, 223"},
    {1174, 1195, "35", "152-155, 157, 161-162, 166, 168, 172, 174, 177-178, 180, 193, 199-200, 207, 214, 217, 228, 231"},
    {1196, 1253, "41", "S without 194, 211"},
    {1254, 1312, "42", "S without 211"},
    {1313, 1328, "49", "151-152, 155-157, 162, 170, 172, 190, 196, 199, 201, 217, 222, 226, 231"},
    {1329, 1336, "48", "181, 192, 199-201, 217, 222, 226"},
    {1337, 1358, "47", "151-156, 158-159, 163, 169, 171, 183, 187, 196, 199, 203-204, 216-217, 222, 226, 231"},
    {1359, 1361, "46", "170, 199-200"},
    {1362, 1372, "45", "151-156, 158, 161, 178, 215, 231"},
    {1373, 1382, "44", "151-152, 154, 162, 166, 181, 200, 207, 214, 222"},
    {1383, 1388, "43", "151, 153-154, 183, 199, 174"},
    {1389, 1447, "50", "S without 211"},
    {1448, 1462, "51", "151-155, 159, 161-162, 183, 186, 199, 201, 203, 207, 231"},
    {1463, 1522, "52", "S"},
    {1523, 1582, "53", "S"},
    {1583, 1583, "54", "232"},
    {1584, 1584, "55", "233"},
    {1585, 1585, "56", "239"},
    {1586, 1645, "62", "S"},
    {1646, 1646, "57", "234"},
    {1647, 1647, "58", "235"},
    {1648, 1648, "59", "236"},
    {1649, 1649, "60", "237"},
    {1650, 1650, "61", "238"},
    {1651, 1709, "63", "S without 231"},
    {1710, 1710, "261", "262"},
    {1711, 1711, "250", "251"},
    {1712, 1712, "252", "253"},
    {1713, 1713, "64", "240"},
    {1714, 1716, "65-67", "241"},
    {1717, 1717, "68", "242"},
    {1718, 1737, "69", "243"},
    {1738, 1797, "69", "S"},
    {1798, 1808, "70", "243"},
};

// Series S: the 60 y formulas shared by the long blocks.
constexpr const char* kSeriesS =
    "151-163, 165-172, 174, 175, 177, 178, 180-183, 186, 187, 189, 190, 192-196, 198-201, 203, "
    "204, 207, 210, 211, 214-218, 222-226, 228, 230, 231";

// Turns a text such as "2-5, 9" into 2, 3, 4, 5, 9, in text order and with duplicates kept.
// Reading ends at the first place where strtol finds no number, and the values collected so far
// are returned.
std::vector<int> expandList(const char* text) {
  std::vector<int> out;
  const char* p = text;
  while (*p) {
    char* end;
    long a = std::strtol(p, &end, 10);
    // Without this stop an unexpected character would leave p where it is and the loop would never
    // end.
    if (end == p) break;
    // A number without a dash is treated as a range of one.
    long b = a;
    p = end;
    if (*p == '-') {
      b = std::strtol(p + 1, &end, 10);
      p = end;
    }
    // Both ends are included; a range whose end is below its start adds nothing.
    for (long v = a; v <= b; ++v) out.push_back(int(v));
    while (*p == ',' || *p == ' ') ++p;
  }
  return out;
}

// Resolves the shorthand for the shared series; a text that does not start with S is an ordinary
// list. Series S has 60 entries, so "S without 160, 163, 194, 211" leaves 56, just what methods
// 1009-1064 need.
std::vector<int> expandFormulas(const char* text) {
  if (text[0] != 'S') return expandList(text);
  std::vector<int> s = expandList(kSeriesS);
  const char* w = std::strstr(text, "without");
  if (!w) return s;
  // Skips the seven letters of "without"; the blank after it is skipped by strtol.
  std::vector<int> drop = expandList(w + 7);
  std::vector<int> out;
  // Walks the series rather than the drop list, so the order of S is kept. A number to drop that
  // is not in S has no effect.
  for (int v : s) {
    bool gone = false;
    for (int d : drop) gone = gone || d == v;
    if (!gone) out.push_back(v);
  }
  return out;
}

// The pair table spread out to one entry per method, so that a lookup is a plain index. The text
// in problem stays empty as long as the lists of each row fit its range.
struct Resolved {
  std::vector<int> x, y;  // by method number, 0 = none
  std::string problem;
};

// Builds the table on the first call and hands out the same object afterwards. It lives until the
// program ends, so references and text pointers into it stay valid.
const Resolved& resolved() {
  static const Resolved R = [] {
    Resolved r;
    // 1809 entries, so that method 1808 is a valid index; entry 0 is unused.
    r.x.assign(1809, 0);
    r.y.assign(1809, 0);
    for (const PairRow& row : kPairs) {
      const int n = row.last - row.first + 1;
      std::vector<int> xs = expandFormulas(row.xs), ys = expandFormulas(row.ys);
      // A list fits with one entry for the whole range or with exactly one entry per method.
      auto fits = [n](const std::vector<int>& v) { return v.size() == 1 || int(v.size()) == n; };
      if ((!fits(xs) || !fits(ys) || row.first < 1 || row.last > 1808) && r.problem.empty()) {
        char buf[120];
        std::snprintf(buf, sizeof buf, "pair row %d-%d: %zu x and %zu y formulas for %d methods",
                      row.first, row.last, xs.size(), ys.size(), n);
        r.problem = buf;
        continue;
      }
      for (int m = 0; m < n; ++m) {
        // For row 16-17 the x list is the single 10, so both methods take it; the y list holds 178
        // and 183, so m = 0 gives method 16 formula 178 and m = 1 gives method 17 formula 183.
        r.x[row.first + m] = xs.size() == 1 ? xs[0] : xs[m];
        r.y[row.first + m] = ys.size() == 1 ? ys[0] : ys[m];
      }
    }
    return r;
  }();
  return R;
}

}  // namespace

namespace {
// Fixes the function number at compile time, which gives each function an address of the plain
// double-to-double type. Only the real part is returned, so an imaginary part, as from asin
// outside -1 to 1, is lost here.
template <int N>
double mfsRealOf(double u) {
  Cx out;
  mfsValue(N, u, out);
  return out.r;
}
// N runs from 0 to 26, hence the + 1: entry n belongs to function number n, and entry 0 is a null
// pointer that must not be called.
template <int... N>
constexpr std::array<MfsRealFn, 28> mfsRealTable(std::integer_sequence<int, N...>) {
  return {nullptr, &mfsRealOf<N + 1>...};
}
}  // namespace
const std::array<MfsRealFn, 28> kMfsReal = mfsRealTable(std::make_integer_sequence<int, 27>{});


namespace {
// Calls the Lua function with registry reference ref on nargs pushed numbers;
// the real part of its number or pair back. A failure sets S.opfail.
double luaNumberCall(DrawState& S, int ref, const double* args, int nargs) {
  lua_State* L = S.L;
  // The failure paths return 0, which is also a possible result, so a caller has to look at
  // S.opfail to tell them apart. A successful call does not clear an earlier opfail.
  if (!L) {
    S.opfail = "Lua entry without Lua";
    return 0;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  for (int a = 0; a < nargs; ++a) lua_pushnumber(L, args[a]);
  // lua_pcall takes the function and its arguments off the stack and leaves one value, either the
  // result or the error. Each path below pops that one value, so the stack ends at its height on
  // entry.
  if (lua_pcall(L, nargs, 1, 0)) {
    const char* msg = lua_tostring(L, -1);
    // The text is copied before the pop, since Lua may free the string once it is off the stack.
    // lua_tostring gives null for an error value that is neither string nor number, such as a
    // table, hence the fallback text.
    S.paramErr = msg ? msg : "error in a Lua function";
    lua_pop(L, 1);
    S.opfail = S.paramErr.c_str();
    return 0;
  }
  Cx v;
  const bool ok = luaToCx(L, -1, v);
  lua_pop(L, 1);
  if (!ok) {
    S.opfail = "Lua function returned no number";
    return 0;
  }
  return v.r;
}

// Function number of a parameter when it names a built-in mfs entry, else 0.
int builtinFunction(const DrawState& S, double n) {
  // The range is tested before the cast because converting an out-of-range double to int is
  // undefined. Written as a negated condition, the test also turns away NaN.
  if (!(n >= 1 && n < int(kMfsBuiltin.size()))) return 0;
  const int k = static_cast<int>(n);
  // A fraction names no function: 2.5 is cut to 2, differs from n and gives 0. An entry that is no
  // longer the built-in one gives 0 as well.
  return k == n && mfsIsBuiltin(S, k) ? k : 0;
}
// The same test for operator numbers, against the mo table.
int builtinOperator(const DrawState& S, double n) {
  if (!(n >= 1 && n < int(kMoBuiltin.size()))) return 0;
  const int k = static_cast<int>(n);
  return k == n && moIsBuiltin(S, k) ? k : 0;
}
}  // namespace

// The one argument is passed as an array of length one. The number n is used as an index
// unchecked, so the caller must pass one whose entry holds a Lua function.
double mfsLua(DrawState& S, int n, double u) { return luaNumberCall(S, S.mfs.lua[n], &u, 1); }
double moLua(DrawState& S, int n, double a, double b) {
  const double args[2] = {a, b};
  return luaNumberCall(S, S.mo.lua[n], args, 2);
}

namespace {
// The real-valued built-in functions that are plain library calls, by number
// (the others through their kMfsReal entry).
double (*directReal(int n))(double) {
  // These can be called without going through mfsValue and a Cx. The number must be 1-27; 0 would
  // return the null entry of kMfsReal.
  switch (n) {
    case 2: return &::sinh;
    case 6: return &::cosh;
    case 9: return &::tan;
    case 10: return &::tanh;
    case 11: return &::atan;
    case 17: return &::log;
    case 18: return &::exp;
    case 27: return &::log10;
    default: return kMfsReal[n];
  }
}
}  // namespace

void geoPlanMake(const DrawState& S, GeoPlan& P, const std::optional<double>& f1,
                 const std::optional<double>& f2, const std::optional<double>& g1,
                 const std::optional<double>& g2, const std::optional<double>& op) {
  // Slot order used throughout: entries 0 and 1 are the first and second function of the first
  // value, 2 and 3 those of the second value, and 4 is the operator they share.
  const std::optional<double>* par[5] = {&f1, &f2, &g1, &g2, &op};
  P = GeoPlan{};
  // The bytes are stored before anything can return early, so a plan that ends up not fast is
  // remembered too and is not made again while the parameters stay the same. The length 16 is the
  // size of one par row and must match that of std::optional<double>.
  for (int n = 0; n < 5; ++n) std::memcpy(P.par[n], par[n], 16);
  // As geofun1: first function or operator unset gives 0, second function unset
  // the first value alone (the operator is not looked at then).
  bool fast = true;
  // Function number per slot; 0 means the slot is unused or does not name a built-in function. The
  // variable fast tells these two cases apart.
  int used[4] = {0, 0, 0, 0};
  bool opUsed = false;
  for (int v = 0; v < 2; ++v) {
    const std::optional<double>& first = *par[2 * v];
    const std::optional<double>& second = *par[2 * v + 1];
    // Leaves kind at 0, so this value is 0. With the operator unset this happens for both values,
    // and the plan still comes out fast.
    if (!first || !op) continue;
    P.kind[v] = second ? 2 : 1;
    used[2 * v] = builtinFunction(S, *first);
    fast = fast && used[2 * v];
    // With the second function unset the operator is not checked, so an operator number outside
    // 1-5 does not stop a plan made only of first functions.
    if (!second) continue;
    used[2 * v + 1] = builtinFunction(S, *second);
    fast = fast && used[2 * v + 1];
    opUsed = true;
  }
  if (opUsed) {
    // A result of 0 means no built-in operator and makes the plan not fast on the next line.
    P.op = static_cast<unsigned char>(builtinOperator(S, *op));
    fast = fast && P.op;
  }
  if (!fast) return;  // P.fast stays false: geofun1 at every point
  // Unused slots repeat a used function number, so that the per-point test
  // looks only at entries in use (or at entry 1 when none is).
  int any = 1;
  // The last used number wins. With f1 = 1, f2 = 5, operator 3 and g1 unset, used is {1, 5, 0, 0},
  // any becomes 5, fn {1, 5, 5, 5}, kind {2, 0} and top 5.
  for (int n : used)
    if (n) any = n;
  for (int k = 0; k < 4; ++k) {
    const int n = used[k] ? used[k] : any;
    P.fn[k] = static_cast<unsigned char>(n);
    P.memo[k] = static_cast<unsigned char>(n == 1 || n == 5 || n == 13 ? n : 0);
    // Filled for the angle memo slots too, so call[k] is never null in a fast plan.
    P.call[k] = directReal(n);
  }
  if (!opUsed) P.op = 1;
  P.top = *std::max_element(P.fn, P.fn + 4);
  // Set last, once all slots are filled, since P started out with fast false.
  P.fast = true;
}

// 0 stands both for a number outside 1-1808 and for a method without a formula. The range test
// also keeps the index inside the table.
int curveXFormula(int t) { return t >= 1 && t <= 1808 ? resolved().x[t] : 0; }
int curveYFormula(int t) { return t >= 1 && t <= 1808 ? resolved().y[t] : 0; }
// Null when the table is consistent. Otherwise the text belongs to the static table and must not
// be freed.
const char* curvePairTableProblem() {
  const std::string& p = resolved().problem;
  return p.empty() ? nullptr : p.c_str();
}
const std::vector<int>& curveSeriesS() {
  static const std::vector<int> s = expandList(kSeriesS);
  return s;
}

// Fills the tables in a fixed order: sizes first, then the built-in functions and operators, the
// curve formulas, the curve pairs, the fractal methods, and last the shared y entry of the high
// method numbers.
void loadCatalogue(DrawState& S) {
  S.abssis.resize(2800);
  S.yord.resize(2800);
  S.mfi.resize(400);
  S.mfs.resize(27);
  for (int n = 1; n <= 27; ++n) S.mfs.set(n, kMfsBuiltin[n]);
  S.mo.resize(5);
  for (int n = 1; n <= 5; ++n) S.mo.set(n, kMoBuiltin[n]);

  // Comes before the pair loop, which reads formulas out of mfi at that moment; one stored there
  // later would not reach the method entries already set.
  loadCurveFormulas(S);
  const Resolved& pairs = resolved();
  for (int t = 1; t <= 1808; ++t) {
    // A 0 means no formula, and the method's entry is then left as it is.
    if (pairs.x[t]) S.abssis.set(t, S.mfi.native(pairs.x[t]));
    if (pairs.y[t]) S.yord.set(t, S.mfi.native(pairs.y[t]));
  }

  loadFractalMethods(S);

  // Read only after both loaders have run, so whichever of them provides formula 299 has done so
  // by now.
  Op row = S.mfi.native(299);
  // These two loops replace whatever yord held for 1809-1819 and 1823-2800. Methods 1820-1822 are
  // left out and keep their own entries, and abssis is not touched.
  for (int t = 1809; t <= 1819; ++t) S.yord.set(t, row);
  for (int t = 1823; t <= 2800; ++t) S.yord.set(t, row);
}
