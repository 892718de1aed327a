#pragma once

#include <QString>

namespace kelvane {

// Ends this application and starts the given program in its place.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch(const QString& program) = 0;
};

// The running process quits through its event loop and, once the application object is gone, replaces
// itself with program (same process, so a single-instance check never sees two copies).
Relauncher& processRelauncher();

} // namespace kelvane
