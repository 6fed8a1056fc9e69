// Messages with descriptors on a unix socket (SCM_RIGHTS): a gateway hands
// the board a caller's stream, the board hands a node's console a caller.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace minihost {

// Sends the bytes (at least one) with the descriptors; false with errno set.
bool SendWithFds(int socket, const std::string& bytes, const std::vector<int>& fds);

// One message: its bytes (at most `limit`), and the descriptors that came
// with it, close-on-exec. The count of bytes, 0 at the end of the stream,
// -1 with errno set (EAGAIN with `flags` MSG_DONTWAIT and nothing there).
// A message cut short loses its descriptors, closed here.
ssize_t ReceiveWithFds(int socket, std::string& bytes, std::vector<int>& fds, size_t limit, int flags);

}  // namespace minihost
