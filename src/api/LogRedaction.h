#pragma once

#include <QByteArray>
#include <QString>

namespace quorvane {

// A reply body in the form that may go to a log. The service's replies hold personal data (resume
// titles, share links, e-mail addresses) and sometimes tokens, and our logs are not a private
// store, so only the shape survives:
//   - a JSON object or array keeps its keys, numbers, truth values and nulls; every text becomes
//     "<private>", except short diagnostic texts under "code", "detail", "error", "message",
//     "status" and "step" that do not look like a token;
//   - anything else (HTML error pages, plain text, bytes) becomes "<private: N bytes>".
// The result is cut to `maxChars` characters.
QString redactedBody(const QByteArray& body, qsizetype maxChars = 2000);

} // namespace quorvane
