// Default palettes, the palette words of the command line, and the import
// from a flame-fractal palette file or from a palette image.
#include "colour/palette.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>

#include "colour/scheme.hpp"
#include "colour/shade.hpp"
#include "host/imagefile.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"
#include "host/textfile.hpp"

namespace {

// ---- small text helpers ----------------------------------------------------

std::optional<std::string> argAt(const DrawState& S, int n) {
  if (n < 1 || n >= static_cast<int>(S.args.size())) return std::nullopt;
  return S.args[n];
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Every occurrence of `what` replaced by `with`, scanning left to right.
std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
  if (what.empty()) return s;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out += with;
    pos = hit + what.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// ---- default lists ---------------------------------------------------------

// Quoted entries: (red, green, blue) of colours 1..15 and 390..397.
constexpr int kHead[15][3] = {
    {20, 5, 20},     {30, 10, 30},    {188, 238, 104}, {255, 211, 155}, {139, 10, 80},
    {139, 35, 35},   {202, 255, 112}, {139, 123, 139}, {139, 54, 38},   {256, 256, 256},
    {69, 139, 0},    {205, 181, 205}, {205, 51, 51},   {205, 79, 57},   {102, 205, 0}};
constexpr int kTail[8][3] = {{140, 205, 55}, {150, 255, 52},  {14, 110, 139}, {0, 0, 127},
                             {92, 238, 197}, {150, 199, 199}, {15, 162, 205}, {174, 238, 64}};
// Red entries 398..421.
constexpr int kRedTail[24] = {127, 0,   78, 98,  186, 127, 115, 144, 0,   85,  133, 255,
                              167, 255, 143, 125, 0,  179, 61,  255, 145, 199, 90,  0};

// The entries that are not quoted are a golden-angle walk round the colour
// wheel: entry i has hue i * 137.508 degrees, and saturation (0.45..0.95) and
// value (0.5..1) stepping through a few levels with i. Neighbouring entries
// thus contrast strongly, as the quoted ones do, and every channel stays in
// 0..255 (256 appears only at the quoted white entries).
void walkColour(int i, int& r, int& g, int& b) {
  double h = std::fmod(i * 137.50776405, 360.0) / 60.0;
  double s = 0.45 + 0.5 * ((i * 37) % 11) / 10.0;
  double v = 0.5 + 0.5 * ((i * 53) % 7) / 6.0;
  int sector = static_cast<int>(h);
  double f = h - sector;
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double rr, gg, bb;
  switch (sector % 6) {
    case 0: rr = v, gg = t, bb = p; break;
    case 1: rr = q, gg = v, bb = p; break;
    case 2: rr = p, gg = v, bb = t; break;
    case 3: rr = p, gg = q, bb = v; break;
    case 4: rr = t, gg = p, bb = v; break;
    default: rr = v, gg = p, bb = q; break;
  }
  r = static_cast<int>(std::lround(rr * 255));
  g = static_cast<int>(std::lround(gg * 255));
  b = static_cast<int>(std::lround(bb * 255));
}

// ---- pixels ----------------------------------------------------------------

struct Rgb {
  int r = 0, g = 0, b = 0;
  double value() const { return r * 65536.0 + g * 256.0 + b; }
};

// Pixel (x, y); reads outside the image give black.
Rgb pixelAt(gdImagePtr im, int x, int y) {
  if (!im || x < 0 || y < 0 || x >= gdImageSX(im) || y >= gdImageSY(im)) return {};
  int c = gdImageGetPixel(im, x, y);
  return {gdImageRed(im, c), gdImageGreen(im, c), gdImageBlue(im, c)};
}

// Pixel (x, y) for coordinates held as numbers: anything outside the image,
// however far (a column or row given on the command line), reads black.
Rgb pixelAtNum(gdImagePtr im, double x, double y) {
  if (!im || !(x >= 0 && y >= 0 && x < gdImageSX(im) && y < gdImageSY(im))) return {};
  return pixelAt(im, static_cast<int>(x), static_cast<int>(y));
}

bool isDark(const Rgb& c) { return c.r <= 60 && c.g <= 40 && c.b <= 50; }

void ensureEntry(std::vector<double>& v, int n) {
  if (static_cast<int>(v.size()) <= n) v.resize(n + 1, 0);
}

void storeEntry(DrawState& S, int n, double r, double g, double b) {
  ensureEntry(S.ColorPr, n);
  ensureEntry(S.ColorPg, n);
  ensureEntry(S.ColorPb, n);
  S.ColorPr[n] = r;
  S.ColorPg[n] = g;
  S.ColorPb[n] = b;
}

void printEntry(DrawState& S, int n) {
  printText(fmt("%d, %d, %d ; ", static_cast<int>(S.ColorPr[n]), static_cast<int>(S.ColorPg[n]),
                static_cast<int>(S.ColorPb[n])));
}

void brighten(DrawState& S, int n) {
  if (S.bright != 0 && S.ColorPr[n] + S.ColorPg[n] + S.ColorPb[n] < 70) {
    S.ColorPr[n] += S.bright;
    S.ColorPg[n] += S.bright;
    S.ColorPb[n] += S.bright;
  }
}

// Hue in degrees (greys: -1), for the "sort" mode.
double hueOf(double r, double g, double b) {
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double d = mx - mn;
  if (d <= 0) return -1;
  double h;
  if (mx == r) h = std::fmod((g - b) / d, 6.0);
  else if (mx == g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

bool writeJpeg(gdImagePtr im, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  gdImageJpeg(im, f, 100);
  return std::fclose(f) == 0;
}

// Import from a palette image: returns the last entry filled.
int scanPaletteImage(DrawState& S, gdImagePtr im) {
  const int width = gdImageSX(im), height = gdImageSY(im);
  Rgb first = pixelAt(im, 1, 1);
  storeEntry(S, 1, first.r, first.g, first.b);
  S.ColorLl.assign(2, DrawState::ColorLlEntry{});
  S.ColorLl[1] = {first.value(), 1, 0};
  std::unordered_set<long long> found{static_cast<long long>(first.value())};
  int j = 1;
  const bool allMode = S.cprb < 0;
  // Columns cprb..cpre (300 of them, cpre being cprb + 299, or 298 in "all"
  // mode), counted from the first: a first column at the end of the int range
  // or beyond it neither overflows the counter nor runs on without end.
  for (int k = 0; k < 300 && S.cprb + k <= S.cpre; ++k) {
    const double i = S.cprb + k;
    Rgb col;
    if (allMode) {
      for (;;) {
        col = pixelAt(im, static_cast<int>(S.kx), static_cast<int>(S.ky));
        S.kx += 1;
        if (S.kx > width) {
          S.ky += 1;
          S.kx = 1;
        }
        if (S.ky > height) {
          S.kn = false;  // scan ended: the pixel just read is kept
          break;
        }
        if (!isDark(col) && !found.count(static_cast<long long>(col.value()))) break;
      }
      ++j;
      found.insert(static_cast<long long>(col.value()));
      S.ColorLl.push_back({col.value(), static_cast<double>(j), 0});
    } else {
      col = pixelAtNum(im, i, S.cpry);
      ++j;
    }
    storeEntry(S, j, col.r, col.g, col.b);
    printEntry(S, j);
    if (allMode && !S.kn) break;
  }
  printLine("");
  return j;
}

}  // namespace

// ---- colorI ------------------------------------------------------------------

namespace {
size_t slotOf(long long k, size_t cap) {
  unsigned long long h = static_cast<unsigned long long>(k) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 20) & (cap - 1);
}
}  // namespace

const double* DrawState::ColourIndex::find(long long k) const {
  if (keys.empty()) return nullptr;
  size_t cap = keys.size();
  for (size_t s = slotOf(k, cap);; s = (s + 1) & (cap - 1)) {
    if (!used[s]) return nullptr;
    if (keys[s] == k) return &vals[s];
  }
}

void DrawState::ColourIndex::set(long long k, double v) {
  if ((count + 1) * 2 > static_cast<long long>(keys.size())) {
    std::vector<long long> ok = std::move(keys);
    std::vector<double> ov = std::move(vals);
    std::vector<unsigned char> ou = std::move(used);
    size_t cap = ok.empty() ? 64 : ok.size() * 2;
    keys.assign(cap, 0);
    vals.assign(cap, 0);
    used.assign(cap, 0);
    count = 0;
    for (size_t n = 0; n < ok.size(); ++n)
      if (ou[n]) set(ok[n], ov[n]);
  }
  size_t cap = keys.size();
  for (size_t s = slotOf(k, cap);; s = (s + 1) & (cap - 1)) {
    if (!used[s]) {
      used[s] = 1;
      keys[s] = k;
      vals[s] = v;
      ++count;
      return;
    }
    if (keys[s] == k) {
      vals[s] = v;
      return;
    }
  }
}

void DrawState::ColourIndex::clear() {
  keys.clear();
  vals.clear();
  used.clear();
  count = 0;
}

// ---- public operations ---------------------------------------------------------

bool compareItems(int k, const DrawState::ColorLlEntry& a, const DrawState::ColorLlEntry& b) {
  switch (k) {
    case 1: return a.a < b.a;
    case 2: return a.b < b.b;
    case 3: return a.c < b.c;
    case 4: return a.a + a.b + a.c > b.a + b.b + b.c;
    default: return false;
  }
}

void paletteWorkingFields(DrawState& S) {
  S.color = 0;
  S.color2 = 0;
  S.red = 0;
  S.green = 0;
  S.blue = 0;
  S.red2 = S.green2 = S.blue2 = 0;
  S.pixcol = 0;
  S.colorA.clear();
  S.colorAb.clear();
  S.redA.clear();
  S.greenA.clear();
  S.blueA.clear();
  S.ColorLl.clear();
  S.kx = 2;
  S.ky = 1;
  S.kn = true;
}

void paletteDefaults(DrawState& S) {
  S.ColorPr.assign(kColorPrLen + 1, 0);
  S.ColorPg.assign(kColorPgLen + 1, 0);
  S.ColorPb.assign(kColorPbLen + 1, 0);
  for (int i = 16; i <= 389; ++i) {
    int r, g, b;
    walkColour(i, r, g, b);
    S.ColorPr[i] = r;
    S.ColorPg[i] = g;
    S.ColorPb[i] = b;
  }
  for (int i = 0; i < 15; ++i) {
    S.ColorPr[i + 1] = kHead[i][0];
    S.ColorPg[i + 1] = kHead[i][1];
    S.ColorPb[i + 1] = kHead[i][2];
  }
  for (int i = 0; i < 8; ++i) {
    S.ColorPr[390 + i] = kTail[i][0];
    S.ColorPg[390 + i] = kTail[i][1];
    S.ColorPb[390 + i] = kTail[i][2];
  }
  for (int i = 0; i < 24; ++i) S.ColorPr[398 + i] = kRedTail[i];
  // The two further whites: entry 153 in all lists, red 292, green/blue 280.
  S.ColorPr[153] = S.ColorPg[153] = S.ColorPb[153] = 256;
  S.ColorPr[292] = 256;
  S.ColorPg[280] = S.ColorPb[280] = 256;
}

void paletteWords(DrawState& S) {
  S.ColorPaleteFile = "pallet.jpg";
  S.ColorIndFile = "esheep.flam3";
  S.cprb = 1;
  S.cpre = 300;
  S.cpry = 1;
  S.cprn = 0;
  S.bright = 0;
  S.ExportImage.reset();
  for (int i = 5; i <= 20; ++i) {
    std::optional<std::string> a = argAt(S, i);
    if (!a) continue;
    if (contains(*a, "cfile:")) {
      S.ColorPaleteFile = replaceAll(*a, "cfile:", "");
      if (auto a1 = argAt(S, i + 1)) {
        if (*a1 == "all") {
          S.cprb = -1;
          S.cpre = 298;
        } else if (auto v = toNumber(*a1)) {
          // A negative first column scans like "all".
          S.cprb = *v < 0 ? -1 : std::floor(*v);
          S.cpre = S.cprb < 0 ? 298 : S.cprb + 299;
        }
      }
      if (auto a2 = argAt(S, i + 2)) {
        static const struct {
          const char* word;
          int code;
        } modes[] = {{"sort", -5}, {"reverse", -6}, {"red", -1},   {"green", -2},
                     {"blue", -3}, {"sum", -4},     {"export", -7}};
        bool word = false;
        for (const auto& m : modes)
          if (*a2 == m.word) {
            S.cpry = m.code;
            word = true;
          }
        if (!word)
          if (auto v = toNumber(*a2)) S.cpry = *v;
        if (S.cpry == -7)
          if (auto a3 = argAt(S, i + 3)) S.ExportImage = *a3;
      }
      if (auto a3 = argAt(S, i + 3)) {
        if (auto v = toNumber(*a3)) {
          S.cprn = *v;
        } else {
          S.cprn = 0;
          if (*a3 == "bright") S.bright = 40;
          else if (*a3 == "light") S.bright = 20;
          else if (*a3 == "lighter") S.bright = 30;
          else if (*a3 == "dark") S.bright = -20;
        }
      }
    }
    if (contains(*a, "cifile:")) S.ColorIndFile = replaceAll(replaceAll(*a, "-cifile:", ""), "cifile:", "");
    if (contains(*a, "-fractBskip")) S.fractBskip = true;
  }
}

bool importPaletteFile(DrawState& S, const std::string& path) {
  // Only a plain file is read: a device or a pipe may never end, a folder
  // cannot be read.
  InputText file(path);
  if (!file.err.empty()) printMessage(file.err + ", not read as a palette");
  std::istream& in = file.in;
  if (!in) return false;
  std::string line;
  bool started = false;
  int n = 0;
  while (readTextLine(in, line, path)) {
    if (!started) {
      if (!contains(line, "<color index")) continue;
      started = true;
    }
    if (!contains(line, "<color index") || !contains(line, "rgb=")) continue;
    line = replaceAll(line, "   ", "");
    line = replaceAll(line, "\t", " ");
    line = replaceAll(line, "  ", " ");
    line = replaceAll(line, "<color index=\"" + std::to_string(n) + "\" rgb=\"", "");
    line = replaceAll(line, "\"/", "");
    line = replaceAll(line, ">", std::string(1, '\0'));
    ++n;
    // First "(%d+) (%d+) (%d+)": three digit runs joined by single blanks.
    bool ok = false;
    double v[3] = {0, 0, 0};
    const size_t len = line.size();
    auto isDigit = [&](size_t p) { return p < len && line[p] >= '0' && line[p] <= '9'; };
    for (size_t p = 0; p < len && !ok; ++p) {
      if (!isDigit(p) || (p > 0 && isDigit(p - 1))) continue;
      size_t q = p;
      int k = 0;
      for (; k < 3; ++k) {
        size_t e = q;
        while (isDigit(e)) ++e;
        if (e == q) break;
        v[k] = std::strtod(line.substr(q, e - q).c_str(), nullptr);
        if (k < 2) {
          if (e >= len || line[e] != ' ') break;
          q = e + 1;
        }
      }
      ok = k == 3;
    }
    if (!ok) break;
    storeEntry(S, n, v[0], v[1], v[2]);
  }
  return true;
}

void importPaletteImage(DrawState& S, gdImagePtr im) {
  if (!im) return;
  const int last = scanPaletteImage(S, im);
  const int N = std::min(last, 300);  // entries taking part in the sorts
  // Post-processing modes are -7..-1; any other row number has none.
  if (!(S.cpry >= -7 && S.cpry <= -1) || S.cpry != std::floor(S.cpry)) return;
  const int mode = static_cast<int>(S.cpry);
  if (mode == -5) {
    // Sort mode: entries in order of hue (greys first, darker before lighter),
    // equal hues darker first; then brightened and listed from the end.
    std::vector<DrawState::ColorLlEntry> e;
    for (int i = 1; i <= N; ++i) e.push_back({S.ColorPr[i], S.ColorPg[i], S.ColorPb[i]});
    std::stable_sort(e.begin(), e.end(), [](const auto& x, const auto& y) {
      double hx = hueOf(x.a, x.b, x.c), hy = hueOf(y.a, y.b, y.c);
      if (hx != hy) return hx < hy;
      return x.a + x.b + x.c < y.a + y.b + y.c;
    });
    for (int i = 1; i <= N; ++i) storeEntry(S, i, e[i - 1].a, e[i - 1].b, e[i - 1].c);
    for (int i = N; i >= 1; --i) {
      brighten(S, i);
      printEntry(S, i);
    }
    printLine("");
  } else if (mode == -6) {
    for (int k = 1; k <= 150; ++k) {
      std::swap(S.ColorPr[k], S.ColorPr[301 - k]);
      std::swap(S.ColorPg[k], S.ColorPg[301 - k]);
      std::swap(S.ColorPb[k], S.ColorPb[301 - k]);
    }
  } else if (mode >= -4 && mode <= -1) {
    const int key = -mode;
    S.ColorLl.assign(N + 1, DrawState::ColorLlEntry{});
    for (int i = 1; i <= N; ++i) S.ColorLl[i] = {S.ColorPr[i], S.ColorPg[i], S.ColorPb[i]};
    std::stable_sort(S.ColorLl.begin() + 1, S.ColorLl.end(),
                     [key](const auto& x, const auto& y) { return compareItems(key, x, y); });
    // The shift wraps within the sorted entries, both ways.
    // Taken modulo the entry count first, so that any shift fits the counter.
    const long long shift = static_cast<long long>(std::fmod(std::floor(S.cprn), static_cast<double>(N)));
    for (int i = 1; i <= N; ++i) {
      long long k = ((i - 1 + shift) % N + N) % N + 1;
      const auto& c = S.ColorLl[k];
      storeEntry(S, i, c.a, c.b, c.c);
      brighten(S, i);
      printEntry(S, i);
    }
    printLine("");
  } else if (mode == -7) {
    for (int i = 1; i <= 300; ++i) {
      auto clamp = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); };
      int c = gdImageColorClosest(im, clamp(S.ColorPr[i]), clamp(S.ColorPg[i]), clamp(S.ColorPb[i]));
      gdImageFilledRectangle(im, 3 * i - 2, 1, 3 * i, 12, c);
    }
    if (S.ExportImage && !writeJpeg(im, *S.ExportImage))
      printLine("palette export: cannot write " + *S.ExportImage);
  }
}

