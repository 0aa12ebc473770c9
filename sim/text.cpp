// text.cpp - the one way boardsim reads its text files (world files, curve
// files): lines, words split at blanks, '#' to the end of a line a comment.
// Depends on: text.h.
#include "text.h"

#include <cerrno>   // Required for: errno
#include <cmath>    // Required for: isfinite
#include <cstdlib>  // Required for: strtod
#include <cstring>  // Required for: strerror
#include <fstream>  // Required for: std::ifstream
#include <sstream>  // Required for: std::istringstream

namespace boardsim {

std::vector<std::string> FileWords(const std::string& line)
{
    std::istringstream in(line.substr(0, line.find('#')));
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool WordNumber(const std::string& word, double* out)
{
    if (word.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool FileLines(const std::string& path, std::vector<std::string>* lines, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    lines->clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    if (in.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

}  // namespace boardsim
