// Running another program and waiting for it to end: the one seam for starting a program,
// as file_io.h is for the disk. On Windows through CreateProcessW, with the path in
// UTF-16; elsewhere through posix_spawn.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Runs a program in the working directory with the arguments, and waits for it to end,
// calling while_waiting about ten times a second meanwhile. Returns its exit status, or -1
// when it could not be started (errno set) or did not end normally.
int run_and_wait(const std::filesystem::path &program, const std::vector<std::string> &args,
                 const std::function<void()> &while_waiting);
