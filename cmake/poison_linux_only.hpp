// Force-included into every file of the portable build on Linux: the names
// that only Linux offers become errors, so the POSIX fallbacks are what gets
// compiled and tested here. The headers that declare them come first (their
// include guards keep them from being read again) and the macros are undone,
// or poisoning them would itself be an error.
#pragma once

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#undef SIOCOUTQ
#undef MSG_TRUNC
#undef TCP_CORK
#undef TCP_USER_TIMEOUT
#undef SOCK_NONBLOCK
#undef SOCK_CLOEXEC
#undef EFD_CLOEXEC
#undef EFD_NONBLOCK

#pragma GCC poison accept4 ppoll eventfd pipe2 getrandom SIOCOUTQ MSG_TRUNC TCP_CORK
#pragma GCC poison TCP_USER_TIMEOUT SOCK_NONBLOCK SOCK_CLOEXEC EFD_CLOEXEC EFD_NONBLOCK
