// Bytes a peer sends over a message socket: frames, HTTP requests, policy requests.
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "zmsg.h"
#include "zmsgzocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    // The whole input is in the socket before reading starts; then the peer hangs up.
    int buffer = 1 << 18;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (size && write(fds[1], data, size) != (ssize_t)size) abort();
    close(fds[1]);
    ZMsgZocket* z = new ZMsgZocket();
    z->fd = fds[0];
    z->mode = ZO_TCP | ZO_NOT_LISTED;
    z->state = ZO_OPEN | ZO_ANNOUNCED;
    for (int i = 0; i < 10000; i++) {
        ZHashTable* msg = nullptr;
        int r = z->read(&msg, 0);
        delete msg;
        if (r < 0) break;
    }
    delete z;
    while (ZHashTable* m = zMsgDequeue()) delete m;
    return 0;
}
