// The texts of the formula compiler: the fixed fragments of the kernel, the
// library of complex functions in OpenCL C and the name tables.
//
// Library functions work on float2 pairs (x real, y imaginary part) in single
// precision and follow the host library (methods/vorlfun.hpp) with one rule
// for the real case: a pair whose imaginary part is 0 takes the branch the
// host takes for a plain number, and the result is then that real value with
// imaginary part 0.
#include "gpu/formula.hpp"

// ---- kernel fragments ----------------------------------------------------------

const char* const sourceFun =
    "__kernel void FractJulia(__global const float* input, __global unsigned int* output, const unsigned int count,\n"
    "  __global float* xreal, __global float* yreal, __global float* x2real, __global float* y2real,\n"
    "  unsigned int jobIoffset)\n"
    "{\n"
    " float xabs, ord, abs2, ord2, old_x, bailchk;\n"
    " int colorf=0;\n"
    " int test=input[8];\n"
    " float bailout=input[5];\n"
    " int i = get_global_id(0)+jobIoffset; /* +input[13]; */\n"
    " if( i < count ) {\n"
    " float2 z, c, p1, p2, cc, zp, zp1;\n";
// p2 is declared in sourceFun, and among these fragments only this one gives it a value, so a
// formula that reads p2 needs it.
const char* const C_VerText = " p2.x=input[12]; p2.y=input[13]; ";
// When input[11] is 1, c runs along the row and the start point is fixed. Otherwise the start
// point runs and c is fixed. Work item i takes x = input[0] + input[2]*i: with -2 and 0.01, item
// 150 gets -0.5. cc keeps the start point, because xabs and ord change on each pass. The do block
// opened here is closed by sourceend.
const char* const sourceBeg =
    " if( input[11] == 1 ) {\n"
    "  xabs=input[3]; ord=input[4]; c.x=input[0]+input[2]*i; c.y=input[1]; }\n"
    " else { c.x=input[3]; c.y=input[4]; xabs=input[0]+input[2]*i; ord=input[1]; }\n"
    " p1.x=input[9]; p1.y=input[10]; cc.x=xabs; cc.y=ord; zp.x=0; zp.y=0;\n"
    " do { colorf = colorf + 1;\n";
// xabs and ord carry the point from one pass to the next, so whatever a pass computes must end up
// in them.
const char* const BaseC = " z.x=xabs; z.y=ord; ";
// zp1 must take the old zp before zp is overwritten. With z loaded beforehand, zp1 is 0 on the
// first pass and the previous pass's z from then on.
const char* const BaseZp1 = " zp1.x=zp.x; zp1.y=zp.y; zp.x=z.x; zp.y=z.y; ";
const char* const BaseCP = " xabs = z.x + c.x; ord = z.y + c.y; ";
// A positive bailchk ends the loop, so setting it to 1 stops at the pass limit input[6]. The else
// brace stays open here: the text after the chosen test must close it, since the first brace of
// sourceend belongs to the do.
const char* const bailouttest = "\n  abs2=xabs*xabs; ord2=ord*ord;\n  if( colorf == input[6] ) bailchk=1;\n  else { ";
// The loop goes on while bailchk is 0 or less, so a value exactly at the bailout continues. With
// bailout 4 and the point (1.5, 1.5), both squares are 2.25: entry 0 gives 0.5 and stops, entry 1
// gives -1.75 and goes on, entry 4 gives 0 and goes on, entry 5 gives 9 - 4 = 5 and stops. Entries
// 3 to 6 also overwrite abs2 or ord2, which sourceend stores as results.
const char* const bailoutft[7] = {
    "bailchk=abs2+ord2-bailout;",
    "bailchk=abs2-bailout;",
    "bailchk=ord2-bailout;",
    " abs2=abs2-bailout; ord2=ord2-bailout;\n if (abs2 < 0) bailchk=ord2; else bailchk=abs2; ",
    " abs2=abs2-bailout; ord2=ord2-bailout;\n if (abs2 > 0 && ord2 > 0) bailchk=abs2; else bailchk=0; ",
    "abs2=fabs(xabs)+fabs(ord); bailchk=abs2*abs2-bailout; ",
    "abs2=xabs+ord; bailchk=abs2*abs2-bailout; ",
};
// The results go to index i, which already includes jobIoffset. They are written inside the i <
// count block, so surplus work items store nothing.
const char* const sourceend =
    "\n} while( bailchk <= 0 );\n"
    " output[i] = colorf; xreal[i] = xabs; yreal[i] = ord; x2real[i] = abs2; y2real[i] = ord2;\n"
    " }\n"
    "}\n";

