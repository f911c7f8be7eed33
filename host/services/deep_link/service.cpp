#include "services/services.hpp"

namespace quor::services {

app::Service deep_link() {
    return {.name = "deep-link"};
}

}  // namespace quor::services
