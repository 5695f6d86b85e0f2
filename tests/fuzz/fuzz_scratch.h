// The scratch folder a fuzz target works in: made once, emptied before each input, removed
// at exit.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path &fuzz_scratch()
{
    static std::filesystem::path folder;
    return folder;
}

// Makes the folder under the temporary folder, its name starting with prefix.
inline bool make_fuzz_scratch(const char *prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return false;
    fuzz_scratch() = pattern;
    std::atexit([] { std::filesystem::remove_all(fuzz_scratch()); });
    return true;
}

inline void empty_fuzz_scratch()
{
    for (const auto &entry : std::filesystem::directory_iterator(fuzz_scratch()))
        std::filesystem::remove_all(entry.path());
}
