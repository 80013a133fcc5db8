// Counts the allocations this thread makes while one lives: a test of code
// that must make no room of its own once it has run.
#pragma once

namespace quorvel::test {

class AllocationCount {
  public:
    AllocationCount();
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    int made() const;
};

}  // namespace quorvel::test
