#include "session/AuthProvider.h"

#include "platform/BuildConfig.h"
#include "platform/Preferences.h"

namespace quorvane {

QString authProviderRawValue(AuthProvider provider)
{
    switch (provider) {
    case AuthProvider::cognito:
        return QStringLiteral("cognito");
    case AuthProvider::native:
        return QStringLiteral("native");
    case AuthProvider::workos:
        return QStringLiteral("workos");
    }
    return QStringLiteral("workos");
}

std::optional<AuthProvider> authProviderFromRawValue(const QString& text)
{
    for (AuthProvider provider :
         {AuthProvider::cognito, AuthProvider::native, AuthProvider::workos}) {
        if (text == authProviderRawValue(provider))
            return provider;
    }
    return std::nullopt;
}

AuthProvider currentAuthProvider(const Preferences& preferences)
{
    const QString key = QString::fromLatin1(authProviderOverrideKey);
    if (!preferences.contains(key))
        return AuthProvider::workos;
    return authProviderFromRawValue(preferences.stringValue(key)).value_or(AuthProvider::workos);
}

QString authBaseURL(const BuildConfig& config, const Preferences& preferences)
{
    const bool workos = currentAuthProvider(preferences) == AuthProvider::workos;
    return config.apiOrigin +
           (workos ? QStringLiteral("/api/auth/workos") : QStringLiteral("/api/auth/native"));
}

} // namespace quorvane
