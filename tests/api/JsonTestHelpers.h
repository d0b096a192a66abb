#pragma once

// Small helpers for tests that start from a valid reply and change one value in it.

#include "api/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace quorvane::test {

// Parses one JSON value written as text ("null", "1.5", "\"x\"", "{}").
inline QJsonValue jsonValue(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(("[" + text + "]").toUtf8());
    if (!document.isArray() || document.array().size() != 1)
        qFatal("bad JSON value in test data: %s", qPrintable(text));
    return document.array().at(0);
}

// Returns `root` with the value at `path` ("jobs.1.company.slug") replaced, or removed when
// `replacement` is absent. Numeric parts index arrays.
inline QJsonValue withValueAt(const QJsonValue& root, QStringList path,
                              const std::optional<QJsonValue>& replacement)
{
    const QString head = path.takeFirst();
    // The new value of the child named by `head`: absent removes it.
    const auto newChild = [&](const QJsonValue& child) -> std::optional<QJsonValue> {
        if (path.isEmpty())
            return replacement;
        return withValueAt(child, path, replacement);
    };
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        const int index = head.toInt();
        if (const std::optional<QJsonValue> child = newChild(array.at(index)))
            array[index] = *child;
        else
            array.removeAt(index);
        return array;
    }
    QJsonObject object = root.toObject();
    if (const std::optional<QJsonValue> child = newChild(object.value(head)))
        object[head] = *child;
    else
        object.remove(head);
    return object;
}

// "<absent>" in a test row removes the key; any other text is the new JSON value.
inline QJsonObject edited(const QJsonObject& root, const QString& path, const QString& valueText)
{
    std::optional<QJsonValue> replacement;
    if (valueText != QLatin1StringView("<absent>"))
        replacement = jsonValue(valueText);
    return withValueAt(root, path.split(u'.'), replacement).toObject();
}

inline QByteArray bytesOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// "" when `read` throws nothing, else its DecodingError as "<kind> <path>".
template <typename Read> QString decodingFailure(Read read)
{
    try {
        read();
        return {};
    } catch (const DecodingError& error) {
        return DecodingError::kindName(error.kind()) + u' ' + error.path();
    }
}

// "" when the bytes read as T, else the failure as "<kind> <path>".
template <typename T> QString decodeOutcome(const QByteArray& bytes)
{
    return decodingFailure([&] { (void)decodeJson<T>(bytes); });
}

} // namespace quorvane::test
