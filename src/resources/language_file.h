#pragma once
// Where the language file comes from. A production carries its own under
// the working directory; an installed player or tool started elsewhere
// falls back to the copy its install puts in the share folder beside the
// executables' folder (PREFIX/share/varneth for PREFIX/bin).

#include <string>

namespace varneth {

constexpr const char* kLanguageFile = "data/languages/language_eng.txt";
// Relative to the folder that holds the running executable: where an install
// puts the language file and the sample production.
constexpr const char* kInstalledDataFolder = "../share/varneth";

// PREFIX/share/varneth for the running executable in PREFIX/bin, whether or
// not it exists, or "" when the executable cannot be named.
std::string InstalledDataFolder();

// The path to load: kLanguageFile when the working directory has it, else
// the installed copy when there is one, else "".
std::string FindLanguageFile();

} // namespace varneth
