// The boot module's JSON documents: the answer to the agent's tree request and the change event,
// and the generator that turns changed state texts into events for the agent and the event logger.
#pragma once
#include "mirelet_records.h"
#include "rst_control.h"

#include <json-c/json.h>

// Answer to the agent's tree request (json-c's pretty text), in a heap block of its length plus 2
// (traced_free() it), or NULL. The caller holds gCacheMutex.
char *getMireletJsonString(int nr, RST_UpdateControl *ctrl);
// Adds "Adapter" to tree: 0 OK, 1 Failed, 2 Initializing, 3 Controller not available.
int get_JsonRSTfromMireletCache(json_object *tree, int nr, RST_UpdateControl *ctrl);

// One controller, logical-drive or card object: 0, or 1 when a member could not be added.
int addMireletCtrlInfo2JSON(json_object *object, int ctrlIdx, int nr);
int addMireletLDInfo2JSON(json_object *object, int ctrlIdx, int ldIdx, int nr);
int addMireletPDInfo2JSON(json_object *object, int ctrlIdx, int pdIdx, int nr);
int addMireletLDLayout2JSON(json_object *object, int ctrlIdx, int ldIdx);
int addMireletPDLayout2JSON(json_object *object, int ctrlIdx, int pdIdx);

// Change event (json-c's plain text) in a heap block of its length plus 2 (traced_free() it), or NULL.
char *getMireletEventJsonString(const t_MireletEvent *event);
// Sends an event text to the agent: -1 for a NULL text, else the send's result.
int sendMireletChanceEventToOS(const char *text, u32 length);

// Members: 0, or -1 when an argument is NULL or the value cannot be made.
int addJsonString(json_object *object, const char *key, const char *text);
int addJsonInt(json_object *object, const char *key, int value);
// A new array member of object, or NULL.
json_object *get_JsonArrayObject(json_object *object, const char *key);
// Appends an integer: json-c's result, -1 when the array is NULL or the value cannot be made.
int appendJsonInt(json_object *array, int value);
