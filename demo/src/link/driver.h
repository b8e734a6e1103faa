// What the application takes from outside itself: the driver library's
// exports, resolved here by name at run time (it never links libq7700), and
// the clock its own waits follow. A test gives a table of its own and a
// clock it moves.
#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <stdexcept>

#include "link/app_clock.h"
#include "q7700.h"

// Every export the application calls. A module panel that needs another
// export adds it here; the library counts as missing unless all resolve.
#define Q77_APP_EXPORTS(X)                                                        \
  X(DriverOpen) X(DriverClose) X(DriverVersion) X(BoardOpen) X(BoardClose)        \
  X(StatusText) X(DriverOpenText) X(BoardOpenText)                                \
  X(ResetNetwork) X(RegisterAllIoms) X(ResetIom) X(SchedOpen) X(SchedExecute)     \
  X(SchedExecuteStart) X(SchedExecuteIsResponded) X(SchedExecuteWait)            \
  X(SchedExecuteFinish) X(SchedExecuteWaitFirst)                                  \
  X(Sched7700_Nop) X(Sched7700_ClearStatus) X(Sched7700_GetFirmwareVersion)       \
  X(Sched7700_IomGetProductID)                                                    \
  X(Sched7705_GetLinkStatus) X(Sched7705_GetInterlocks) X(Sched7705_SetWatchdog)  \
  X(CopyAny) X(Bitmask)                                                           \
  X(Sched7723_GetInputs) X(Sched7723_GetOutputs) X(Sched7723_SetOutputs)          \
  X(Sched7723_GetModes) X(Sched7723_SetModes) X(Sched7723_GetModes32)             \
  X(Sched7723_SetModes32) X(Sched7723_GetPwmRatio) X(Sched7723_SetPwmRatio)       \
  X(Sched7727_GetInputs) X(Sched7727_GetOutputs) X(Sched7727_SetOutputs)          \
  X(Sched7727_GetModes) X(Sched7727_SetModes) X(Sched7727_GetPwmRatio)            \
  X(Sched7727_SetPwmRatio) X(Sched7729_GetInputs) X(Sched7729_GetOutputs)         \
  X(Sched7729_SetOutputs) X(Sched7729_GetModes) X(Sched7729_SetModes)             \
  X(Sched7729_GetPwmRatio) X(Sched7729_SetPwmRatio) X(Sched7785_SetOutputs)       \
  X(Sched7762_SetControlReg) X(Sched7762_SetMode) X(Sched7762_GetMode)          \
  X(Sched7762_GetStatus) X(Sched7762_SetPreload) X(Sched7762_GetCounts)          \
  X(Sched7762_SetCommonControl)                                                   \
  X(ComSetMode) X(ComSend) X(ComReceive) X(ComClearFlags) X(ComOpen) X(ComClose)  \
  X(ComFlush) X(ComGetRxCount) X(ComGetTxCount) X(ComStartBreak) X(ComEndBreak)   \
  X(ComSetBreakChar)                                                              \
  X(Sched7741_SetAinTypes) X(Sched7741_GetAinTypes) X(Sched7741_GetAins) X(Sched7741_SetTempUnits)         \
  X(Sched7741_SetAout) X(Sched7741_GetAout) X(Sched7741_ReadEeprom)               \
  X(Sched7741_GetCalData)                                                         \
  X(Sched7746_SetMode) X(Sched7746_SetVoltages) X(Sched7746_RefreshData)

// Routines named by their model number, Q77_<model>_<operation>: they run
// their own transactions or compute on the host. An identifier cannot begin
// with a digit, so their members are M<model>_<operation>:
// api.M7746_RegisterZero is Q77_7746_RegisterZero.
#define Q77_APP_MODEL_ROUTINES(X)                                                    \
  X(7741, WriteEeprom) X(7741, AdcCorrect)                                           \
  X(7746, GetCalibratedValue) X(7746, RegisterZero) X(7746, RegisterSpan)            \
  X(7746, RegisterTare) X(7746, SaveCalibrations) X(7746, RestoreCalibrations)       \
  X(7746, SetCalibrations) X(7746, GetOffset) X(7746, GetScale)                     \
  X(7746, GetTare)

// The table of bound exports; member names drop the Q77_ prefix.
struct DriverApi {
#define Q77_API_MEMBER(name) decltype(&Q77_##name) name = nullptr;
  Q77_APP_EXPORTS(Q77_API_MEMBER)
#undef Q77_API_MEMBER
#define Q77_API_ROUTINE(model, operation) decltype(&Q77_##model##_##operation) M##model##_##operation = nullptr;
  Q77_APP_MODEL_ROUTINES(Q77_API_ROUTINE)
#undef Q77_API_ROUTINE
};

// The library or one of its exports could not be bound; what() describes why.
class DriverMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Driver {
 public:
  // Library files tried in order; the first that loads with every export wins.
  explicit Driver(QStringList candidates = defaultCandidates());
  // Over a given table of functions (a test's), bound from the start; the
  // clock, when given, outlives the driver.
  explicit Driver(const DriverApi& table, const AppClock* clock = nullptr);
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // Binds on first use (and tries again on every later use until it works).
  // Throws DriverMissing when no candidate gives every export.
  const DriverApi& api();

  // The time the application's own waits follow (the steady clock by default).
  const AppClock& clock() const { return *clock_; }

  // The library's file name as the user knows it on this platform.
  static QString libraryFileName();
  // Beside the executable (<appdir>/../lib), then the system's search by SONAME.
  static QStringList defaultCandidates();

 private:
  bool tryBind(const QString& file, QString& failure);

  QStringList candidates_;
  QLibrary library_;
  DriverApi api_;
  bool bound_ = false;
  const AppClock* clock_ = &AppClock::steady();
};
