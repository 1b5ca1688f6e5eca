/*
 * Handles the command words "again", "recipe" and "gallery" ahead of a normal run. For the first
 * two the recipe stored in an image is read and parsed, then printed as a shell command or merged
 * with the arguments typed after it and put in place of the program's own arguments, so that the
 * run goes on as if they had been typed. The gallery walks a folder, reuses what its cache file
 * knows about unchanged images, makes the lacking thumbnails on two threads and then writes the
 * cache and an HTML page. Helpers below recipeCommand report failure by return value, while the
 * command itself stops the run with the message.
 */
#include "host/commands.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gd.h>
#include <jpeglib.h>

#include "host/imagefile.hpp"
#include "host/inputfile.hpp"
#include "host/output.hpp"
#include "host/recipe.hpp"
#include "host/runfiles.hpp"

namespace fs = std::filesystem;

namespace {

std::string upperText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The recipe of an image file, parsed; stops with the file's name otherwise.
Recipe recipeOf(const std::string& path) {
  RecipeFromFile r = readRecipeFile(path);
  if (!r.found) vorlStop(r.err);
  Recipe rec;
  std::string err;
  if (!parseRecipe(r.text, rec, err)) vorlStop(path + ": " + err + ", not drawn");
  return rec;
}

// Length of the canvas word at the start of position 1 (0: none).
size_t canvasLength(const std::string& word) {
  // Upper and lower case count alike. The three fixed names end in P, so they are tried before the
  // general form of digits and points closed by I: "scr12.5i" gives 8, "SCRI" gives 0 for want of
  // a number. Text after the canvas word is allowed and not counted.
  const std::string up = upperText(word);
  if (up.rfind("SCR", 0) != 0) return 0;
  for (const char* w : {"SCR720P", "SCR1080P", "SCR1500P"})
    if (up.rfind(w, 0) == 0) return std::string(w).size();
  size_t p = 3;
  while (p < up.size() && (std::isdigit(static_cast<unsigned char>(up[p])) || up[p] == '.')) ++p;
  return p > 3 && p < up.size() && up[p] == 'I' ? p + 1 : 0;
}

// The whole argument must be the canvas word. The test for empty is needed because an empty string
// has length 0, which is also the answer for no canvas.
bool canvasWord(const std::string& a) { return !a.empty() && canvasLength(a) == a.size(); }

// Only the part before the first ":", ";" or "+" has to be a number, so "12:3" is judged by "12".
// mergeAgainArgs tests for a leading "-" first, so a negative number is taken as an option there.
bool patternWord(const std::string& a) {
  if (a == "animgif" || a == "theme") return true;
  const size_t cut = a.find_first_of(":;+");
  return toNumber(a.substr(0, cut)).has_value();
}

// The option without its value: "-x=5", "-x:7" and "-x" share the key "-x" and so replace one
// another.
std::string optionKey(const std::string& a) { return a.substr(0, a.find_first_of("=:")); }

// The image's own recipe as a command line for a shell.
std::string commandLine(const std::string& program, const Recipe& rec) {
  std::string s = shellQuote(program);
  for (const std::string& a : rec.args) s += " " + shellQuote(a);
  return s;
}

// Keeps a name given with "file" inside the working folder.
void keepFileNameHere(std::vector<std::string>& args) {
  // The list has no program name, so index 4 is argument 5. The word "file" is looked for at
  // indexes 4 to 6 and the entry after it is cut to its last path part: "../a/b.jpg" becomes
  // "b.jpg", while "dir/" leaves nothing and gets the default name. Both slash forms count as
  // separators.
  for (size_t k = 4; k + 1 < args.size() && k <= 6; ++k)
    if (args[k] == "file") {
      std::string& name = args[k + 1];
      const size_t cut = name.find_last_of("/\\");
      if (cut != std::string::npos) name = name.substr(cut + 1);
      if (name.empty() || name == "." || name == "..") name = "vorl.jpg";
    }
}

}  // namespace

