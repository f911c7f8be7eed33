#include "services/services.hpp"

namespace quor::services {

app::Service updater() {
    return {.name = "updater"};
}

}  // namespace quor::services
