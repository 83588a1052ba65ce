/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Flash module headers (FMH): the 64-byte header that announces each module of a firmware
 * image, its 16-byte alternate form at the end of a block, the image walk that finds the
 * firmware-information module, and the checksums the headers use.
 */
#ifndef HELPER_FMH_H
#define HELPER_FMH_H

#include "helper_env.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FMH_SIGNATURE		"$MODULE$"
#define FMH_SIGNATURE_LEN	8
#define FMH_SIZE		64
#define ALT_FMH_SIZE		16
#define FMH_END_SIGNATURE	0x55AA
#define FMH_MAJOR		1
#define FMH_MINOR		8
#define FMH_MODULE_INFO_OFFSET	24
#define FMH_MODULE_INFO_LEN	38
#define NO_ALT_FMH		0xFFFFFFFFu

/* Byte offsets inside a normal header. */
#define FMH_OFF_MAJOR		8
#define FMH_OFF_MINOR		9
#define FMH_OFF_HDR_SIZE	10
#define FMH_OFF_ALLOC_SIZE	12
#define FMH_OFF_BLOCK_COUNT	14
#define FMH_OFF_CHECKSUM	23
#define FMH_OFF_MODULE_TYPE	34
#define FMH_OFF_LOCATION	36
#define FMH_OFF_MODULE_SIZE	40
#define FMH_OFF_END_SIGNATURE	62

/* Byte offsets inside an alternate header. */
#define ALT_FMH_OFF_CHECKSUM	2
#define ALT_FMH_OFF_LINK	4
#define ALT_FMH_OFF_SIGNATURE	8

/* Module types the image walk tells apart. Type 1's block count runs from the end of
 * the previous module rather than from the block where its header was found. */
#define MODULE_FMH_CHAINED	1
#define MODULE_FMH_FIRMWARE	2

/* Flash layout. */
#define FLASH_BLOCK_SIZE	0x10000u
#define IMAGE_BLOCKS		480u
#define IMAGE1_BASE		0x0u
#define IMAGE2_BASE		0x1E00000u

/* Firmware-information text: the buffers that hold it are this large. */
#define FWINFO_MAX		256

#define FWINFO_PLACEHOLDER \
	"FW_VERSION=0.0.0\nFW_DATE=0\nFW_BUILDTIME=0\nFW_DESC=0\nFW_PRODUCTID=0\n"
#define FWINFO_NO_MTD \
	"FW_VERSION=0.0.0\nFW_DATE=Jan 01 2010\nFW_BUILDTIME=12:01:01 IST\n" \
	"FW_DESC=WARNING : UNOFFICIAL BUILD!!\nFW_PRODUCTID=1\n"

/* Reads length bytes at a flash offset; 0 on success, the count read in *returned. */
typedef int (*flash_read_fn)(long long from, size_t length, size_t *returned, u8 *buffer);

struct flash_desc {
	flash_read_fn read;
};

const u8 *CheckForNormalFMH(const u8 *header);
u32 CheckForAlternateFMH(const u8 *bytes);
const u8 *ScanforFMH(const u8 *block, u32 length);
int ScanforFMH_UseReadFn(u64 address, u32 block_size, const struct flash_desc *desc,
			 u8 *header);
void CreateFMH(u8 *header, u32 alloc_size, const u8 *module_info);
void CreateAlternateFMH(u8 *bytes, u32 offset);

u8 CalculateModule100(const u8 *bytes, size_t length);
u32 CalculateCRC32(const u8 *bytes, size_t length);
void BeginCRC32(u32 *crc);
void DoCRC32(u32 *crc, u8 byte);
void EndCRC32(u32 *crc);

int FillDummyFWinfo(char *buffer);

/* Copies the firmware-information text of the image at base into text (FWINFO_MAX bytes);
 * the text length, or -1 when the image holds none or it cannot be read. */
int LocateFirmwareInfo(u64 base, const struct flash_desc *desc, char *text);

/* The image named by "imagebooted=" on a kernel command line: 1, 2, or -1. */
int ParseImageBooted(const char *cmdline);

#ifdef __cplusplus
}
#endif

#endif