// Index k of rec is argument k + 1. Filling up to nine entries makes indexes 0 and 4 exist and
// puts appended arguments after the fixed positions. Additions are applied in order, so the later
// of two options with one key wins.
std::vector<std::string> mergeAgainArgs(std::vector<std::string> rec, const std::vector<std::string>& extra) {
  while (rec.size() < 9) rec.push_back("");
  for (const std::string& a : extra) {
    if (canvasWord(a)) {
      // Only the canvas word is exchanged and the text behind it stays: "SCR720Pabc" with
      // "SCR1080P" gives "SCR1080Pabc".
      rec[0] = a + rec[0].substr(canvasLength(rec[0]));
    } else if (!a.empty() && a[0] == '-') {
      const std::string key = optionKey(a);
      bool replaced = false;
      for (size_t k = 5; k < rec.size(); ++k)
        if (!rec[k].empty() && rec[k][0] == '-' && optionKey(rec[k]) == key) {
          // The first entry with this key takes the new option and further ones are blanked, not
          // erased, so the entries behind them keep their index.
          rec[k] = replaced ? "" : a;
          replaced = true;
        }
      if (!replaced) rec.push_back(a);
    } else if (patternWord(a)) {
      rec[4] = a;
    } else {
      rec.push_back(a);
    }
  }
  // Entries emptied beyond position 9 are dropped (6 to 9 keep their place).
  std::vector<std::string> out;
  for (size_t k = 0; k < rec.size(); ++k)
    if (k < 9 || !rec[k].empty()) out.push_back(rec[k]);
  while (out.size() > 9 && out.back().empty()) out.pop_back();
  return out;
}

// Returns 0 when the command is finished and the program can end, or nothing when the run has to
// go on, either with untouched arguments or with those "again" has put into S.arg.
std::optional<int> recipeCommand(DrawState& S) {
  if (S.arg.size() < 2) return std::nullopt;
  const std::string cmd = S.arg[1];
  if (cmd != "again" && cmd != "recipe" && cmd != "gallery") return std::nullopt;
  if (cmd == "gallery") {
    const std::string folder = S.arg.size() > 2 ? S.arg[2] : "images";
    GalleryStats st;
    std::string err;
    if (!makeGallery(folder, st, err)) vorlStop(err);
    printLine(fmt("%s: %d images, %d new thumbnails", (fs::path(folder) / "index.html").string().c_str(),
                  st.images, st.thumbsMade));
    return 0;
  }
  if (S.arg.size() < 3) vorlStop("usage: vorl " + cmd + " <image>" + (cmd == "again" ? " [arguments...]" : ""));
  const std::string image = S.arg[2];
  Recipe rec = recipeOf(image);
  // Tested before the two commands part, so neither prints nor runs such a recipe. Only the
  // recipe's own arguments are looked at, since the typed ones are merged later.
  for (const std::string& a : rec.args)
    if (a.rfind("-c:", 0) == 0) vorlStop(image + ": the recipe names a program to start (-c:), not drawn");
  if (cmd == "recipe") {
    if (S.arg.size() > 3) vorlStop("usage: vorl recipe <image>");
    printLine(commandLine(S.arg[0], rec));
    return 0;
  }
  if (rec.version != kVorlVersion)
    printLine(image + ": drawn by version " + rec.version + ", this is version " + kVorlVersion +
              ": drawn anyway, the image may differ");
  std::vector<std::string> args =
      mergeAgainArgs(rec.args, std::vector<std::string>(S.arg.begin() + 3, S.arg.end()));
  // The limit counts the arguments without the program name, which is put in front only
  // afterwards.
  if (args.size() > 40) vorlStop(image + ": more than 40 arguments with the ones added, not drawn");
  // Done after the merge, because an added argument can change what stands at these positions.
  keepFileNameHere(args);
  // The new list is built apart since it still needs S.arg[0], then it replaces the old one.
  std::vector<std::string> arg = {S.arg[0]};
  arg.insert(arg.end(), args.begin(), args.end());
  S.arg = std::move(arg);
  S.argsFromRecipe = true;
  return std::nullopt;
}

// ---- gallery -------------------------------------------------------------------

namespace {

constexpr int kThumbWidth = 240;
const char* const kCacheName = ".gallery";

// One image of the folder. Name, time and size together decide whether a cache entry still holds.
struct Entry {
  std::string name;
  long long mtime = 0;  // nanoseconds
  long long size = 0;
  std::string recipe;   // the recipe line, or empty
  bool fresh = false;   // thumbnail to make
};

// Both kinds of quote are replaced, so the result fits inside attribute values as well as in text.
// Other bytes, UTF-8 sequences included, pass unchanged.
std::string htmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default: o.push_back(c);
    }
  }
  return o;
}

