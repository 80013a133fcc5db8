/*
 * Asks the system about one end of a pipe and reduces the answer to two facts: whether its state
 * is closing, and how much may be written.
 */
#include "pipe_state_windows.h"

#include <winternl.h>

namespace quorvel::platform {
namespace {

// ntdll's own names, which the SDK's headers leave to the driver kit.
constexpr int kFilePipeLocalInformation = 24;
constexpr ULONG kPipeClosingState = 4;

// The system fills this by position, so the order and sizes of the fields must stay as they are,
// the unread ones included.
struct PipeLocalInformation {
    ULONG type;
    ULONG configuration;
    ULONG maximum_instances;
    ULONG current_instances;
    ULONG inbound_quota;
    ULONG read_data_available;
    ULONG outbound_quota;
    ULONG write_quota_available;
    ULONG state;
    ULONG end;
};

}  // namespace

std::optional<PipeState> StateOfPipe(HANDLE pipe) {
    IO_STATUS_BLOCK status{};
    PipeLocalInformation info{};
    if (NtQueryInformationFile(pipe, &status, &info, sizeof info,
                               static_cast<FILE_INFORMATION_CLASS>(kFilePipeLocalInformation)) !=
        0) {
        return std::nullopt;
    }
    return PipeState{info.state == kPipeClosingState, info.write_quota_available};
}

}  // namespace quorvel::platform
