#pragma once
// The recipe of an image: one line of text stored inside every image file the
// program writes (JPEG comment segment, PNG text chunk "vorlgraf", GIF comment
// extension) that holds the program version and the argument list that draws
// the image again. A recipe is only ever read back as a list of arguments.
#include <cstdio>
#include <string>
#include <vector>

#include <gd_io.h>

#include "host/imagefile.hpp"

// The program version written into every recipe.
inline constexpr const char* kVorlVersion = "1.0";
// The word a recipe starts with, also the PNG text keyword.
inline constexpr const char* kRecipeWord = "vorlgraf";
// Longest recipe read back (bytes of text).
inline constexpr std::size_t kRecipeMax = 64 * 1024;

// One argument as a recipe writes it: in double quotes (with \" and \\ inside)
// when it is empty or holds a blank, a quote or a backslash; else as it is.
std::string recipeQuote(const std::string& a);
// The recipe line: "vorlgraf <version> <arguments...>".
std::string recipeLine(const std::vector<std::string>& args);

struct Recipe {
  std::string version;
  std::vector<std::string> args;
};
// Splits a recipe line; false with a reason in err when it is not one (no
// "vorlgraf" word and version, an unclosed quote, a control character, more
// than 40 arguments, longer than kRecipeMax).
bool parseRecipe(const std::string& line, Recipe& out, std::string& err);

// One argument for a POSIX shell: as it is when it holds only plain
// characters, else in single quotes ('\'' for a quote inside).
std::string shellQuote(const std::string& a);

// Writes an encoded image (the bytes gd made) to f with the recipe inserted:
// JPEG after the APP0 segment (or right after SOI), PNG right after IHDR, GIF
// after the logical screen descriptor and global colour table. An empty
// recipe, one too long for the format, or bytes that are not of that kind are
// written unchanged. False when writing failed.
bool writeWithRecipe(std::FILE* f, ImageKind kind, const void* data, std::size_t size,
                     const std::string& recipe);
// The same on the way: an output for gd's encoders (gdImageJpegCtx and the
// like) that writes to f and puts the recipe in its place as the bytes pass
// (only the first bytes are held back). End it with recipeOutputEnd (false
// when writing failed); the struct must outlive the encoding.
struct RecipeOutput {
  gdIOCtx ctx{};  // first: gd's functions get this address
  std::FILE* f = nullptr;
  ImageKind kind = ImageKind::unknown;
  std::string block, head;
  bool placed = false, ok = true;
  long written = 0;
};
gdIOCtx* recipeOutputStart(RecipeOutput& out, std::FILE* f, ImageKind kind, const std::string& recipe);
bool recipeOutputEnd(RecipeOutput& out);
// The GIF comment extension holding the recipe (for a GIF written frame by
// frame: put right after the animation's start).
std::string gifRecipeBlock(const std::string& recipe);

// What an image file says about its recipe. found is false with a message in
// err (naming the file) when the file cannot be read, is no JPEG, PNG or GIF,
// or holds no recipe; a recipe over kRecipeMax is refused while reading.
struct RecipeFromFile {
  bool found = false;
  std::string text, err;
};
RecipeFromFile readRecipeFile(const std::string& path);
