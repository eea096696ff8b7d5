#pragma once
// The cloud account service's check of the token the interface got when the
// owner signed in to the cloud account. The service's address is the
// installation setting MERVANE_CLOUD_VERIFY_URL; without it cloud sign-in is
// refused.
//
// Exchange: POST <url> with {"license_token": "<token>"} (application/json).
// 200 with {"email": "<address>"} accepts; any other status refuses, with the
// answer's "message" text when it has one.
#include <string>
#include <string_view>

namespace mervane::auth {

inline constexpr std::string_view kCloudVerifyUrlEnv = "MERVANE_CLOUD_VERIFY_URL";

struct CloudIdentity {
    std::string email;  // as the service returned it; may be empty
};

// Throws AppError Forbidden carrying the refusal's message (the service's own,
// or ours when the service cannot be asked).
CloudIdentity verify_cloud_token(std::string_view token);

}  // namespace mervane::auth
