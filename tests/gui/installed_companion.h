#pragma once

#include "platform/platform.h"

#include <QString>
#include <cstdint>

namespace kelvane::testing {

// Leaves this application's companion installed as far as a refresh can tell: its configuration and a
// launch agent definition pointing at this user's data folder, carrying `version`.
void writeInstalledCompanion(const UserBases& bases, std::uint32_t uid, const QString& version);

} // namespace kelvane::testing
