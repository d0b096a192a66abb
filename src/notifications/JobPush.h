#pragma once

// Reading a job push: the data object of the socket's "notification" frame, which is the push
// payload a desktop notification is made from and which comes back with its click. A field of
// another type than expected reads as missing.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvane {

// The texts and payload of one push, as they go into a notification.
struct PushContent {
    QString title;
    QString subtitle;
    QString body;
    QJsonObject payload; // the whole push payload, handed back when the notification is clicked
};

// The payload's text `key`; empty when missing or not text.
QString pushText(const QJsonObject& payload, const QString& key);
bool hasPushText(const QJsonObject& payload, const QString& key);
// The payload's integer `key`; none when missing or not an integral number.
std::optional<qint64> pushInteger(const QJsonObject& payload, const QString& key);

} // namespace quorvane
