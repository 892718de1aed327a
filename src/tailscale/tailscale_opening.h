#pragma once

#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/platform.h"

#include <QString>

namespace kelvane {

// Handing Tailscale to the desktop. Signing in on Linux needs the tool and is TailscaleCli::openSignInPage.

// Opens the Tailscale application at `applicationPath` (macOS). Throws TailscaleIntegrationError when it
// is not there (the desktop is not asked) or the desktop refuses.
void openApplication(const QString& applicationPath, Desktop* desktop);

// Opens Tailscale's download page in the browser (Linux); throws TailscaleIntegrationError naming the
// address when the desktop refuses.
void openDownloadPage(const TailscaleSetup& setup, Desktop* desktop);

} // namespace kelvane