void loadPalettes(DrawState& S) {
  // 1. Working fields.
  paletteWorkingFields(S);
  // 2. Seed the generator with the time, discarding a draw before and after.
  vorlRandom(100);
  vorlReseed();
  vorlRandom(100);
  // 3. Default lists.
  paletteDefaults(S);
  // 4. Seeds of the random colour schemes.
  const double seeds[4] = {vorlRandom(200), vorlRandom(50) + 3, vorlRandom(200), vorlRandom(200)};
  if (!S.colorSeedsGiven) {
    S.redr = seeds[0];
    S.redr2 = seeds[1];
    S.greenr = seeds[2];
    S.bluer = seeds[3];
  }
  if (auto a5 = argAt(S, 5); a5 && (*a5 == "235" || *a5 == "390")) printColorSeeds(S, false);
  // 5. Palette words.
  paletteWords(S);
  // 6. The palette image (not in text-output mode).
  gdImagePtr pal = nullptr;
  if (!S.out2txt) {
    // A missing or unreadable image leaves none; a refused one is reported.
    std::string err;
    pal = loadImageChecked(S.ColorPaleteFile, err, ImageKind::jpeg);
    if (!err.empty()) printMessage("palette image not used: " + err);
  }
  if (pal) {
    if (S.Im) gdImageDestroy(S.Im);
    S.Im = pal;  // stays in the image field until the drawing code replaces it
  }
  // 7. Palette file first, else the image, else the defaults.
  if (!importPaletteFile(S, S.ColorIndFile) && pal) importPaletteImage(S, pal);
  setupShading(S);
}
