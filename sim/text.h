// text.h - the one way boardsim reads its text files (world files, curve
// files): lines, words split at blanks, '#' to the end of a line a comment.
// Depends on: nothing.
#pragma once

#include <string>  // Required for: std::string
#include <vector>  // Required for: std::vector

namespace boardsim {

// The words of one line of a text file, up to a '#' that begins a comment.
std::vector<std::string> FileWords(const std::string& line);
// A whole word as a finite number.
bool WordNumber(const std::string& word, double* out);
// The lines of a text file; false and *error ("cannot read FILE: reason") when it cannot be read.
bool FileLines(const std::string& path, std::vector<std::string>* lines, std::string* error);

}  // namespace boardsim
