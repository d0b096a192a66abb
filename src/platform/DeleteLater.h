#pragma once

#include <QObject>

namespace quorvane {

// Deleter for a std::unique_ptr to a QObject that may let go of it from inside one of the
// object's own signals (a reply's or a job's finished, a timer's timeout): the object is deleted
// once control is back in the event loop.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace quorvane
