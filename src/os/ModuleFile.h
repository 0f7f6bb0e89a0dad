// The module file name: the full path of the running program, from which the host finds its
// name and its home directory. Normally /proc/self/exe; when a home is set (by SetModuleHome, as
// `mervox-server --home DIR` and the tests do) or the environment variable MERVOX_HOME is set and
// not empty, the answer is that directory, '/', and the program's own file name instead, so that
// several programs can run from one build with homes of their own. A set home wins over
// MERVOX_HOME. Paths use '/'.
// Also the places an installed program takes its homes from: the installed shared files and the
// user's data directory.
// Process-wide state. Threading: main thread.
#pragma once

#include <string>

namespace plat {

std::string GetProgramPath();

// Makes dir stand for the program's home directory; an empty dir removes the setting.
void SetModuleHome(const std::string& dir);

// Replaces the whole module file name (for tests that need a particular directory layout);
// an empty path removes the setting. Wins over every other rule.
void SetProgramPath(const std::string& path);

// $MERVOX_HOME, or empty when it is not set.
std::string GetHomeVariable();

// The installed program's shared files, <prefix>/share/mervox, when the running program is
// <prefix>/bin/<name> and that directory exists; empty for a program run from its build tree.
// Found from the program's real path, whatever home is set.
std::string GetInstalledDataDir();

// The user's data directory: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; empty when neither is known.
std::string GetUserDataDir();

}  // namespace plat
