/*
 * Makes a self-contained register: the callback holds a shared slot for the handle, so copies of
 * the value all reach one and the same database.
 */
#include "platform/OpenRegister.h"

#include <memory>

namespace zelvar::platform {

OpenRegister OpenRegister::own(const QString &location)
{
    auto held = std::make_shared<std::unique_ptr<engine::Database>>();
    return {engine::RegisterLocation(location), [held, location](QString *error) -> engine::Database * {
                if (!*held)
                    *held = engine::Database::open(location, error);
                return held->get();
            }};
}

} // namespace zelvar::platform
