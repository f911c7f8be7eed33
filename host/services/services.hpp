#pragma once
// The host services, registered in this order. Each gains its commands and event hooks as its feature lands.
#include <memory>

#include "app/service.hpp"

namespace quor::platform {
class GlobalKeys;
}

namespace quor::services {

app::Service permissions();
app::Service deep_link();
app::Service updater();
// Grabs its keys through `keys`, the desktop's own way of reaching them from any application.
app::Service shortcuts(std::unique_ptr<platform::GlobalKeys> keys);

}  // namespace quor::services
