/*
 * Turns a reply body into loggable text by parsing it, rebuilding it with its texts replaced, and
 * serializing it compactly. The rebuild is a mutual recursion: redacted dispatches on the value's
 * type, and the object and array helpers call it back for what they contain. The key travels down
 * with each value, because a string is judged by the key it sits under as well as by its content.
 */
#include "api/LogRedaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace quorvane {

namespace {

const QString kPrivate = QStringLiteral("<private>");
constexpr qsizetype kMaxKeptText = 200;

bool isDiagnosticKey(const QString& key)
{
    static const QSet<QString> keys{
        QStringLiteral("code"),    QStringLiteral("detail"), QStringLiteral("error"),
        QStringLiteral("message"), QStringLiteral("status"), QStringLiteral("step"),
    };
    return keys.contains(key);
}

bool looksSecret(const QString& text)
{
    // Three base64url parts (a JWT), a bearer credential, or one long unbroken run of token
    // characters (refresh tokens, signed links).
    static const QRegularExpression jwt(
        QStringLiteral("[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]*"));
    // A run of 40 characters matches and one of 39 does not. The class includes "/", "-" and "=",
    // so a long path without dots or spaces counts as a token too.
    static const QRegularExpression longRun(QStringLiteral("[A-Za-z0-9_+/=-]{40,}"));
    return jwt.match(text).hasMatch() || longRun.match(text).hasMatch() ||
           text.contains(QLatin1String("bearer"), Qt::CaseInsensitive);
}

QJsonValue redacted(const QJsonValue& value, const QString& key);

QJsonObject redactedObject(const QJsonObject& object)
{
    QJsonObject result;
    for (auto it = object.begin(); it != object.end(); ++it)
        result.insert(it.key(), redacted(it.value(), it.key()));
    return result;
}

// Elements inherit the array's key: the strings in "error": ["x", "y"] are both judged as "error"
// texts.
QJsonArray redactedArray(const QJsonArray& array, const QString& key)
{
    QJsonArray result;
    for (const QJsonValue& element : array)
        result.append(redacted(element, key));
    return result;
}

QJsonValue redacted(const QJsonValue& value, const QString& key)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return redactedObject(value.toObject());
    case QJsonValue::Array:
        return redactedArray(value.toArray(), key);
    case QJsonValue::String: {
        const QString text = value.toString();
        // All three conditions must hold for a text to stay; a text of 201 characters is replaced
        // even under "message".
        if (isDiagnosticKey(key) && text.size() <= kMaxKeptText && !looksSecret(text))
            return text;
        return kPrivate;
    }
    default:
        return value;
    }
}

} // namespace

QString redactedBody(const QByteArray& body, qsizetype maxChars)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    QString text;
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        text = QStringLiteral("<private: %1 bytes>").arg(body.size());
    } else {
        // A top-level array has no key of its own, so it passes an empty one, which is not
        // diagnostic: its direct strings all become the placeholder.
        const QJsonDocument clean = document.isObject()
                                        ? QJsonDocument(redactedObject(document.object()))
                                        : QJsonDocument(redactedArray(document.array(), {}));
        text = QString::fromUtf8(clean.toJson(QJsonDocument::Compact));
    }
    // A negative maxChars turns the cut off. The cut comes after redaction and ignores JSON
    // structure, so a shortened text may no longer parse.
    if (maxChars >= 0 && text.size() > maxChars)
        text = text.left(maxChars);
    return text;
}

} // namespace quorvane
