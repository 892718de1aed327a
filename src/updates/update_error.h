#pragma once

#include "platform/errors.h"

namespace kelvane {

// Why an update could not be found, fetched, verified or installed, in one sentence for the user.
class UpdateError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace kelvane
