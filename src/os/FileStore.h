// Writing files that the user keeps: recordings below a directory of the user's choice, and whole
// files saved from a dialog. Below the root, every directory and file name is one name of its
// own (never empty, ".", ".." or holding '/'), directories are made as needed, and no symbolic
// link is followed, so that what is written stays inside the root whatever the names are.
// Free functions. Threading: main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// True when name can stand as one entry of a directory (see above).
bool IsPlainFileName(const std::string& name);

// Writes size bytes as root/dirs[0]/.../name, making root (with its parents) and the directories
// below it when missing. With exclusive, an existing file is never replaced (false, error
// EEXIST). On failure error (when given) holds the errno value.
bool WriteFileBelow(const std::string& root, const std::vector<std::string>& dirs,
                    const std::string& name, const void* data, size_t size, bool exclusive,
                    int* error = nullptr);
// Appends size bytes to root/dirs[0]/.../name, making it and its directories as above.
bool AppendFileBelow(const std::string& root, const std::vector<std::string>& dirs,
                     const std::string& name, const void* data, size_t size, int* error = nullptr);
// The bytes of the plain files in root/D/name for every directory D directly in root (no
// symbolic link followed at either level); 0 when there are none.
uint64_t BytesInSubfolders(const std::string& root, const std::string& name);
// Writes a whole file at path, replacing what was there.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, int* error = nullptr);

// The system's words for an errno value.
std::string ErrorText(int error);

}  // namespace plat
