/*
 * Boot-test guest tool, static so the busybox initramfs needs no libraries. Prints 0 or the
 * negative errno of the call (pread: the count read).
 *   probe ioctl DEVICE COMMAND CODE|bad   ioctl with a pointer to the byte CODE, or with an
 *                                        address user space cannot access
 *   probe readbad FILE                   read into an address user space cannot access
 *   probe pread FILE OFFSET              read up to 4096 bytes at OFFSET of a fresh open
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* In the never-mapped first page; volatile, so the compiler does not judge the calls. */
static char *volatile bad_address = (char *)16;

int main(int argc, char **argv)
{
	static char page[4096];
	unsigned char code = 0;
	void *arg = &code;
	long ret;
	int fd;

	if (argc < 3 || (strcmp(argv[1], "ioctl") == 0 && argc != 5) ||
	    (strcmp(argv[1], "pread") == 0 && argc != 4)) {
		fprintf(stderr, "usage: %s ioctl DEVICE COMMAND CODE|bad | readbad FILE | "
			"pread FILE OFFSET\n", argv[0]);
		return 2;
	}
	fd = open(argv[2], strcmp(argv[1], "ioctl") == 0 ? O_RDWR : O_RDONLY);
	if (fd < 0) {
		perror(argv[2]);
		return 2;
	}
	if (strcmp(argv[1], "readbad") == 0) {
		ret = read(fd, bad_address, 4096);
	} else if (strcmp(argv[1], "pread") == 0) {
		ret = pread(fd, page, sizeof(page), strtol(argv[3], NULL, 0));
	} else {
		if (strcmp(argv[4], "bad") == 0)
			arg = bad_address;
		else
			code = (unsigned char)strtoul(argv[4], NULL, 0);
		ret = ioctl(fd, strtoul(argv[3], NULL, 0), arg);
	}
	if (ret > 0 && strcmp(argv[1], "pread") == 0)
		printf("%ld\n", ret);
	else
		printf("%ld\n", ret >= 0 ? 0L : (long)-errno);
	close(fd);
	return 0;
}
