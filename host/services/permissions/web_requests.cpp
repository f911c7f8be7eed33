/*
 * Allows only microphone and device-info requests, and only from a non-empty origin equal to the
 * document's own.
 */
#include "services/permissions/web_requests.hpp"

namespace quor::services {

bool allow_web_permission(WebPermission kind, std::string_view requesting_origin, std::string_view document_origin) {
    if (requesting_origin.empty() || requesting_origin != document_origin) return false;
    return kind == WebPermission::Microphone || kind == WebPermission::DeviceInfo;
}

}  // namespace quor::services
