#pragma once

#include <QString>

#include <optional>

namespace quorvane {

class Preferences;
struct BuildConfig;

// The sign-in back end that the service chose for this installation (fetched at each launch by
// AuthService::fetchAuthConfig and kept in the preferences).
enum class AuthProvider {
    cognito, // the identity provider's user pool
    native,  // the service's e-mail one-time-code endpoints under /api/auth/native
    workos,  // the service's WorkOS endpoints under /api/auth/workos
};

inline constexpr const char* authProviderOverrideKey = "quorvane.auth.providerOverride";
inline constexpr const char* installIdKey = "quorvane.install.id";

QString authProviderRawValue(AuthProvider provider);
// Exact, case-sensitive match of a raw value; anything else gives none.
std::optional<AuthProvider> authProviderFromRawValue(const QString& text);

// AuthProvider.current: the stored override read afresh on every call; workos when it is absent
// or not a raw value.
AuthProvider currentAuthProvider(const Preferences& preferences);

// AuthProvider.authBaseURL: the API origin followed by "/api/auth/workos" for workos, otherwise
// "/api/auth/native".
QString authBaseURL(const BuildConfig& config, const Preferences& preferences);

} // namespace quorvane
