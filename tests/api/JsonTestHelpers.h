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
    if (root.isArray()) {
        QJsonArray array = root.toArray();
        const int index = head.toInt();
        if (path.isEmpty()) {
            if (replacement)
                array[index] = *replacement;
            else
                array.removeAt(index);
        } else {
            array[index] = withValueAt(array.at(index), path, replacement);
        }
        return array;
    }
    QJsonObject object = root.toObject();
    if (path.isEmpty()) {
        if (replacement)
            object[head] = *replacement;
        else
            object.remove(head);
    } else {
        object[head] = withValueAt(object.value(head), path, replacement);
    }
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

} // namespace quorvane::test
