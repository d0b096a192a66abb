#pragma once

#include <QObject>

namespace quorvane {

// Asks the shell to open the popover (a click on a job notification). The shell opens it on
// the next turn of the event loop, after the asking code has returned.
class PopoverRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void popoverRequested();
};

} // namespace quorvane
