// Whether the target has loaded the program file a run named: opened it,
// read from it and closed it. It follows the link's tracking of the
// latest open, the one the progress line draws, so it is told by the
// surface's progress and its close of the load.
#pragma once

#include <string>

#include "link/brevok.h"
#include "link/surface.h"

namespace quorvel {

class ProgramLoad {
  public:
    // Follows the load of `path`, as the target names it, from nothing.
    void Expect(std::string path);
    // A tracked read, or all zero when the link dropped its load (a reset).
    void Progress(const BrevokInterface& link, const LoadProgress& progress);
    // The link ended a load: a close, or a reset after the progress went
    // to zero.
    void Ended(const BrevokInterface& link);
    bool loaded() const { return loaded_; }

  private:
    std::string path_;
    int fd_ = -1;  // the program file's descriptor once data came from it
    bool loaded_ = false;
};

}  // namespace quorvel
