// What the POSIX sources of the platform share about the served file
// system: paths resolved with open(2)'s own flags, and the kernel's process
// file system told apart.
#pragma once

#include <string>

#include "hostfs.h"

namespace quorvel::platform {

// A descriptor for `path` opened with the open(2) flags given, resolved
// inside the root when `fs` is confined and without following magic links
// either way; -1 with errno on failure.
int Resolve(const HostFs& fs, const std::string& path, int flags);

// True when the descriptor lies on the kernel's process file system.
bool OnProcessFileSystem(int fd);

// Makes every openat2 of HostFs fail with `error`, as a kernel without it
// (ENOSYS) or a seccomp policy (EPERM) does; 0 asks the kernel again. Only
// tests call it, to reach the fallback on a kernel that has openat2.
void FailOpenat2ForTesting(int error);

}  // namespace quorvel::platform
