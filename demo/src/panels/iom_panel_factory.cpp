/*
 * Maps product IDs to panel constructors through one table. Naming a type and creating its panel
 * both go through find, so a new entry in the table serves both.
 */
#include "panels/iom_panel_factory.h"

#include <algorithm>
#include <array>

#include "panels/frm7723.h"
#include "panels/frm7727.h"
#include "panels/frm7729.h"
#include "panels/frm7741.h"
#include "panels/frm7746.h"
#include "panels/frm7762.h"
#include "panels/frm7768.h"
#include "panels/frm7785.h"
#include "panels/frm_unknown_iom.h"
#include "q7700.h"

namespace iom_panels {
namespace {

using Creator = IomPanel* (*)();

// Gives each panel class a plain function of the same signature, so the table can hold it and a
// panel is built only when asked for.
template <typename Panel>
IomPanel* make() {
  return new Panel;
}

struct Entry {
  std::int16_t productId;
  Creator create;  // null: the model's panel is not built yet
};

constexpr std::array<Entry, 8> kPanels{{
    {Q77_MODEL_7741, &make<Frm7741>},
    {Q77_MODEL_7723, &make<Frm7723>},
    {Q77_MODEL_7746, &make<Frm7746>},
    {Q77_MODEL_7762, &make<Frm7762>},
    {Q77_MODEL_7768, &make<Frm7768>},
    {Q77_MODEL_7785, &make<Frm7785>},
    {Q77_MODEL_7727, &make<Frm7727>},
    {Q77_MODEL_7729, &make<Frm7729>},
}};

// The result points into the constant table, so it stays valid and must not be deleted.
const Entry* find(std::int16_t productId) {
  const auto it = std::find_if(kPanels.begin(), kPanels.end(),
                               [productId](const Entry& e) { return e.productId == productId; });
  return it == kPanels.end() ? nullptr : &*it;
}

}  // namespace

bool isKnownModel(std::int16_t productId) { return find(productId) != nullptr; }

QString typeName(std::int16_t productId) {
  return isKnownModel(productId) ? QString::number(productId) : QStringLiteral("????");
}

IomPanel* create(std::int16_t productId) {
  const Entry* entry = find(productId);
  // An entry without a creator falls through to the unknown panel, although its ID still counts as
  // known and its label shows the number.
  if (entry != nullptr && entry->create != nullptr) return entry->create();
  return new FrmUnknownIom;
}

}  // namespace iom_panels