// A file name as a relative URL path: every byte but the unreserved ones
// percent-encoded.
std::string urlPath(const std::string& s) {
  std::string o;
  // The unsigned type matters: a negative char is invalid for isalnum and would print as more than
  // two hex digits. A blank becomes "%20".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      o.push_back(static_cast<char>(c));
    else
      o += fmt("%%%02X", c);
  }
  return o;
}

// The cache line fields are separated by tabs; a recipe holds no control
// characters, a name with a tab or line end is not cached.
std::map<std::string, Entry> readCache(const fs::path& file) {
  // A cache file that cannot be opened gives an empty map, which makes every image count as new.
  std::map<std::string, Entry> m;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    Entry e;
    std::string mt, sz;
    if (!std::getline(ls, e.name, '\t') || !std::getline(ls, mt, '\t') || !std::getline(ls, sz, '\t')) continue;
    // Not tested for failure, because an image without a recipe has nothing after the last tab.
    std::getline(ls, e.recipe);
    try {
      e.mtime = std::stoll(mt);
      e.size = std::stoll(sz);
    } catch (...) {
      // A line whose time or size is no number is dropped, so its image is treated as new.
      continue;
    }
    m[e.name] = e;
  }
  return m;
}

// The picture scaled down to tw x th, each pixel the mean of the block of
// source pixels it covers (several times faster than gd's resampling, which
// weighs every pixel with floating point).
void boxScale(gdImagePtr src, gdImagePtr dst) {
  // Both pictures must be true colour, since tpixels is read and written directly. Alpha is not
  // carried over.
  const int w = gdImageSX(src), h = gdImageSY(src), tw = gdImageSX(dst), th = gdImageSY(dst);
  std::vector<int> xs(static_cast<size_t>(tw) + 1);
  // Column borders, worked out once for all rows. With w = 1000 and tw = 240, xs[5] is 20 and
  // xs[6] is 25, so target column 5 averages source columns 20 to 24. The product is formed in
  // long long to keep wide pictures from overflowing.
  for (int x = 0; x <= tw; ++x) xs[x] = static_cast<int>(static_cast<long long>(x) * w / tw);
  for (int y = 0; y < th; ++y) {
    const int y0 = static_cast<int>(static_cast<long long>(y) * h / th);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * h / th));
    for (int x = 0; x < tw; ++x) {
      // At least one source pixel per block, as for the rows, so the divisor n below cannot be 0.
      const int x0 = xs[x], x1 = std::max(x0 + 1, xs[x + 1]);
      long r = 0, g = 0, b = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const int* row = src->tpixels[sy];
        for (int sx = x0; sx < x1; ++sx) {
          const int p = row[sx];
          r += gdTrueColorGetRed(p);
          g += gdTrueColorGetGreen(p);
          b += gdTrueColorGetBlue(p);
        }
      }
      const long n = static_cast<long>(y1 - y0) * (x1 - x0);
      dst->tpixels[y][x] = gdTrueColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
    }
  }
}

