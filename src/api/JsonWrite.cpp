/*
 * Builds JSON text straight into a byte array. Each add overload has beginMember write the
 * separator and the key, then appends its own value and returns the writer for chaining. Keys and
 * string values share appendJsonString, so both are escaped alike. The object stays open until
 * finish supplies the closing brace.
 */
#include "api/JsonWrite.h"

namespace quorvane {

void appendJsonString(QByteArray& out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void JsonObjectWriter::beginMember(QLatin1StringView key)
{
    // The body starts as a lone "{", so a size above 1 means a member already precedes this one.
    if (m_body.size() > 1)
        m_body += ',';
    appendJsonString(m_body, QString(key));
    m_body += ':';
}

JsonObjectWriter& JsonObjectWriter::add(QLatin1StringView key, const QString& value)
{
    beginMember(key);
    appendJsonString(m_body, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::add(QLatin1StringView key, bool value)
{
    beginMember(key);
    m_body += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::add(QLatin1StringView key, qint64 value)
{
    beginMember(key);
    m_body += QByteArray::number(value);
    return *this;
}

} // namespace quorvane
