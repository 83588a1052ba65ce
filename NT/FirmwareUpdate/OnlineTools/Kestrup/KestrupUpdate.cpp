// The update sequences: upload, follow the update state, then reset or power-cycle.
#include "Kestrup.h"
#include "KestrupInternal.h"

#include <string>

using namespace kestrup;

namespace {

bool IsFinalState(uint32_t value) {
  return value == TF_INIT || value == TF_FLASH_READY_OK || value == TF_FLASH_READY_FAIL;
}

// Fetches and reads the status after each wait until the web server reports a final state.
// Errors, an invalid image among them, are counted over the whole loop; the tenth ends the
// loop as if the state had been final. A web server that never reports a final state fails
// the flash once the loop has polled for the given minutes.
void PollUntilFinal(unsigned waitMilliseconds, void (*fetchStatus)(), unsigned minutes) {
  const unsigned long long start = kestrupHost->Milliseconds();
  int errorsLeft = 10;
  do {
    try {
      kestrupHost->Sleep(waitMilliseconds);
      fetchStatus();
      ReadcURLStatusFile();
      PrintProgress();
      if (status.uValue == TF_TFTP_IMAGE_INVALID)
        throw int(TF_TFTP_IMAGE_INVALID);
    } catch (int e) {
      if (--errorsLeft > 0) {
        Trace("cURL interface : caught exception " + std::to_string(e) + " - ignore");
      } else {
        Say("cURL interface : caught exception " + std::to_string(e) + " for the 10th time, abort");
        return;
      }
    } catch (...) {
      if (--errorsLeft > 0) {
        Trace("cURL interface : caught strange exception - ignore");
      } else {
        Say("cURL interface : caught strange exception for the 10th time, abort");
        return;
      }
    }
    if (!IsFinalState(status.uValue) && kestrupHost->Milliseconds() - start >= minutes * 60000ull) {
      Say("cURL interface : update did not finish within " + std::to_string(minutes) + " minutes, abort");
      throw int(ERROR_ON_FLASH);
    }
  } while (!IsFinalState(status.uValue));
}

}  // namespace

void DoTorqUpdate() {
  try {
    SetIPMISelector();
  } catch (int e) {
    Say("ignore error " + std::to_string(e) + " in SetIPMISelector ");
  }
  SendTorqFile2Torq();
  ReadcURLStatusFile();
  PollUntilFinal(5000, GetcURLStatusFile, 60);
  kestrupHost->Sleep(60000);
  if (status.uValue == TF_TFTP_IMAGE_INVALID)
    throw int(WRONG_SEQUENCE);
  const bool flashFailed = status.uValue == TF_FLASH_READY_FAIL;
  Torq_IPMIReboot();
  // The BMC is reset either way; a failed flash still fails the run.
  throw int(flashFailed ? ERROR_ON_FLASH : NO_ERROR);
}

void DoBaseBoardUpdate() {
  SendBaseBoardFile2Torq();
  ReadcURLStatusFile();
  if (status.uValue == 0)
    return;
  PrintProgress();
  switch (status.uValue) {
    case 38:
      throw int(ERROR_NO_PRIVILEGE);
    case 35:
      throw int(FEATURE_NOT_SUPPORTED);
    default:
      throw int(ERROR_ON_FLASH);
  }
}

void BaseBoard_IPMIRebootWithPowerOn() {
  GetcURLBiosStatusFile();
  ReadcURLStatusFile();
  PrintProgress();
  if (status.uValue != TF_TFTP_SUCCESSFUL && status.uValue != TF_FILE_TRANSFERED_OK) {
    Trace("BaseBoard_IPMIRebootWithPowerOn: wrong sequence, status returned is " + std::to_string(status.uValue));
    throw int(WRONG_SEQUENCE);
  }
  ChassisPower(false, "BaseBoard_IPMIRebootWithPowerOn Cmd: ", "can not reset BaseBoard. system returned ",
               "can reset BaseBoard. system returned ");
  kestrupHost->Sleep(5000);
  ChassisPower(true, "BaseBoard_IPMIRebootWithPoweron Cmd: ", "can not Reboot BaseBoard. system returned ",
               "can Reboot BaseBoard. system returned ");
  kestrupHost->Sleep(60000);
  PollUntilFinal(60000, GetcURLBiosStatusFile, 120);
  kestrupHost->Sleep(60000);
  ChassisPower(true, "BaseBoard_IPMIReboot Cmd: ", "can not PowerOn BaseBoard. system returned ",
               "can PowerOn BaseBoard. system returned ");
  // An image the BMC found invalid is a failed flash too, not a success.
  if (status.uValue == TF_FLASH_READY_FAIL || status.uValue == TF_TFTP_IMAGE_INVALID)
    throw int(ERROR_ON_FLASH);
}
