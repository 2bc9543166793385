/*
 * Fills the answer envelope and its nested records from JSON. Reading popup_notice or notification
 * leads back through json_map::Assign to the from_json overloads here, so a wrong type inside them
 * fails the whole answer.
 */
#include "server/response.h"

namespace NetWork {

void from_json(const Json& j, PopupNotice& r) {
    // Needed before the reads: find on a non-object returns end, so an array would otherwise pass
    // as a record full of defaults.
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "id", r.id);
    JsonHelper::Read(j, "type", r.type);
    JsonHelper::Read(j, "start_time", r.start_time);
    JsonHelper::Read(j, "end_time", r.end_time);
    JsonHelper::Read(j, "title", r.title);
    JsonHelper::Read(j, "describe", r.describe);
}

void from_json(const Json& j, HttpNotification& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "name", r.name);
}

void from_json(const Json& j, Response& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "code", r.code);
    JsonHelper::Read(j, "time", r.time);
    JsonHelper::Read(j, "message", r.message);
    JsonHelper::Read(j, "error", r.error);
    JsonHelper::Read(j, "errors", r.errors);
    JsonHelper::Read(j, "tag", r.tag);
    JsonHelper::Read(j, "popup_notice", r.popup_notice);
    JsonHelper::Read(j, "notification", r.notification);
}

}  // namespace NetWork
