#include "services/services.hpp"

namespace quor::services {

app::Service permissions() {
    return {.name = "permissions"};
}

}  // namespace quor::services
