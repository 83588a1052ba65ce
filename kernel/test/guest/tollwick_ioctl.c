/*
 * tollwick_ioctl DEVICE COMMAND CODE|bad
 * Calls the PHY device's ioctl with a pointer to the byte CODE (or, with "bad", an address
 * user space cannot read) and prints 0 or the negative errno.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	unsigned char code;
	void *arg = &code;
	int fd, ret;

	if (argc != 4) {
		fprintf(stderr, "usage: %s DEVICE COMMAND CODE|bad\n", argv[0]);
		return 2;
	}
	fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		perror(argv[1]);
		return 2;
	}
	if (strcmp(argv[3], "bad") == 0)
		arg = (void *)16;	/* in the never-mapped first page */
	else
		code = (unsigned char)strtoul(argv[3], NULL, 0);
	ret = ioctl(fd, strtoul(argv[2], NULL, 0), arg);
	printf("%d\n", ret == 0 ? 0 : -errno);
	close(fd);
	return 0;
}