// ---- kernel library ----------------------------------------------------------------

namespace {

// Log of the modulus. Dividing the smaller part by the larger keeps q at 1 or below, whereas
// squaring the parts directly would overflow a float from about 1e20. For (3, 4), q = 0.75 and
// log(4) + log(1.5625)/2 = log(5). The first zero test also keeps (0, 0) from becoming 0/0; it
// gives minus infinity.
const char* const LogHypot = R"(
float loghypot(float r, float i) {
 float a = fabs(r), b = fabs(i), q;
 if (a == 0) return log(b);
 if (b == 0) return log(a);
 if (b < a) { q = b / a; return log(a) + log(1 + q * q) / 2; }
 q = a / b; return log(b) + log(1 + q * q) / 2;
})";

// Square root of the modulus, scaled like loghypot: (3, 4) gives sqrt(4 * 1.25) = sqrt(5). The
// complex functions use it as the length of a complex square root.
const char* const SqrtHypot = R"(
float sqrthypot(float r, float i) {
 float a = fabs(r), b = fabs(i), q;
 if (a == 0) return sqrt(b);
 if (b == 0) return sqrt(a);
 if (b < a) { q = b / a; return sqrt(a * sqrt(1 + q * q)); }
 q = a / b; return sqrt(b * sqrt(1 + q * q));
})";

// Without the real case, two imaginary parts of -0 would add up to -0 instead of 0.0f.
const char* const C_add = R"(
float2 c_add(float2 x1, float2 x2) {
 if (x1.y == 0 && x2.y == 0) return (float2)(x1.x + x2.x, 0.0f);
 return (float2)(x1.x + x2.x, x1.y + x2.y);
})";

// Equal imaginary parts cancel to 0, so (3, 2) - (1, 2) = (2, 0) counts as real in the next call.
const char* const C_sub = R"(
float2 c_sub(float2 x1, float2 x2) {
 if (x1.y == 0 && x2.y == 0) return (float2)(x1.x - x2.x, 0.0f);
 return (float2)(x1.x - x2.x, x1.y - x2.y);
})";

// The one-sided cases leave out products with the zero part: (2, 0) times (1, infinity) gives (2,
// infinity), while the full formula would compute 0 times infinity and return NaN.
const char* const C_mul = R"(
float2 c_mul(float2 x1, float2 x2) {
 if (x1.y == 0 && x2.y == 0) return (float2)(x1.x * x2.x, 0.0f);
 if (x1.y == 0) return (float2)(x1.x * x2.x, x1.x * x2.y);
 if (x2.y == 0) return (float2)(x1.x * x2.x, x1.y * x2.x);
 return (float2)(x1.x * x2.x - x1.y * x2.y, x1.x * x2.y + x1.y * x2.x);
})";

// Multiplies by the conjugate of the divisor and divides by its squared modulus c2: (4, 2) / (1,
// 1) has c2 = 2 and gives (3, -1). A real divisor skips c2 and divides each part directly.
const char* const C_div = R"(
float2 c_div(float2 x1, float2 x2) {
 float c2;
 if (x1.y == 0 && x2.y == 0) return (float2)(x1.x / x2.x, 0.0f);
 if (x2.y == 0) return (float2)(x1.x / x2.x, x1.y / x2.x);
 c2 = x2.x * x2.x + x2.y * x2.y;
 if (x1.y == 0) return (float2)(x1.x * x2.x / c2, -x1.x * x2.y / c2);
 return (float2)((x1.x * x2.x + x1.y * x2.y) / c2, (x1.y * x2.x - x1.x * x2.y) / c2);
})";

