// The library's trace callback that writes each datagram to a PcapFile
// (user points to it): the library's socket is the source of what it sent
// and the destination of what it received.
#pragma once

#include "pcap_file.h"
#include "q7700.h"

namespace q77pcap {

inline void writeTracedDatagram(const Q77_TraceDatagram* d, void* pcapFile) {
  const Endpoint library{d->localAddress, d->localPort};
  const Endpoint mm{d->remoteAddress, d->remotePort};
  const bool sent = d->direction == Q77_TRACE_SENT;
  static_cast<PcapFile*>(pcapFile)->write(sent ? library : mm, sent ? mm : library, d->data, d->length,
                                          d->wallClockNs);
}

}  // namespace q77pcap