// mgr has to stay the first member: the library hands back a pointer to it, which jpegFail casts
// to the whole struct.
struct JpegErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// The library requires that error_exit does not return, and its default ends the process. The jump
// leads back into jpegScaled, which cleans up.
void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErr*>(cinfo->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// A JPEG decoded at the smallest scale (1/8 to 1/1, done inside the inverse
// DCT, so much faster than decoding it whole) that is still at least
// minWidth wide; null when it is none or fails (gd then reads it).
gdImagePtr jpegScaled(std::FILE* f, int minWidth) {
  jpeg_decompress_struct cinfo;
  JpegErr jerr;
  // Set after setjmp and read after the jump: volatile.
  gdImagePtr volatile im = nullptr;
  unsigned char* volatile row = nullptr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  // The handlers are set after jpeg_std_error, which fills in the whole table and would overwrite
  // them.
  jerr.mgr.error_exit = jpegFail;
  jerr.mgr.emit_message = jpegQuiet;
  // Any library error from here on lands in this branch. im and row are still null if the failure
  // came before they were made.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (im) gdImageDestroy(im);
    std::free(row);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Checked before any pixel memory is taken. Grey and four-component files also return null and
  // are left to gd.
  if (!imageSizeAllowed(cinfo.image_width, cinfo.image_height) || cinfo.num_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  // The scale must be set between reading the header and starting. For minWidth 240, a width of
  // 4000 takes 1/8 (500), 1000 takes 1/4 (250) and 300 stays whole, since half would be 150.
  for (unsigned d : {8u, 4u, 2u})
    if (static_cast<int>(cinfo.image_width / d) >= minWidth) {
      cinfo.scale_denom = d;
      break;
    }
  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  im = gdImageCreateTrueColor(w, h);
  row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * 3));
  // Uses the error branch above to free whichever of the two was made.
  if (!im || !row) longjmp(jerr.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (int x = 0; x < w; ++x) im->tpixels[y][x] = gdTrueColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return im;
}

// Tries the fast JPEG path first and falls back to the general loader when that gives null. False
// means that the image could not be loaded or the thumbnail not written.
bool makeThumb(const fs::path& src, const fs::path& dst) {
  gdImagePtr im = nullptr;
  if (readImageHeader(src.string()).kind == ImageKind::jpeg) {
    std::string err;
    if (std::FILE* f = openInputFile(src.string(), err)) {
      im = jpegScaled(f, kThumbWidth);
      std::fclose(f);
    }
  }
  std::string err;
  if (!im) im = loadImageChecked(src.string(), err);
  if (!im) return false;
  // boxScale needs tpixels, which a palette image does not have.
  if (!gdImageTrueColor(im)) gdImagePaletteToTrueColor(im);
  const int w = gdImageSX(im), h = gdImageSY(im);
  const int tw = std::min(kThumbWidth, w);
  // Keeps the proportions: 500 x 375 becomes 240 x 180. A very flat picture would round to height
  // 0, hence the minimum of 1.
  const int th = std::max(1, static_cast<int>(static_cast<long long>(h) * tw / std::max(1, w)));
  gdImagePtr t = gdImageCreateTrueColor(tw, th);
  bool ok = false;
  if (t) {
    boxScale(im, t);
    ok = writeReplacing(dst.string(), [t](std::FILE* f) {
      gdImageJpeg(t, f, 85);
      return true;
    });
    gdImageDestroy(t);
  }
  gdImageDestroy(im);
  return ok;
}

void writePage(std::FILE* f, const std::string& folder, const std::vector<Entry>& list) {
  std::string s =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(folder) +
      "</title>\n<style>body{font-family:sans-serif;background:#222;color:#ddd}"
      "figure{display:inline-block;vertical-align:top;width:" +
      std::to_string(kThumbWidth + 20) +
      "px;margin:6px}img{border:0}figcaption{font-size:small;word-wrap:break-word}"
      "input{width:100%;font-family:monospace;font-size:x-small}</style></head>\n<body>\n";
  std::fwrite(s.data(), 1, s.size(), f);
  for (const Entry& e : list) {
    std::string cmdText;
    Recipe rec;
    std::string err;
    // A recipe that does not parse is no error here: the image is shown without its command field.
    if (!e.recipe.empty() && parseRecipe(e.recipe, rec, err)) cmdText = commandLine("vorl", rec);
    const std::string url = urlPath(e.name);
    std::string item = "<figure><a href=\"" + htmlEscape(url) + "\"><img src=\"thumbs/" +
                       htmlEscape(urlPath(e.name + ".jpg")) + "\" alt=\"" + htmlEscape(e.name) +
                       "\" loading=\"lazy\"></a><figcaption>" + htmlEscape(e.name);
    if (!cmdText.empty())
      item += "<br><input readonly value=\"" + htmlEscape(cmdText) + "\" onclick=\"this.select()\">";
    item += "</figcaption></figure>\n";
    std::fwrite(item.data(), 1, item.size(), f);
  }
  const std::string end = "</body></html>\n";
  std::fwrite(end.data(), 1, end.size(), f);
}

}  // namespace