// Builds the result from its length a and angle m. Powers of the squared modulus use half the
// exponent, which saves a square root. In the real case a negative base with a fractional exponent
// gives NaN, as pow does. Elsewhere rounding can leave a tiny imaginary part: (0, 1) squared is
// close to (-1, 0), yet later calls treat it as complex.
const char* const C_pow = R"(
float2 c_pow(float2 x1, float2 x2) {
 float a, m, y, za;
 if (x1.y == 0 && x2.y == 0) return (float2)(pow(x1.x, x2.x), 0.0f);
 if (x1.y == 0) { y = x1.x * x1.x; a = pow(y, x2.x / 2); m = log(y) * x2.y / 2; }
 else if (x2.y == 0) { a = pow(x1.x * x1.x + x1.y * x1.y, x2.x / 2); m = atan2(x1.y, x1.x) * x2.x; }
 else {
  za = atan2(x1.y, x1.x); y = x1.x * x1.x + x1.y * x1.y;
  a = exp(-za * x2.y) * pow(y, x2.x / 2); m = za * x2.x + log(y) * x2.y / 2;
 }
 return (float2)(a * cos(m), a * sin(m));
})";

// sin x cosh y + i cos x sinh y, with cosh and sinh formed from one pair of exponentials.
const char* const C_sin = R"(
float2 c_sin(float2 xp) {
 float ep, em;
 if (xp.y == 0) return (float2)(sin(xp.x), 0.0f);
 ep = exp(xp.y); em = exp(-xp.y);
 return (float2)((em + ep) * sin(xp.x) / 2, (ep - em) * cos(xp.x) / 2);
})";

// Here the exponentials take the real part and the angle is the imaginary part, the reverse of
// c_sin.
const char* const C_sinh = R"(
float2 c_sinh(float2 xp) {
 float ep, em;
 if (xp.y == 0) return (float2)(sinh(xp.x), 0.0f);
 ep = exp(xp.x); em = exp(-xp.x);
 return (float2)((ep - em) * cos(xp.y) / 2, (ep + em) * sin(xp.y) / 2);
})";

// Computes -i log(iz + sqrt(1 - z*z)): a1 and m1 are the angle and length of the root, (wr, wi) is
// the sum. A real input outside -1..1 gives a complex result: for 2, x1r = -3, a1 = pi/2 and w is
// about (0, 3.732), so the result is about (1.571, -1.317).
const char* const C_asin = R"(
float2 c_asin(float2 xp) {
 float x1r, x1i, a1, m1, wr, wi;
 if (xp.y == 0) {
  if (xp.x > -1 && xp.x < 1) return (float2)(asin(xp.x), 0.0f);
  x1r = 1 - xp.x * xp.x; a1 = atan2(0.0f, x1r) / 2; m1 = sqrt(fabs(x1r));
  wr = m1 * cos(a1); wi = m1 * sin(a1) + xp.x;
 } else {
  x1r = 1 - xp.x * xp.x + xp.y * xp.y; x1i = -2 * xp.x * xp.y;
  a1 = atan2(x1i, x1r) / 2; m1 = sqrthypot(x1r, x1i);
  wr = m1 * cos(a1) - xp.y; wi = m1 * sin(a1) + xp.x;
 }
 return (float2)(atan2(wi, wr), -loghypot(wr, wi));
})";

// log(z + sqrt(z*z + 1)). The real function is defined everywhere, so unlike c_asin no real input
// needs the complex path.
const char* const C_asinh = R"(
float2 c_asinh(float2 xp) {
 float x1r, x1i, a1, m1, wr, wi;
 if (xp.y == 0) return (float2)(asinh(xp.x), 0.0f);
 x1r = xp.x * xp.x - xp.y * xp.y + 1; x1i = 2 * xp.x * xp.y;
 a1 = atan2(x1i, x1r) / 2; m1 = sqrthypot(x1r, x1i);
 wr = m1 * cos(a1) + xp.x; wi = m1 * sin(a1) + xp.y;
 return (float2)(loghypot(wr, wi), atan2(wi, wr));
})";

// The minus sign of the imaginary part, -sin x sinh y, sits in em - ep.
const char* const C_cos = R"(
float2 c_cos(float2 xp) {
 float ep, em;
 if (xp.y == 0) return (float2)(cos(xp.x), 0.0f);
 ep = exp(xp.y); em = exp(-xp.y);
 return (float2)((em + ep) * cos(xp.x) / 2, (em - ep) * sin(xp.x) / 2);
})";

const char* const C_cosh = R"(
float2 c_cosh(float2 xp) {
 float ep, em;
 if (xp.y == 0) return (float2)(cosh(xp.x), 0.0f);
 ep = exp(xp.x); em = exp(-xp.x);
 return (float2)((ep + em) * cos(xp.y) / 2, (ep - em) * sin(xp.y) / 2);
})";

