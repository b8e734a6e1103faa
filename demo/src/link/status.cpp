#include "link/status.h"

#include "link/driver.h"

namespace status {

QString describe(const DriverApi& api, std::uint32_t rc) {
  const QString code = QStringLiteral("0x") + QString::number(rc, 16).toUpper();
  if (api.StatusText == nullptr) return code;
  return code + QStringLiteral(": ") + QString::fromLatin1(api.StatusText(rc));
}

}  // namespace status
