/*
 * Supplies the application's version string, with a fixed word in place of an empty one.
 */
#include "services/AppVersion.h"

#include <QCoreApplication>

namespace quorvane {

QString shortVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

} // namespace quorvane