// pi/2 minus the c_asin result, from the same w, so a change to the root or sum in one belongs in
// both. Input 2 gives about (0, 1.317).
const char* const C_acos = R"(
float2 c_acos(float2 xp) {
 float x1r, x1i, a1, m1, wr, wi;
 if (xp.y == 0) {
  if (xp.x > -1 && xp.x < 1) return (float2)(acos(xp.x), 0.0f);
  x1r = 1 - xp.x * xp.x; a1 = atan2(0.0f, x1r) / 2; m1 = sqrt(fabs(x1r));
  wr = m1 * cos(a1); wi = m1 * sin(a1) + xp.x;
 } else {
  x1r = 1 - xp.x * xp.x + xp.y * xp.y; x1i = -2 * xp.x * xp.y;
  a1 = atan2(x1i, x1r) / 2; m1 = sqrthypot(x1r, x1i);
  wr = m1 * cos(a1) - xp.y; wi = m1 * sin(a1) + xp.x;
 }
 return (float2)(1.5707963267948966f - atan2(wi, wr), loghypot(wr, wi));
})";

// log(z + sqrt(z*z - 1)). Real inputs below 1 leave the real line: 0 gives a root of length 1 at
// angle pi/2, hence about (0, 1.571).
const char* const C_acosh = R"(
float2 c_acosh(float2 xp) {
 float x1r, x1i, a, m, wr, wi;
 if (xp.y == 0) {
  if (xp.x >= 1) return (float2)(log(xp.x + sqrt(xp.x * xp.x - 1)), 0.0f);
  x1r = xp.x * xp.x - 1; a = atan2(0.0f, x1r) / 2; m = sqrt(fabs(x1r));
  wr = m * cos(a) + xp.x; wi = m * sin(a);
 } else {
  x1r = xp.x * xp.x - xp.y * xp.y - 1; x1i = 2 * xp.x * xp.y;
  a = atan2(x1i, x1r) / 2; m = sqrthypot(x1r, x1i);
  wr = m * cos(a) + xp.x; wi = m * sin(a) + xp.y;
 }
 return (float2)(loghypot(wr, wi), atan2(wi, wr));
})";

// Uses -i (E - 1) / (E + 1) with E = exp(2iz), whose length is ce. Numerator and denominator share
// the imaginary part x1i and differ by 2 in the real part. The factor -i swaps the quotient's
// parts and negates the new imaginary one.
const char* const C_tan = R"(
float2 c_tan(float2 xp) {
 float ce, x1r, x2r, x1i, m2;
 if (xp.y == 0) return (float2)(tan(xp.x), 0.0f);
 ce = exp(-2 * xp.y); x1r = ce * cos(2 * xp.x) - 1; x2r = x1r + 2; x1i = ce * sin(2 * xp.x);
 m2 = x2r * x2r + x1i * x1i;
 return (float2)((x1i * x2r - x1r * x1i) / m2, -(x1r * x2r + x1i * x1i) / m2);
})";

// The same quotient as c_tan with E = exp(2z) and no factor -i, so the parts are not swapped.
const char* const C_tanh = R"(
float2 c_tanh(float2 xp) {
 float e1, x1r, x2r, x1i, m2;
 if (xp.y == 0) return (float2)(tanh(xp.x), 0.0f);
 e1 = exp(2 * xp.x); x1r = e1 * cos(2 * xp.y) - 1; x2r = x1r + 2; x1i = e1 * sin(2 * xp.y);
 m2 = x2r * x2r + x1i * x1i;
 return (float2)((x1r * x2r + x1i * x1i) / m2, (x1i * x2r - x1r * x1i) / m2);
})";

// Half the difference of the logs of 1 - iz and 1 + iz, turned by i. At z = i the second one is 0,
// and the imaginary part becomes infinite.
const char* const C_atan = R"(
float2 c_atan(float2 xp) {
 float x1r, x2r;
 if (xp.y == 0) return (float2)(atan(xp.x), 0.0f);
 x1r = 1 + xp.y; x2r = 1 - xp.y;
 return (float2)((atan2(xp.x, x2r) - atan2(-xp.x, x1r)) / 2, (loghypot(x1r, -xp.x) - loghypot(x2r, xp.x)) / 2);
})";

