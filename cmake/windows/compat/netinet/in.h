/* Test programs of the Windows build only: the byte-order and address
   functions some test files take from this POSIX header are Winsock's. */
#pragma once
#include <winsock2.h>
#include <ws2tcpip.h>
