#pragma once
// Line reading for the text files the program takes from the user (palette
// and flame files, "args.txt", "favorite.lst"): one line may not grow without
// bound, so that a file that is one endless line (a device, a broken file)
// ends the run with a message instead of eating all memory.
#include <cstddef>
#include <istream>
#include <string>

// Longest line read from a text file, in bytes without the line end.
constexpr std::size_t kMaxTextLine = std::size_t(4) << 20;

// Reads the next line of in into line, without its '\n' (a '\r' before it is
// kept), like std::getline: false at the end of the input with nothing read.
// A line longer than maxLen stops the run with a message naming fileName.
bool readTextLine(std::istream& in, std::string& line, const std::string& fileName,
                  std::size_t maxLen = kMaxTextLine);