// Half the log of (1 + z) / (1 - z). For a real input beyond -1..1 the ratio is negative and adds
// pi/2: 2 gives -3, so the result is about (0.549, 1.571).
const char* const C_atanh = R"(
float2 c_atanh(float2 xp) {
 float x1r, x2r, x2i, m2, x3r, x3i;
 if (xp.y == 0) {
  if (xp.x > -1 && xp.x < 1) return (float2)(log((1 + xp.x) / (1 - xp.x)) / 2, 0.0f);
  x3r = (1 + xp.x) / (1 - xp.x);
  return (float2)(log(fabs(x3r)) / 2, atan2(0.0f, x3r) / 2);
 }
 x1r = 1 + xp.x; x2r = 1 - xp.x; x2i = xp.y * xp.y; m2 = x2r * x2r + x2i;
 x3r = (x1r * x2r - x2i) / m2; x3i = 2 * xp.y / m2;
 return (float2)(loghypot(x3r, x3i) / 2, atan2(x3i, x3r) / 2);
})";

// OpenCL C needs a function declared before its use, so c_div, c_sin and c_cos must precede this
// text; its table entry lists them.
const char* const C_cotan = R"(
float2 c_cotan(float2 xp) { return c_div(c_cos(xp), c_sin(xp)); })";

const char* const C_cotanh = R"(
float2 c_cotanh(float2 xp) { return c_div(c_cosh(xp), c_sinh(xp)); })";

// The case for a zero real part keeps the square of an imaginary value exactly real, even for an
// infinite y, where 0 times infinity would give NaN.
const char* const C_sqr = R"(
float2 c_sqr(float2 x1) {
 if (x1.y == 0) return (float2)(x1.x * x1.x, 0.0f);
 if (x1.x == 0) return (float2)(-(x1.y * x1.y), 0.0f);
 return (float2)(x1.x * x1.x - x1.y * x1.y, 2 * x1.x * x1.y);
})";

// Halves the angle and takes the root of the length. For a negative real input the angle uses a
// literal 0.0f, because an imaginary part of -0 would turn pi into -pi and flip the root's sign.
// So -4 gives about (0, 2).
const char* const C_sqrt = R"(
float2 c_sqrt(float2 xp) {
 float a, m;
 if (xp.y == 0) {
  if (xp.x >= 0) return (float2)(sqrt(xp.x), 0.0f);
  m = sqrt(fabs(xp.x)); a = atan2(0.0f, xp.x) / 2;
 } else {
  a = atan2(xp.y, xp.x) / 2; m = sqrthypot(xp.x, xp.y);
 }
 return (float2)(m * cos(a), m * sin(a));
})";

// In the real case a negative value gives NaN and 0 gives minus infinity; the angle is used only
// when the imaginary part is not 0.
const char* const C_log = R"(
float2 c_log(float2 xp) {
 if (xp.y == 0) return (float2)(log(xp.x), 0.0f);
 return (float2)(loghypot(xp.x, xp.y), atan2(xp.y, xp.x));
})";

// The real case also avoids infinity times sin(0), which is NaN, once exp overflows, as for x =
// 100.
const char* const C_exp = R"(
float2 c_exp(float2 xp) {
 float e;
 if (xp.y == 0) return (float2)(exp(xp.x), 0.0f);
 e = exp(xp.x);
 return (float2)(e * cos(xp.y), e * sin(xp.y));
})";

// Takes each part on its own, so (-3, 4) becomes (3, 4); the modulus 5 comes from c_cabs.
const char* const C_abs = R"(
float2 c_abs(float2 xp) { return (float2)(fabs(xp.x), fabs(xp.y)); })";

const char* const C_cabs = R"(
float2 c_cabs(float2 xp) {
 if (xp.y == 0) return (float2)(fabs(xp.x), 0.0f);
 return (float2)(sqrt(xp.x * xp.x + xp.y * xp.y), 0.0f);
})";

// The real case keeps the imaginary part at 0.0f, where negating it would give -0.
const char* const C_conj = R"(
float2 c_conj(float2 xp) {
 if (xp.y == 0) return (float2)(xp.x, 0.0f);
 return (float2)(xp.x, -xp.y);
})";

// Real inputs have no case of their own here: (2, 0) becomes (0, 2), which later calls treat as
// complex.
const char* const C_flip = R"(
float2 c_flip(float2 xp) { return (float2)(xp.y, xp.x); })";

