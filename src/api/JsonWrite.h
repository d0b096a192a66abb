#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

namespace quorvane {

// Writes one compact JSON object with its members in the order they are added. QJsonObject
// sorts its keys, which would lose the member order these bodies are written in.
class JsonObjectWriter {
public:
    JsonObjectWriter& add(QLatin1StringView key, const QString& value);
    JsonObjectWriter& add(QLatin1StringView key, bool value);
    JsonObjectWriter& add(QLatin1StringView key, qint64 value);
    // A string literal would otherwise silently pick the bool overload.
    JsonObjectWriter& add(QLatin1StringView key, const char* value) = delete;

    QByteArray finish() const { return m_body + '}'; }

private:
    void beginMember(QLatin1StringView key);

    QByteArray m_body = "{";
};

// Appends `text` as a quoted, escaped JSON string in UTF-8.
void appendJsonString(QByteArray& out, QStringView text);

} // namespace quorvane
