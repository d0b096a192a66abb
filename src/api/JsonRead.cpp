/*
 * Parses reply bytes and reads typed fields from the resulting objects, throwing DecodingError at
 * the first value that breaks a rule. A field read goes in two steps: requiredValue() or
 * presentValue() settles presence, then a converter such as intValue() checks the JSON type.
 * Nested readers point back to their parent, and a failure walks those links up to the root to
 * name the full key path.
 */
#include "api/JsonRead.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quorvane {

using namespace Qt::Literals::StringLiterals;

namespace {

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return u"null"_s;
    case QJsonValue::Bool:
        return u"a truth value"_s;
    case QJsonValue::Double:
        return u"a number"_s;
    case QJsonValue::String:
        return u"a text"_s;
    case QJsonValue::Array:
        return u"an array"_s;
    case QJsonValue::Object:
        return u"an object"_s;
    case QJsonValue::Undefined:
        break;
    }
    return u"nothing"_s;
}

QString expected(const char* what, const QJsonValue& found)
{
    return u"expected %1, found %2"_s.arg(QLatin1StringView(what), typeName(found));
}

} // namespace

// m_what is built by message(), which reads the other three members, so it must stay declared
// after them: members are initialised in declaration order. what() can then hand out the finished
// text without allocating.
DecodingError::DecodingError(Kind kind, QString path, QString detail)
    : m_kind(kind), m_path(std::move(path)), m_detail(std::move(detail)),
      m_what(message().toStdString())
{
}

QString DecodingError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::malformedJson:
        return u"malformedJson"_s;
    case Kind::keyNotFound:
        return u"keyNotFound"_s;
    case Kind::valueNotFound:
        return u"valueNotFound"_s;
    case Kind::typeMismatch:
        return u"typeMismatch"_s;
    case Kind::dataCorrupted:
        return u"dataCorrupted"_s;
    }
    return u"unknown"_s;
}

// Empty parts are left out with their separators, so a top-level failure reads like "typeMismatch:
// expected an object at the top level".
QString DecodingError::message() const
{
    QString text = kindName(m_kind);
    if (!m_path.isEmpty())
        text += u" at "_s + m_path;
    if (!m_detail.isEmpty())
        text += u": "_s + m_detail;
    return text;
}

QString JsonReader::path() const
{
    if (!m_parent)
        return {};
    return m_parent->pathOf(m_key, m_index);
}

// For slug inside the company of jobs[3], path() gives "jobs[3].company" and the key adds ".slug".
// An element of a top-level array has an empty key, so index 3 gives "[3]" and a key below it
// "[3].createdAt". A negative index means no array position.
QString JsonReader::pathOf(QLatin1StringView key, qsizetype index) const
{
    QString result = path();
    if (!key.isEmpty()) {
        if (!result.isEmpty())
            result += u'.';
        result += key;
    }
    if (index >= 0)
        result += u"[%1]"_s.arg(index);
    return result;
}

void JsonReader::fail(DecodingError::Kind kind, QLatin1StringView key, const QString& detail,
                      qsizetype index) const
{
    throw DecodingError(kind, pathOf(key, index), detail);
}