const char* const C_recip = R"(
float2 c_recip(float2 x2) {
 float c2;
 if (x2.y == 0) return (float2)(1 / x2.x, 0.0f);
 c2 = x2.x * x2.x + x2.y * x2.y;
 return (float2)(x2.x / c2, -x2.y / c2);
})";

// Expanded cube: (1, 2) gives 1 * (1 - 12) = -11 and (3 - 4) * 2 = -2.
const char* const C_cube = R"(
float2 c_cube(float2 x1) {
 if (x1.y == 0) return (float2)(pown(x1.x, 3), 0.0f);
 return (float2)(x1.x * (x1.x * x1.x - 3 * x1.y * x1.y), (3 * x1.x * x1.x - x1.y * x1.y) * x1.y);
})";

// The exponent is real, so c_pow divides the angle by 3 for a complex input. A negative real input
// goes to pow and gives NaN.
const char* const C_root3 = R"(
float2 c_root3(float2 xp) { return c_pow(xp, (float2)(0.333333333333f, 0.0f)); })";

// Dividing both parts by ln 10 changes the base. c_log in turn calls loghypot, so the table entry
// lists both.
const char* const C_log10 = R"(
float2 c_log10(float2 xp) {
 float2 w = c_log(xp);
 return (float2)(w.x / 2.302585092994f, w.y / 2.302585092994f);
})";

}  // namespace

// ---- name tables -------------------------------------------------------------------

// index: c2fns (kernel name looked for), cfns (library text), cdfns (texts needed besides its own)
const FormulaName formulaNames[kFormulaNames + 1] = {
    {nullptr, nullptr, {}},
    {"c_add", C_add, {}},                  // 1
    {"c_sub", C_sub, {}},                  // 2
    {"c_mul", C_mul, {}},                  // 3
    {"c_div", C_div, {}},                  // 4
    {"c_pow", C_pow, {}},                  // 5
    {"LogHypot", LogHypot, {}},            // 6
    {"SqrtHypot", SqrtHypot, {}},          // 7
    {"c_sin", C_sin, {}},                  // 8
    {"c_sinh", C_sinh, {}},                // 9
    {"c_asin", C_asin, {6, 7}},            // 10
    {"c_asinh", C_asinh, {6, 7}},          // 11
    {"c_cos", C_cos, {}},                  // 12
    {"c_cosh", C_cosh, {}},                // 13
    {"c_acos", C_acos, {6, 7}},            // 14
    {"c_acosh", C_acosh, {6, 7}},          // 15
    {"c_tan", C_tan, {}},                  // 16
    {"c_tanh", C_tanh, {}},                // 17
    {"c_atan", C_atan, {6}},               // 18
    {"c_atanh", C_atanh, {6}},             // 19
    {"c_cotan", C_cotan, {4, 8, 12}},      // 20
    {"c_cotanh", C_cotanh, {4, 9, 13}},    // 21
    {"c_sqr", C_sqr, {}},                  // 22
    {"c_sqrt", C_sqrt, {7}},               // 23
    {"c_log", C_log, {6}},                 // 24
    {"c_exp", C_exp, {}},                  // 25
    {"c_abs", C_abs, {}},                  // 26
    {"c_cabs", C_cabs, {}},                // 27
    {"c_conj", C_conj, {}},                // 28
    {"c_flip", C_flip, {}},                // 29
    {"c_ident", " ", {}},                  // 30
    {"c_recip", C_recip, {}},              // 31
    {"c_cube", C_cube, {}},                // 32
    {"c_root3", C_root3, {5}},             // 33
    {"c_log10", C_log10, {6, 24}},         // 34
};

// Renaming order: operators, the two support names, then the functions from
// the last to the first, so that a longer name goes before a name it contains.
const char* const gfns[kFormulaNames + 1] = {
    nullptr, "add", "sub", "mul", "div", "pow", "LogHypot", "SqrtHypot",
    "log10", "root3", "cube", "recip", "ident", "flip", "conj", "cabs", "abs", "exp", "log", "sqrt",
    "sqr", "cotanh", "cotan", "atanh", "atan", "tanh", "tan", "acosh", "acos", "cosh", "cos",
    "asinh", "asin", "sinh", "sin",
};
