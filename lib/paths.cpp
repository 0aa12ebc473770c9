// paths.cpp - the fixed paths under TALVIK_ROOT, and shell quoting for them.
#include "paths_internal.h"

#include <cstdlib>  // Required for: getenv

std::string talvik::TalvikPath(const char* absolute)
{
    const char* root = std::getenv("TALVIK_ROOT");
    std::string path = (root != nullptr) ? root : "";
    while (!path.empty() && path.back() == '/') path.pop_back();  // "/tmp/r/" + "/home" stays one slash
    return path + absolute;
}

std::string talvik::ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";  // close, escaped quote, reopen
        else
            quoted += c;
    }
    return quoted + "'";
}
