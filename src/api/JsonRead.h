#pragma once

// Strict readers for the service's JSON replies. A type's decoder reads each of its keys with the
// helper for that key's type and presence, so the decoder reads like the type's key table:
//
//     return CompanyInfo{
//         .id = r.requiredInt("id"_L1),
//         .name = r.requiredString("name"_L1),
//         .logo_url = r.optionalString("logo_url"_L1),
//     };
//
// Rules: a required key must be present, not null and of its JSON type; an optional key may be
// absent or null (both read as absent); keys nobody asks for are ignored; integers must be whole
// numbers inside the 64-bit range. Every failure throws DecodingError naming the key path, so one
// bad field anywhere makes the whole reply unreadable.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

namespace quorvane {

class DecodingError : public std::exception {
public:
    enum class Kind {
        malformedJson, // the bytes are not JSON at all
        keyNotFound,   // a required key is absent
        valueNotFound, // a required key is null
        typeMismatch,  // a value of another JSON type
        dataCorrupted, // right JSON type, unusable value (a fractional or out-of-range integer)
    };

    DecodingError(Kind kind, QString path, QString detail);

    Kind kind() const noexcept { return m_kind; }
    // Key path from the top of the reply, e.g. "jobs[3].company.slug"; empty for the top level.
    const QString& path() const noexcept { return m_path; }
    const QString& detail() const noexcept { return m_detail; }
    // "typeMismatch at jobs[0].is_applied: expected a truth value, found a number"
    QString message() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
    std::string m_what;
};

class JsonReader {
public:
    explicit JsonReader(QJsonObject object) : m_object(std::move(object)) {}

    QString requiredString(QLatin1StringView key) const;
    std::optional<QString> optionalString(QLatin1StringView key) const;

    bool requiredBool(QLatin1StringView key) const;
    std::optional<bool> optionalBool(QLatin1StringView key) const;

    qint64 requiredInt(QLatin1StringView key) const;
    std::optional<qint64> optionalInt(QLatin1StringView key) const;

    double requiredDouble(QLatin1StringView key) const;
    std::optional<double> optionalDouble(QLatin1StringView key) const;

    QList<qint64> requiredIntArray(QLatin1StringView key) const;

    // Nested objects and arrays of objects: T provides `static T decode(const JsonReader&)`.
    template <typename T> T requiredObject(QLatin1StringView key) const
    {
        return T::decode(childObject(requiredValue(key), key));
    }

    template <typename T> std::optional<T> optionalObject(QLatin1StringView key) const
    {
        return ifPresent(
            key, [&](const QJsonValue& value) { return T::decode(childObject(value, key)); });
    }

    template <typename T> QList<T> requiredArray(QLatin1StringView key) const
    {
        return decodeElements<T>(arrayValue(requiredValue(key), key), key);
    }

    template <typename T> std::optional<QList<T>> optionalArray(QLatin1StringView key) const
    {
        return ifPresent(key, [&](const QJsonValue& value) {
            return decodeElements<T>(arrayValue(value, key), key);
        });
    }

    // A top-level array of objects; failures name the element, e.g. "[3].createdAt".
    template <typename T> static QList<T> decodeArray(const QJsonArray& array)
    {
        const JsonReader root{QJsonObject()};
        return root.decodeElements<T>(array, QLatin1StringView());
    }

    // Path of `key` inside this object, for messages.
    QString pathOf(QLatin1StringView key, qsizetype index = -1) const;
    [[noreturn]] void fail(DecodingError::Kind kind, QLatin1StringView key, const QString& detail,
                           qsizetype index = -1) const;

private:
    JsonReader(QJsonObject object, const JsonReader* parent, QLatin1StringView key, qsizetype index)
        : m_object(std::move(object)), m_parent(parent), m_key(key), m_index(index)
    {
    }

    QString path() const;

    // Absent when the key is missing or JSON null.
    std::optional<QJsonValue> presentValue(QLatin1StringView key) const;
    // An optional key: absent when missing or null, else `read` applied to its value.
    template <typename Read> auto ifPresent(QLatin1StringView key, Read read) const
    {
        using Result = std::optional<std::invoke_result_t<Read, const QJsonValue&>>;
        const std::optional<QJsonValue> value = presentValue(key);
        return value ? Result(read(*value)) : Result();
    }
    QJsonValue requiredValue(QLatin1StringView key) const;
    QString stringValue(const QJsonValue& value, QLatin1StringView key) const;
    bool boolValue(const QJsonValue& value, QLatin1StringView key) const;
    qint64 intValue(const QJsonValue& value, QLatin1StringView key, qsizetype index = -1) const;
    double doubleValue(const QJsonValue& value, QLatin1StringView key) const;
    QJsonArray arrayValue(const QJsonValue& value, QLatin1StringView key) const;
    JsonReader childObject(const QJsonValue& value, QLatin1StringView key) const;
    // An array element must not be null.
    void checkElementPresent(const QJsonValue& element, QLatin1StringView key,
                             qsizetype index) const;
    JsonReader elementObject(const QJsonValue& element, QLatin1StringView key,
                             qsizetype index) const;

    template <typename T>
    QList<T> decodeElements(const QJsonArray& array, QLatin1StringView key) const
    {
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            result.append(T::decode(elementObject(array.at(i), key, i)));
        return result;
    }

    QJsonObject m_object;
    // Where this object sits in the reply; only walked to build a failure's path.
    const JsonReader* m_parent = nullptr;
    QLatin1StringView m_key;
    qsizetype m_index = -1;
};

// Parses a reply body whose top level must be a JSON object. Bytes that are not JSON throw
// DecodingError::Kind::malformedJson; another top-level value throws typeMismatch.
QJsonObject parseJsonObject(const QByteArray& bytes);
// Same for a body whose top level must be an array.
QJsonArray parseJsonArray(const QByteArray& bytes);

// Reads a JSON object as T (which provides `static T decode(const JsonReader&)`).
template <typename T> T decodeObject(const QJsonObject& object)
{
    return T::decode(JsonReader(object));
}

// Reads a complete reply body as T.
template <typename T> T decodeJson(const QByteArray& bytes)
{
    return decodeObject<T>(parseJsonObject(bytes));
}

} // namespace quorvane
