#pragma once
// The commands that work with the recipes stored in images:
//   vorl again <image> [arguments...]   draw the image again (here, usual names)
//   vorl recipe <image>                 print its recipe as a shell command line
//   vorl gallery [folder]               <folder>/index.html with thumbnails
#include <optional>
#include <string>
#include <vector>

#include "host/state.hpp"

// Runs "recipe" and "gallery" to the end and returns the exit status. For
// "again" it puts the recipe's arguments (and the ones given after the
// image) in S.arg, marks S.argsFromRecipe and returns nullopt: the run goes
// on as usual. Any other command line: nullopt, nothing changed. A bad
// recipe stops with a message naming the file (status 1).
std::optional<int> recipeCommand(DrawState& S);

// The recipe's arguments with the ones given after the image: a canvas word
// (scr720p, scr1080p, scr1500p, scr<width>I) replaces the canvas of position
// 1; a colour pattern (a number, or a:b, p;d, p+m, animgif, theme) replaces
// position 5; an option replaces the recipe's option of the same key (the
// text before "=" or ":"), else it is added; anything else is added.
std::vector<std::string> mergeAgainArgs(std::vector<std::string> recipe, const std::vector<std::string>& extra);

// The gallery of a folder; false with a message in err when it cannot be made.
struct GalleryStats {
  int images = 0;      // images listed
  int thumbsMade = 0;  // thumbnails made afresh
};
bool makeGallery(const std::string& folder, GalleryStats& stats, std::string& err);
