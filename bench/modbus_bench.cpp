// The reference a user compares against: a Modbus/TCP client of the Debian
// libmodbus package reading 16 holding registers from an in-process libmodbus
// server on loopback, one request at a time.
#include <modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>

#include "bench_rack.h"

namespace {

constexpr int kRegisters = 16;
constexpr int kFirstPort = 15020;
constexpr int kPortsToTry = 50;

// Serves one client connection until the client closes it.
class ModbusServer {
 public:
  ModbusServer() {
    for (int port = kFirstPort; port < kFirstPort + kPortsToTry && listener_ < 0; ++port) {
      modbus_t* context = modbus_new_tcp("127.0.0.1", port);
      if (context == nullptr) continue;
      listener_ = modbus_tcp_listen(context, 1);
      if (listener_ < 0) {
        modbus_free(context);
        continue;
      }
      context_ = context;
      port_ = port;
    }
    mapping_ = modbus_mapping_new(0, 0, kRegisters, 0);
    if (context_ != nullptr && mapping_ != nullptr) thread_ = std::thread([this] { serve(); });
  }
  ~ModbusServer() {
    // Wakes an accept that no client came for; a connection already taken is not affected.
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    if (mapping_ != nullptr) modbus_mapping_free(mapping_);
    if (context_ != nullptr) {
      modbus_close(context_);
      modbus_free(context_);
    }
  }
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  int port() const { return thread_.joinable() ? port_ : -1; }

 private:
  void serve() {
    int listener = listener_;
    if (modbus_tcp_accept(context_, &listener) < 0) return;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
      const int length = modbus_receive(context_, request);
      if (length < 0) break;  // the client has gone
      if (length > 0) modbus_reply(context_, request, length, mapping_);
    }
  }

  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listener_ = -1;
  int port_ = -1;
  std::thread thread_;
};

void BM_ModbusReadSixteenRegisters(benchmark::State& state) {
  bench::releaseLowDescriptors();
  ModbusServer server;
  if (server.port() < 0) {
    state.SkipWithError("no loopback port for the Modbus server");
    return;
  }
  modbus_t* client = modbus_new_tcp("127.0.0.1", server.port());
  if (client == nullptr || modbus_connect(client) != 0) {
    state.SkipWithError("Modbus client could not connect");
    if (client != nullptr) modbus_free(client);
    return;
  }
  uint16_t registers[kRegisters];
  for (auto _ : state) {
    if (modbus_read_registers(client, 0, kRegisters, registers) != kRegisters) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations());
  // Closing the connection ends the server's loop.
  modbus_close(client);
  modbus_free(client);
}

}  // namespace

BENCHMARK(BM_ModbusReadSixteenRegisters)->UseRealTime();
