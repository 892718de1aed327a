/*
 * Companion states a refresh reports, registered so QVariant can carry them.
 */
#pragma once

#include <QMetaType>

namespace kelvane {

enum class CompanionStatus { checking, needsInstall, needsUpdate, needsTailscale, running, stopped };

} // namespace kelvane

Q_DECLARE_METATYPE(kelvane::CompanionStatus)
