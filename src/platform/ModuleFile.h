// The module file name: the full path of the running program, from which the host finds its
// name and its home directory. Normally /proc/self/exe; when a home is set (by SetModuleHome, as
// `mervox-server --home DIR` and the tests do) or the environment variable MERVOX_HOME is set and
// not empty, the answer is that directory, '/', and the program's own file name instead, so that
// several programs can run from one build with homes of their own. A set home wins over
// MERVOX_HOME. Paths use '/'.
// Process-wide state. Threading: main thread.
#pragma once

#include <string>

namespace plat {

std::string GetModuleFileName();

// Makes dir stand for the program's home directory; an empty dir removes the setting.
void SetModuleHome(const std::string& dir);

// Replaces the whole module file name (for tests that need a particular directory layout);
// an empty path removes the setting. Wins over every other rule.
void SetModuleFileName(const std::string& path);

}  // namespace plat
