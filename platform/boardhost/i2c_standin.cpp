// Stands in for the BMC's I2C library: i2c_writeread on "/dev/i2c1" serves a 256-byte EEPROM
// at 7-bit address 0x53 (a write of {0, offset} sets the read position), records every
// transfer and fails on demand. Tests drive it through the i2c_standin_* functions.
#include <stdint.h>
#include <string.h>

#define I2C_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

uint8_t g_eeprom[256];
unsigned g_pos;
int g_fail_at = -1;     // transfer number that fails (-1: none)
int g_fail_result = 1;
int g_transfers;
// Record of the transfers: write length, the first two written bytes, read length.
struct Transfer {
  uint8_t wlen, w0, w1, rlen;
};
Transfer g_log[64];

}  // namespace

I2C_EXPORT int i2c_writeread(const char* dev, int addr, const void* wbuf, void* rbuf, int wlen, int rlen) {
  const int n = g_transfers++;
  if (n < 64) {
    const uint8_t* w = static_cast<const uint8_t*>(wbuf);
    g_log[n] = {uint8_t(wlen), uint8_t(wlen > 0 && w ? w[0] : 0), uint8_t(wlen > 1 && w ? w[1] : 0), uint8_t(rlen)};
  }
  if (n == g_fail_at || g_fail_at == -2) return g_fail_result;
  if (!dev || strcmp(dev, "/dev/i2c1") != 0 || addr != 0x53) return -1;
  if (wlen == 2 && wbuf) g_pos = static_cast<const uint8_t*>(wbuf)[1];
  uint8_t* r = static_cast<uint8_t*>(rbuf);
  for (int i = 0; i < rlen && r; ++i) r[i] = g_eeprom[(g_pos + i) & 0xFF];
  g_pos = (g_pos + rlen) & 0xFF;
  return 0;
}

I2C_EXPORT void i2c_standin_reset(const uint8_t* image) {
  memcpy(g_eeprom, image, sizeof g_eeprom);
  g_pos = 0;
  g_fail_at = -1;
  g_transfers = 0;
}

// Transfer number `at` fails with `result`; at -2: every transfer fails.
I2C_EXPORT void i2c_standin_fail(int at, int result) {
  g_fail_at = at;
  g_fail_result = result;
}

I2C_EXPORT int i2c_standin_transfers(void) { return g_transfers; }

I2C_EXPORT int i2c_standin_transfer(int n, uint8_t* wlen, uint8_t* w0, uint8_t* w1, uint8_t* rlen) {
  if (n < 0 || n >= 64 || n >= g_transfers) return -1;
  *wlen = g_log[n].wlen, *w0 = g_log[n].w0, *w1 = g_log[n].w1, *rlen = g_log[n].rlen;
  return 0;
}
