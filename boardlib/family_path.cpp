// Board family detection: which SDR configuration directory belongs to this board, from the
// cached family id, the mainboard FRU EEPROM or the boot loader's environment.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common.h"

namespace {

constexpr const char* kCacheFile = "/tmp/sdrrid";
constexpr const char* kI2cLibrary = "/usr/local/lib/libi2c.so";
constexpr const char* kFlash = "/dev/mtd0";
constexpr const char* kDefault = "sdrcfg_3862";
constexpr unsigned kFruSize = 256;
constexpr int kFruBus = 1;
constexpr int kFruAddress = 0x53;
constexpr off_t kEnvOffset = 0x40000;
constexpr unsigned kEnvSize = 0xFFF8;
constexpr unsigned kSecondCustomField = 8;

typedef int (*I2cWriteRead)(const char* dev, int addr, const void* wbuf, void* rbuf, int wlen, int rlen);

// A fixed path below the root that $TORQ_ROOT names (the machine's root when unset).
void rooted(char* out, size_t size, const char* fixed) {
  const char* root = getenv("TORQ_ROOT");
  snprintf(out, size, "%s%s", root ? root : "", fixed);
}

// The family's directory name for a 4-character id; false for an unknown id.
bool family_dir(const char* id, char* buf, unsigned size, int* length) {
  if (strncmp(id, "3862", 4) != 0 && strncmp(id, "3863", 4) != 0) return false;
  char dir[16];
  snprintf(dir, sizeof dir, "sdrcfg_%.4s", id);
  *length = snprintf(buf, size, "%s", dir);
  return true;
}

enum FruResult { FRU_FOUND, FRU_BAD, FRU_UNREADABLE };

u8 sum(const u8* p, unsigned n) {
  u8 s = 0;
  while (n--) s = static_cast<u8>(s + *p++);
  return s;
}

// The second custom field of the product info area; anything that would lie outside the
// EEPROM's bytes makes the FRU bad.
FruResult parse_fru(const u8* fru, char* id) {
  if (sum(fru, 8) != 0) return FRU_BAD;
  const unsigned area = fru[4] * 8u;
  if (area == 0 || area + 3 > kFruSize) return FRU_BAD;
  const unsigned length = fru[area + 1] * 8u;
  if (length != 0 && (area + length > kFruSize || sum(fru + area, length) != 0)) return FRU_BAD;
  const unsigned end = length != 0 ? area + length : kFruSize;
  unsigned at = area + 3;
  for (unsigned field = 0;; ++field) {
    if (at >= end || fru[at] == 0xC1) return FRU_BAD;
    const unsigned n = fru[at] & 0x3F;
    if (at + 1 + n > end) return FRU_BAD;
    if (field == kSecondCustomField) {
      if (n < 1 || n > 4) return FRU_BAD;
      memcpy(id, fru + at + 1, n);
      id[n] = 0;
      return FRU_FOUND;
    }
    at += 1 + n;
  }
}

FruResult read_fru(char* id) {
  u8* fru = static_cast<u8*>(malloc(kFruSize));
  if (!fru) return FRU_UNREADABLE;
  FruResult result = FRU_UNREADABLE;
  char path[512];
  rooted(path, sizeof path, kI2cLibrary);
  void* lib = dlopen(path, RTLD_NOW);
  I2cWriteRead xfer = lib ? reinterpret_cast<I2cWriteRead>(dlsym(lib, "i2c_writeread")) : nullptr;
  if (xfer) {
    char dev[16];
    snprintf(dev, sizeof dev, "/dev/i2c%d", kFruBus);
    bool ok = true;
    for (unsigned off = 0; ok && off < kFruSize; off += 32) {
      const u8 at[2] = {0, static_cast<u8>(off)};
      const unsigned n = kFruSize - off < 32 ? kFruSize - off : 32;
      ok = xfer(dev, kFruAddress, at, fru + off, 2, static_cast<int>(n)) == 0;
    }
    if (ok) result = parse_fru(fru, id);
  }
  if (lib) dlclose(lib);
  free(fru);
  return result;
}

// The boot loader's environment: 0-terminated "name=value" strings after a checksum word.
bool read_environment(char* id) {
  char path[512];
  rooted(path, sizeof path, kFlash);
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  char* env = static_cast<char*>(calloc(kEnvSize, 1));
  bool found = false;
  u8 checksum[4];
  if (env && lseek(fd, kEnvOffset, SEEK_SET) == kEnvOffset && read(fd, checksum, 4) == 4 &&
      read(fd, env, kEnvSize) == static_cast<ssize_t>(kEnvSize) && env[0] != 0) {
    static const char kKey[] = "sdrrid=";
    unsigned at = 0;
    // An erased sector holds no terminator: the walk ends at the buffer's end.
    while (at < kEnvSize && env[at] != 0) {
      const unsigned n = static_cast<unsigned>(strnlen(env + at, kEnvSize - at));
      if (n >= sizeof kKey - 1 && memcmp(env + at, kKey, sizeof kKey - 1) == 0) {
        const unsigned value = n - (sizeof kKey - 1);
        if (value <= 4) {
          memcpy(id, env + at + sizeof kKey - 1, value);
          id[value] = 0;
          found = true;
        }
        break;
      }
      at += n + 1;
    }
  }
  free(env);
  close(fd);
  return found;
}

}  // namespace

int getFamilyPath(char* buf, unsigned size) {
  if (!buf || size < 12) return 0;
  memset(buf, 0, size);
  char path[512];
  int length = 0;
  rooted(path, sizeof path, kCacheFile);
  if (FILE* cache = fopen(path, "r")) {
    char cached[5] = {};
    const int got = fscanf(cache, "%4s", cached);
    fclose(cache);
    if (got == 1 && family_dir(cached, buf, size, &length)) return length;
  }
  char id[5] = {};
  const FruResult fru = read_fru(id);
  const bool found = fru == FRU_FOUND || (fru == FRU_UNREADABLE && read_environment(id));
  if (!found || !family_dir(id, buf, size, &length)) return snprintf(buf, size, "%s", kDefault);
  if (FILE* cache = fopen(path, "w")) {
    fputs(id, cache);
    fclose(cache);
  }
  return length;
}