std::optional<QJsonValue> JsonReader::presentValue(QLatin1StringView key) const
{
    QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

// Missing and null are told apart here, unlike in presentValue(), so that the error kind says
// which it was.
QJsonValue JsonReader::requiredValue(QLatin1StringView key) const
{
    QJsonValue value = m_object.value(key);
    if (value.isUndefined())
        fail(DecodingError::Kind::keyNotFound, key, u"required key is missing"_s);
    if (value.isNull())
        fail(DecodingError::Kind::valueNotFound, key, u"required value is null"_s);
    return value;
}

// No conversion takes place: the number 5 is a mismatch, not the text "5".
QString JsonReader::stringValue(const QJsonValue& value, QLatin1StringView key) const
{
    if (!value.isString())
        fail(DecodingError::Kind::typeMismatch, key, expected("a text", value));
    return value.toString();
}

bool JsonReader::boolValue(const QJsonValue& value, QLatin1StringView key) const
{
    if (!value.isBool())
        fail(DecodingError::Kind::typeMismatch, key, expected("a truth value", value));
    return value.toBool();
}

qint64 JsonReader::intValue(const QJsonValue& value, QLatin1StringView key, qsizetype index) const
{
    if (!value.isDouble())
        fail(DecodingError::Kind::typeMismatch, key, expected("an integer", value), index);
    // The parser keeps integral literals as exact 64-bit integers; toInteger() also accepts a
    // whole double inside the range and returns the default otherwise, so two different
    // defaults tell a real 0 from a refusal without ever casting an out-of-range double.
    const qint64 first = value.toInteger(0);
    // A real 0 gives 0 with both defaults and is returned. 2.5 gives 0 and then -1, so it is
    // refused. A real -1 passes the first test, as it is not 0.
    if (first != 0 || value.toInteger(-1) == 0)
        return first;
    fail(DecodingError::Kind::dataCorrupted, key,
         u"expected a whole number in the 64-bit range, found %1"_s.arg(value.toDouble()), index);
}

double JsonReader::doubleValue(const QJsonValue& value, QLatin1StringView key) const
{
    if (!value.isDouble())
        fail(DecodingError::Kind::typeMismatch, key, expected("a number", value));
    return value.toDouble();
}

QJsonArray JsonReader::arrayValue(const QJsonValue& value, QLatin1StringView key) const
{
    if (!value.isArray())
        fail(DecodingError::Kind::typeMismatch, key, expected("an array", value));
    return value.toArray();
}

JsonReader JsonReader::childObject(const QJsonValue& value, QLatin1StringView key) const
{
    if (!value.isObject())
        fail(DecodingError::Kind::typeMismatch, key, expected("an object", value));
    // The child keeps a pointer to this reader for its path, so this reader must outlive it. The
    // header's templates meet this by decoding the child within the same expression.
    return JsonReader(value.toObject(), this, key, -1);
}

void JsonReader::checkElementPresent(const QJsonValue& element, QLatin1StringView key,
                                     qsizetype index) const
{
    if (element.isNull())
        fail(DecodingError::Kind::valueNotFound, key, u"array element is null"_s, index);
}

JsonReader JsonReader::elementObject(const QJsonValue& element, QLatin1StringView key,
                                     qsizetype index) const
{
    // Null is checked first so that it reports valueNotFound; the object test alone would call it
    // a typeMismatch.
    checkElementPresent(element, key, index);
    if (!element.isObject())
        fail(DecodingError::Kind::typeMismatch, key, expected("an object", element), index);
    return JsonReader(element.toObject(), this, key, index);
}

QString JsonReader::requiredString(QLatin1StringView key) const
{
    return stringValue(requiredValue(key), key);
}

std::optional<QString> JsonReader::optionalString(QLatin1StringView key) const
{
    // Optional covers absence and null; a present value of another type still throws.
    return ifPresent(key, [&](const QJsonValue& value) { return stringValue(value, key); });
}

bool JsonReader::requiredBool(QLatin1StringView key) const
{
    return boolValue(requiredValue(key), key);
}

std::optional<bool> JsonReader::optionalBool(QLatin1StringView key) const
{
    return ifPresent(key, [&](const QJsonValue& value) { return boolValue(value, key); });
}

qint64 JsonReader::requiredInt(QLatin1StringView key) const
{
    return intValue(requiredValue(key), key);
}

std::optional<qint64> JsonReader::optionalInt(QLatin1StringView key) const
{
    return ifPresent(key, [&](const QJsonValue& value) { return intValue(value, key); });
}

double JsonReader::requiredDouble(QLatin1StringView key) const
{
    // An integer literal is accepted too, but beyond 2^53 a double may not hold it exactly.
    return doubleValue(requiredValue(key), key);
}

std::optional<double> JsonReader::optionalDouble(QLatin1StringView key) const
{
    return ifPresent(key, [&](const QJsonValue& value) { return doubleValue(value, key); });
}

QList<qint64> JsonReader::requiredIntArray(QLatin1StringView key) const
{
    const QJsonArray array = arrayValue(requiredValue(key), key);
    QList<qint64> result;
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // For a key "ids" holding [7, null], 7 is read and index 1 then throws valueNotFound at
        // "ids[1]"; no partial list is returned.
        checkElementPresent(element, key, i);
        result.append(intValue(element, key, i));
    }
    return result;
}

namespace {

QJsonDocument parseDocument(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // No key has been read yet, so the path is empty and the byte offset locates the error.
        throw DecodingError(DecodingError::Kind::malformedJson, {},
                            u"%1 at offset %2"_s.arg(error.errorString()).arg(error.offset));
    }
    return document;
}

} // namespace

QJsonObject parseJsonObject(const QByteArray& bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // A body of [] parses but is refused here; {} passes, and its missing keys come to light in
    // the type's decoder.
    if (!document.isObject()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, {},
                            u"expected an object at the top level"_s);
    }
    return document.object();
}

QJsonArray parseJsonArray(const QByteArray& bytes)
{
    const QJsonDocument document = parseDocument(bytes);
    // An empty array passes, and decodeArray() turns it into an empty list.
    if (!document.isArray()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, {},
                            u"expected an array at the top level"_s);
    }
    return document.array();
}

} // namespace quorvane
