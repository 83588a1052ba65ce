// Stands for the BMC's command-interface library that links BMC programs with the host's agent.
// Peer and requests come from the scenario tova.json; calls go to tova.calls; events come through a FIFO.
// Scenario: {"peer": true, "failTransactions": 1, "failReads": 1,
//            "answers": {"0x21d0": {"status": 3, "value": 5, "length": 7, "data": "text" | "hex": "01 02",
//                                   "header": "48 hex bytes", "block": false}},
//            "requests": [{"command": 8624, "value": 1, "fail": 1, ...the fields of an answer}]}
// The first failTransactions transactions and failReads reads fail. A transaction whose third
// argument is 2 waits for the agent's next entry of "requests" (one with "fail" set makes that
// read fail); the others are answered from "answers" by their command (default: status 0, no
// data). A message's block holds its data and is as long as its header's data length says (at
// most 1 MiB; longer ones, and "block": false, come without one). Each transaction is recorded in
// tova.calls with its four leading arguments, its header fields, the whole header in hex and the
// start of its data; tova.transactions numbers them from 1 ("<n> <p1> <p2> <p3> <p4> <command in
// four upper-case hex digits> <value> <data length>") and tova.blocks/<n> keeps each data block
// byte for byte.
#pragma once
#include <cstdint>

// Message header, the same layout in both directions (little-endian).
struct TovaTransaction {
    uint32_t magic;
    uint8_t version;
    uint8_t reserved1[3];
    uint32_t dataLength;
    uint32_t command;
    uint32_t index;
    uint32_t pid;
    uint32_t value;
    int32_t status;
    uint8_t reserved2[16];
};
static_assert(sizeof(TovaTransaction) == 48, "the header is 48 bytes on the wire");

// A handle, or -1 when the agent's side is not there.
int OpenTovaConnection(void);
// A transaction handle, or -1.
int OpenTovaTransaction(int p1, int p2, int p3, int p4, TovaTransaction *header, const void *data);
// 0 with the answer header and a heap data block (freed by the caller), or -1.
int ReadReceivedTovaMessage(int handle, TovaTransaction *answer, void **data);

struct TovaEventMsg {
    uint32_t eventId;
    uint32_t value;
};

// Event queue: a named pipe carrying TovaEventMsg records.
struct TovaEventQ {
    char pipePath[256];
    int mode;
    int fd;
    int isOpen;
    int msgRead;
    TovaEventMsg msg;
};

int createTovaEventQ(TovaEventQ *q);
int openTovaEventQ(TovaEventQ *q);
// Non-zero when a message was read into q->msg.
int readTovaEventQ(TovaEventQ *q);
int closeTovaEventQ(TovaEventQ *q);

// Stand-in only: counts transactions and reads afresh for failTransactions and failReads, and
// numbers the kept transactions from 1 again.
void tovaStandinResetCounters(void);
