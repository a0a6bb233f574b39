#pragma once

// One owned reference to a GObject, let go with the pointer.

#include <glib-object.h>

#include <memory>

namespace bkf::platform {

template <class T>
struct GObjectDeleter {
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

}  // namespace bkf::platform
