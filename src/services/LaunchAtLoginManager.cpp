/*
 * Registers the app to start at login through a desktop entry in the autostart folder and
 * publishes that state as a property. The entry class turns a folder, an id and a program path
 * into a file and reads the answer back from disk, while the manager caches that answer, flips it
 * on request and signals changes. On construction the manager reads the file first and then
 * applies the first-run default; once that has succeeded, a stored preference flag keeps it from
 * running again.
 */
#include "services/LaunchAtLoginManager.h"

#include "platform/BuildConfig.h"
#include "platform/Logging.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvane {

namespace {

bool isReservedInExec(QChar c)
{
    // The percent sign is not in this set: execArgument() doubles it, which needs no quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The desktop-entry string escapes, applied after the Exec quoting rule.
QString escapeStringValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

AutostartEntry::AutostartEntry(QString autostartDir, QString appId, QString executable)
    : m_dir(std::move(autostartDir)), m_appId(std::move(appId)), m_executable(std::move(executable))
{
}

QString AutostartEntry::defaultDirectory()
{
    // GenericConfigLocation follows $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString AutostartEntry::filePath() const
{
    return m_dir + QLatin1Char('/') + m_appId + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    // A missing or unreadable file counts as disabled. Trimming both sides of the equals sign
    // further down lets "Hidden = true" match as well.
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Another group header switches this off again, so a Hidden key outside the main group
            // has no effect.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed() == QLatin1String("Hidden") &&
            line.mid(eq + 1).trimmed() == QLatin1String("true"))
            return false;
    }
    return true;
}

// The order matters: percent doubling, quoting, then string escaping. For /opt/a$b the quoted form
// is "/opt/a\$b" and the result "/opt/a\\$b", because a reader undoes the string escapes before it
// parses the quotes.
QString AutostartEntry::execArgument(const QString& argument)
{
    QString arg;
    arg.reserve(argument.size());
    // An empty argument must become a pair of quotes, or it would vanish from the command line.
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (isReservedInExec(c))
            needsQuotes = true;
        if (c == QLatin1Char('%'))
            arg += QLatin1String("%%");
        else
            arg += c;
    }
    if (needsQuotes) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
        arg = quoted;
    }
    return escapeStringValue(arg);
}

QByteArray AutostartEntry::contents() const
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=Quorvane\n");
    text += QStringLiteral("Exec=") + execArgument(m_executable) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + m_appId + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

std::optional<QString> AutostartEntry::enable() const
{
    if (!QDir().mkpath(m_dir))
        return QStringLiteral("cannot create the folder %1").arg(m_dir);
    // QSaveFile writes to a temporary file and renames it on commit(), so a failed write leaves an
    // existing entry as it was. An entry with Hidden=true is replaced as a whole, which enables it
    // again.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(filePath(), file.errorString());
    file.write(contents());
    if (!file.commit())
        return QStringLiteral("cannot write %1: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}

std::optional<QString> AutostartEntry::disable() const
{
    QFile file(filePath());
    // No file already means disabled, so this is a success.
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("cannot remove %1: %2").arg(filePath(), file.errorString());
    return std::nullopt;
}

LaunchAtLoginManager::LaunchAtLoginManager(AutostartEntry entry, Preferences& preferences,
                                           QObject* parent)
    : QObject(parent), m_entry(std::move(entry)), m_preferences(preferences)
{
    // toggle() picks its direction from this value, so it has to be read before the default is
    // applied.
    m_isEnabled = m_entry.isEnabled();
    applyDefaultIfNeeded();
}

LaunchAtLoginManager& LaunchAtLoginManager::shared()
{
    static LaunchAtLoginManager manager(AutostartEntry(AutostartEntry::defaultDirectory(),
                                                       BuildConfig::fromBuild().appId,
                                                       QCoreApplication::applicationFilePath()),
                                        Preferences::shared());
    return manager;
}

void LaunchAtLoginManager::applyDefaultIfNeeded()
{
    if (m_preferences.boolValue(hasSetDefaultKey))
        return;
    if (!m_isEnabled)
        toggle();
    // The flag is stored once the entry is enabled: a failed write is tried again at the next
    // start, while a user who later turns the setting off is not overruled.
    if (m_isEnabled)
        m_preferences.setBool(hasSetDefaultKey, true);
}

void LaunchAtLoginManager::toggle()
{
    const std::optional<QString> error = m_isEnabled ? m_entry.disable() : m_entry.enable();
    if (error) {
        logStdout(QStringLiteral("Failed to toggle launch at login: ") + *error);
        return;
    }
    // The state is read back from disk rather than flipped, so the property follows the file.
    setEnabled(m_entry.isEnabled());
}

void LaunchAtLoginManager::setEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    m_isEnabled = enabled;
    emit isEnabledChanged();
}

} // namespace quorvane
