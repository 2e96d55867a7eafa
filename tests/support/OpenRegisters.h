#pragma once
// A register of a test's own handed to a window as the main window hands
// its open one: opened at the first use, kept while the window lives.

#include "engine/Database.h"
#include "platform/OpenRegister.h"

#include <memory>

namespace zelvar::testing {

inline platform::OpenRegister ownRegister(const QString &location)
{
    auto held = std::make_shared<std::unique_ptr<engine::Database>>();
    return {engine::RegisterLocation(location), [held, location](QString *error) -> engine::Database * {
                if (!*held)
                    *held = engine::Database::open(location, error);
                return held->get();
            }};
}

} // namespace zelvar::testing
