/*
 * Counts the entries of /proc/self/fd, which include the descriptor that opendir itself holds
 * during the scan.
 */
#include "descriptors.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>

namespace quorvel::fuzz {

int OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        std::perror("opendir /proc/self/fd");
        std::abort();
    }
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        // Leaves out the "." and ".." entries.
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(folder);
    return count;
}

}  // namespace quorvel::fuzz
