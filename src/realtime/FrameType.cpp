#include "realtime/FrameType.h"

namespace quorvane {

namespace {

bool isJsonBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The cheap reading of a frame: just enough JSON to walk the top-level members of an object.
class FrameScanner {
public:
    explicit FrameScanner(QStringView text) : m_text(text) {}

    // The value of the first top-level member "type" when it is a string without escapes.
    QStringView type()
    {
        if (!take(u'{'))
            return {};
        for (;;) {
            QStringView key;
            if (!plainString(&key) || !take(u':'))
                return {};
            if (key == u"type") {
                QStringView value;
                return plainString(&value) ? value : QStringView();
            }
            if (!skipValue())
                return {};
            if (!take(u','))
                return {};
        }
    }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size() && isJsonBlank(m_text[m_at]))
            ++m_at;
    }

    bool take(QChar c)
    {
        skipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    // A string that holds no backslash: the only kind whose text is its value.
    bool plainString(QStringView* out)
    {
        if (!take(u'"'))
            return false;
        const qsizetype start = m_at;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'\\')
                return false;
            if (c == u'"') {
                *out = m_text.sliced(start, m_at - start);
                ++m_at;
                return true;
            }
            ++m_at;
        }
        return false;
    }

    // Any value, nested ones by depth, strings with their escapes; not checked further.
    bool skipValue()
    {
        skipBlanks();
        int depth = 0;
        bool inString = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (inString) {
                if (c == u'\\')
                    ++m_at;
                else if (c == u'"')
                    inString = false;
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'{' || c == u'[') {
                ++depth;
            } else if (c == u'}' || c == u']') {
                if (depth == 0)
                    return true;
                --depth;
            } else if (c == u',' && depth == 0) {
                return true;
            }
            ++m_at;
        }
        return false;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

QStringView peekFrameType(QStringView text)
{
    return FrameScanner(text).type();
}

} // namespace quorvane
