#pragma once

#include <QLoggingCategory>

// The job feed's log lines, from the view model and the parts it owns.
Q_DECLARE_LOGGING_CATEGORY(lcViewModel)
