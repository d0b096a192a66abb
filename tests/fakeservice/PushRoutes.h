#pragma once

// The stand-in service's device-token endpoints:
//   POST   /api/devices/tokens               {"token", "device_type", "device_name"}: 201, the
//                                            token is registered to the caller
//   DELETE /api/devices/tokens/value/{token} 204 when registered, else 404
// Both answer 401 {"detail":"Not authenticated"} unless "Authorization" is "Bearer <token>" and
// acceptToken(token) holds; a register body without a text "token" gets 422. Tests script other
// answers with `registerReplies` / `unregisterReplies` (taken in order, one per request, before
// the normal handling) or with FakeService::enqueue, and read what arrived.
//
//   FakeService fake;
//   auto push = installPushRoutes(fake);
//   push->registerReplies = {ScriptedReply::empty(503), ScriptedReply::empty(201)};
//   ... client registers ...
//   QCOMPARE(push->registrations.size(), 2);

#include "fakeservice/FakeService.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quorvane::test {

class PushRoutes {
public:
    static inline const QString registerPath = QStringLiteral("/api/devices/tokens");
    static inline const QString unregisterPrefix = QStringLiteral("/api/devices/tokens/value/");

    std::function<bool(const QString& token)> acceptToken = [](const QString& token) {
        return !token.isEmpty();
    };
    QList<ScriptedReply> registerReplies;
    QList<ScriptedReply> unregisterReplies;

    // --- What happened
    QList<QJsonObject> registrations; // every register body that arrived, in order
    QStringList unregistrations;      // every token asked to be removed (decoded), in order
    QStringList unregisterRawPaths;   // the same requests' paths as sent
    QSet<QString> registeredTokens;   // tokens registered now

    ScriptedReply registerToken(const RecordedRequest& request);
    ScriptedReply unregisterToken(const RecordedRequest& request);

private:
    bool authorized(const RecordedRequest& request) const;
};

// Installs the routes on `service`; the returned state lives as long as either holds it.
std::shared_ptr<PushRoutes> installPushRoutes(FakeService& service);

} // namespace quorvane::test
