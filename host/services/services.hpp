#pragma once
// The host services, registered in this order. Each gains its commands and event hooks as its feature lands.
#include "app/service.hpp"

namespace quor::services {

app::Service permissions();
app::Service deep_link();
app::Service updater();

}  // namespace quor::services
