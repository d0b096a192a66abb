#pragma once

#include <QString>

namespace quorvane {

// The application's version as the analytics events report it ("app_version"): the
// application's version string, or "unknown" when none is set.
QString shortVersionString();

} // namespace quorvane
