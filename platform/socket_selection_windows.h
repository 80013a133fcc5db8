// What a wait that sleeps on sockets beside other handles leaves on each
// socket: its event selection, kept from wait to wait. Under Wine each
// selection is a call into the wineserver, and the driver sleeps between
// every two requests of a load, so a selection made once per socket rather
// than twice per wait is most of a load's own cost there.
//
// A kept selection lasts until the socket is closed through CloseSocket,
// which forgets it: a socket that comes later with the same handle value has
// none of ours. A socket that another thread's wait selected onto its own
// event is selected again here, so neither thread sleeps past its sockets.
#pragma once

#include <winsock2.h>

namespace quorvel::platform {

// Makes every network event of `s` set `event`, asking the system only when
// it does not do so already. False when the system refused: `s` is then no
// open socket, as the wait's own look will find.
bool KeepSelected(SOCKET s, HANDLE event);

// `s` is being closed, or turned out not to be a socket.
void ForgetSelected(SOCKET s);

}  // namespace quorvel::platform
