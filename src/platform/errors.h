#pragma once

#include <QString>
#include <exception>
#include <string>

namespace kelvane {

// An error that carries exactly one sentence for the user; its user-facing description is that sentence.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}

    const QString& userFacingDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The application's own error, raised with the product's fixed sentences.
class CompanionError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The one error every Tailscale operation reports, carrying one sentence for the user.
class TailscaleIntegrationError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A file-system or serialisation failure, passed on with the platform's own description.
class PlatformError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The user-facing text of whatever an action caught: its sentence for our errors, the description for
// anything else.
inline QString userFacingDescription(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const UserFacingError*>(&error)) {
        return ours->userFacingDescription();
    }
    return QString::fromUtf8(error.what());
}

} // namespace kelvane
