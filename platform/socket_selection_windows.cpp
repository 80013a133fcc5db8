#include "socket_selection_windows.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace quorvel::platform {
namespace {

// Bounded: forgetting a selection costs only a call to make it again, so
// a table grown this large, by sockets closed some other way, is emptied.
constexpr std::size_t kMostKept = 1024;

struct Selected {
    SOCKET socket;
    HANDLE event;
    long events;
};

// One table for the process: a socket may be waited on by one thread and
// later by another. The lock never calls into the system when uncontended.
struct Table {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<Selected> selected;
};

Table& TableHere() {
    static Table table;
    return table;
}

class Locked {
  public:
    explicit Locked(Table& table) : table_(table) { AcquireSRWLockExclusive(&table_.lock); }
    ~Locked() { ReleaseSRWLockExclusive(&table_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

  private:
    Table& table_;
};

}  // namespace

void KeepSelected(SOCKET s, HANDLE event, long events) {
    Table& table = TableHere();
    const Locked locked(table);
    const auto found = std::find_if(table.selected.begin(), table.selected.end(),
                                    [s](const Selected& entry) { return entry.socket == s; });
    if (found != table.selected.end() && found->event == event && found->events == events) {
        return;
    }
    if (WSAEventSelect(s, event, events) != 0) {
        if (found != table.selected.end()) {
            table.selected.erase(found);
        }
        return;
    }
    if (found != table.selected.end()) {
        *found = {s, event, events};
        return;
    }
    if (table.selected.size() >= kMostKept) {
        table.selected.clear();
    }
    table.selected.push_back({s, event, events});
}

void ForgetSelected(SOCKET s) {
    Table& table = TableHere();
    const Locked locked(table);
    std::erase_if(table.selected, [s](const Selected& entry) { return entry.socket == s; });
}

}  // namespace quorvel::platform
