#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

namespace kelvane::testing {

struct HttpAnswer {
    int status = 0; // 0 when no HTTP answer arrived (refused, timed out)
    QByteArray body;
};

// One blocking GET through Qt's network stack, spinning a local event loop until it ends.
HttpAnswer httpGet(const QString& url, std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Repeats httpGet until it answers 200 or `deadline` passes; returns the last answer.
HttpAnswer waitForHttpOk(const QString& url, std::chrono::milliseconds deadline);

} // namespace kelvane::testing
