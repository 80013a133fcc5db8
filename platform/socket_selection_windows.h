// What a wait that sleeps on sockets beside other handles leaves on each
// socket: its event selection, kept from wait to wait. Under Wine each
// selection is a call into the wineserver, and the driver sleeps between
// every two requests of a load, so a selection made once per socket rather
// than twice per wait is most of a load's own cost there.
//
// A selection asks only for what its socket is watched for: Wine sets the
// event again, after each look at a socket, for every selected event still
// true of it, so room selected on a socket watched only for reading would
// keep a quiet sleep waking. It lasts until what the socket is watched for
// changes, or the socket is closed through CloseSocket, which forgets it: a
// socket that comes later with the same handle value has none of ours. A
// socket that another thread's wait selected onto its own event is selected
// again here, so neither thread sleeps past it.
#pragma once

#include <winsock2.h>

namespace quorvel::platform {

// Makes `events` of `s` set `event`, asking the system only when they do
// not already. A socket the system refuses is no open socket, as the wait's
// own look will find.
void KeepSelected(SOCKET s, HANDLE event, long events);

// `s` is being closed, or turned out not to be a socket.
void ForgetSelected(SOCKET s);

}  // namespace quorvel::platform
