#include "core/drive/drive_reachable.h"

#include "core/drive/drive_error_decision.h"
#include "core/http/http_client.h"

namespace carrowen::core::drive {

bool drive_answers(DriveClient& client) {
    try {
        client.files_get("root", {{"fields", "id"}});
    } catch (const http::TransportError&) {
        return false;
    } catch (const http::RequestCancelled&) {
        return false;
    } catch (const DriveHttpError& refused) {
        return !is_server_trouble(refused.status());
    } catch (const std::exception&) {
        // An error answer, or one that could not be read: either way Google is there.
    }
    return true;
}

}  // namespace carrowen::core::drive