// False comes with a message in err: no such folder, no thumbs folder, a listing that broke off,
// or a page that could not be written. A single undecodable image does not fail the gallery.
bool makeGallery(const std::string& folder, GalleryStats& stats, std::string& err) {
  std::error_code ec;
  const fs::path dir(folder);
  if (!fs::is_directory(dir, ec)) {
    err = folder + ": no such folder";
    return false;
  }
  const fs::path thumbs = dir / "thumbs";
  fs::create_directories(thumbs, ec);
  // Decides instead of the result of create_directories, so a folder that was already there is
  // fine.
  if (!fs::is_directory(thumbs, ec)) {
    err = thumbs.string() + ": cannot be made";
    return false;
  }
  std::map<std::string, Entry> cache = readCache(thumbs / kCacheName);
  std::vector<Entry> list;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The gallery's own page is passed over. Names with a tab or line end would break the cache
    // format, so they are left out of the gallery altogether.
    if (name == "index.html" || name.find_first_of("\t\n\r") != std::string::npos) continue;
    struct stat st;
    // Drops everything but regular files, the thumbs folder among them.
    if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Entry e;
    e.name = name;
    e.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    e.size = static_cast<long long>(st.st_size);
    auto c = cache.find(name);
    // Reuse also needs the thumbnail to exist, so deleting one is enough to have it made again. A
    // match saves opening the image at all.
    if (c != cache.end() && c->second.mtime == e.mtime && c->second.size == e.size &&
        fs::exists(thumbs / (name + ".jpg"), ec)) {
      e.recipe = c->second.recipe;
    } else {
      if (readImageHeader(it->path().string()).kind == ImageKind::unknown) continue;
      RecipeFromFile r = readRecipeFile(it->path().string());
      if (r.found) e.recipe = r.text;
      e.fresh = true;
    }
    list.push_back(std::move(e));
  }
  // Has to come before the clean-up below: with a partial list, thumbnails of images not reached
  // would be deleted as if the images were gone.
  if (ec) {
    err = folder + ": " + ec.message();
    return false;
  }
  // The thumbnails, on two threads (each image its own; the list is only
  // read). A file that does not decode is no image: it is left out.
  std::vector<char> made(list.size(), 0);
  // Hands each index to exactly one thread. The results are chars because vector<bool> packs
  // neighbours into one byte, which two threads must not write at once.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next++) < list.size();)
      if (list[k].fresh) made[k] = makeThumb(dir / list[k].name, thumbs / (list[k].name + ".jpg"));
  };
  std::thread helper(work);
  work();
  // made is complete only after this, so it is not read earlier.
  helper.join();
  std::vector<Entry> kept;
  for (size_t k = 0; k < list.size(); ++k) {
    if (list[k].fresh) {
      // Left out of the list and so of the cache, which means the file is tried again on the next
      // run.
      if (!made[k]) continue;
      ++stats.thumbsMade;
    }
    kept.push_back(std::move(list[k]));
  }
  // The clean-up below works on this reduced list, so a cached image whose changed file no longer
  // decodes loses its old thumbnail too.
  list.swap(kept);
  // Thumbnails of images that are gone.
  for (const auto& [name, e] : cache)
    if (std::none_of(list.begin(), list.end(), [&](const Entry& x) { return x.name == name; }))
      fs::remove(thumbs / (name + ".jpg"), ec);
  std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
    // Oldest first; the name settles equal times, so the order does not depend on the directory
    // listing.
    return a.mtime != b.mtime ? a.mtime < b.mtime : a.name < b.name;
  });
  stats.images = static_cast<int>(list.size());
  // The result is not tested, so only the page below decides success. The recipe goes last because
  // readCache takes the rest of the line for it.
  writeReplacing((thumbs / kCacheName).string(), [&](std::FILE* f) {
    for (const Entry& e : list) std::fprintf(f, "%s\t%lld\t%lld\t%s\n", e.name.c_str(), e.mtime, e.size, e.recipe.c_str());
    return true;
  });
  const bool ok = writeReplacing((dir / "index.html").string(), [&](std::FILE* f) {
    writePage(f, folder, list);
    return true;
  });
  if (!ok) err = (dir / "index.html").string() + ": cannot be written";
  return ok;
}
