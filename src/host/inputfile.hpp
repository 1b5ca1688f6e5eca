#pragma once
// Opening the files the program reads (images, palettes, argument and
// favourites lists, part files, the user file). Only a plain file is read: a
// named pipe without a writer would hold an ordinary open for ever, a device
// may never end, a folder cannot be read. The open itself never waits (it is
// made without blocking and the opened file is then checked), so nothing can
// be put in the file's place between the check and the read.
#include <cstdio>
#include <istream>
#include <memory>
#include <string>

#include <ext/stdio_filebuf.h>

// The refusal of an input that is not a plain file: "<name>: not a plain file".
std::string notPlainFileMessage(const std::string& name);

// Opens path for reading and returns its descriptor (close-on-exec, blocking
// reads). -1 when there is nothing to read: with err empty when the file
// cannot be opened (missing, no permission), as callers handle today; with
// err = notPlainFileMessage(path) when path names no plain file.
int openInputDescriptor(const std::string& path, std::string& err);

// The same as a stdio stream ("rb"); null with err as above.
std::FILE* openInputFile(const std::string& path, std::string& err);

// A text input opened the same way, read through `in` (for readTextLine or
// std::getline). When nothing can be read, `in` is failed and `err` says why
// as above. The file is closed at the end of the scope.
struct InputText {
  explicit InputText(const std::string& path);
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;
  std::string err;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf;
  std::istream in{nullptr};
};
