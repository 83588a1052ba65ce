// The daemon's side of the command interface: the connection, the message header and the
// message operations of the storage-tree protocol.
#pragma once
#include "qmv_Tova.h"

#include <cstddef>
#include <cstdint>

typedef uint32_t u32;

// Command numbers of the storage-tree protocol.
enum : u32 {
    RST_TOVA_CMD_RaidOobStorageDeviceTree = 0x21B0,        // the agent asks for the out-of-band tree
    RST_TOVA_EVT_RaidOobStorageDeviceTreeChanged = 0x21B1, // our change event, with a JSON block
    RST_TOVA_CMD_RaidStorageDeviceTree = 0x21D0,           // we ask the agent for its in-band tree
    RST_TOVA_CMD_RaidStorageDeviceTreeRefresh = 0x21DF,    // we ask the agent to refresh it
    RST_TOVA_EVT_RaidStorageDeviceTreeChanged = 0x21DE,    // the agent's in-band data changed
};

constexpr u32 kTovaMagic = 0x50495324; // "$SIP"
constexpr uint8_t kTovaVersion = 2;
// Room for an error text of the message operations (the text is cut to fit).
constexpr size_t kTovaErrTextSize = 127;

extern int32_t gTovaConnection;

// Opens the connection once; it stays -1 while the agent's side is missing.
void openTovaConnection(void);

// An event: 0, or -1 when the transaction could not be opened twice. No answer is read.
int sendTovaEvent(u32 value, u32 command, u32 index, u32 pid, const void *data, u32 length);
// A message without answer: 0 or -1.
int sendTovaMessage(u32 value, u32 command, u32 index, u32 pid, const void *data, u32 length);
// Answers the agent's request with data (NULL: no data) and waits for its next request, whose
// value (the cabinet number) is handed back in *value. 0; -1 transaction failed; -2 read failed.
int sendResponseAndWaitForNewTovaRequest(u32 *value, u32 command, u32 index, u32 pid, const void *data, u32 length);
// The answer's data as a NUL-terminated heap text (free() it), or NULL. A failure status writes
// its text into errText (kTovaErrTextSize bytes) when errText is not NULL.
char *getTovaString(u32 value, u32 command, u32 index, u32 pid, char *errText);
// The answer's data (at most four bytes) as a number, or -1 with a text in errText (required,
// kTovaErrTextSize bytes).
int getTovaValue(u32 value, u32 command, u32 index, u32 pid, char *errText);
