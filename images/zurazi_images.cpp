#include "images/zurazi_images.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to name the resource outside any namespace.
static void register_icons()
{
    Q_INIT_RESOURCE(images);
}

void zurazi_images_init()
{
    static const bool registered = (register_icons(), true);
    Q_UNUSED(registered);
}
