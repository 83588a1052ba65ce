/* One request through /dev/ipmi0 the way an OpenIPMI client sends it; checks the
 * stand-in (also its i386 build under qemu-i386).
 *   ipmidev_client [-t IPMB-ADDR] [-l LUN] [-s DATA-ROOM] NETFN CMD [DATA...]
 * prints "rc=R errno=E type=T addr_type=A channel=C lun=L netfn=NN cmd=CC msgid=M" and
 * then the received bytes (completion code first). */
#include <errno.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

/* Exits 2 on bad arguments and 1 when open, either setup ioctl, send or select fails; once the
   receive is reached it exits 0 even if the receive failed, so callers judge by the printed lines. */
int main(int argc, char **argv)
{
    int target = -1, lun = 0, room = 64, opt;
    while ((opt = getopt(argc, argv, "t:l:s:")) != -1) {
        if (opt == 't')
            target = (int)strtol(optarg, NULL, 0);
        else if (opt == 'l')
            lun = (int)strtol(optarg, NULL, 0);
        else if (opt == 's')
            room = (int)strtol(optarg, NULL, 0);
        else
            return 2;
    }
    /* NETFN and CMD must follow the options; room may not exceed 300, the size of rsp, so a
       receive can never write past it. */
    if (argc - optind < 2 || room < 0 || room > 300)
        return 2;
    unsigned char data[300], rsp[300];
    int len = 0;
    /* Data bytes past the 300th are dropped; strtol with base 0 takes hex, so "0x20" becomes 32. */
    for (int i = optind + 2; i < argc && len < (int)sizeof data; i++)
        data[len++] = (unsigned char)strtol(argv[i], NULL, 0);

    int fd = open("/dev/ipmi0", O_RDWR);
    if (fd < 0) {
        printf("open failed errno=%d\n", errno);
        return 1;
    }
    int events = 0;
    if (ioctl(fd, IPMICTL_SET_GETS_EVENTS_CMD, &events) < 0) {
        printf("events ioctl failed errno=%d\n", errno);
        return 1;
    }
    struct ipmi_system_interface_addr si = {IPMI_SYSTEM_INTERFACE_ADDR_TYPE,
                                            IPMI_BMC_CHANNEL, (unsigned char)lun};
    struct ipmi_ipmb_addr ipmb = {IPMI_IPMB_ADDR_TYPE, 0, (unsigned char)target,
                                  (unsigned char)lun};
    struct ipmi_req req;
    memset(&req, 0, sizeof req);
    /* Without -t, target stays -1 and the request goes to the BMC's system interface at LUN lun;
       with -t it goes by IPMB on channel 0 to that address and LUN. */
    if (target >= 0) {
        req.addr = (unsigned char *)&ipmb;
        req.addr_len = sizeof ipmb;
    } else {
        req.addr = (unsigned char *)&si;
        req.addr_len = sizeof si;
    }
    req.msgid = 77;
    req.msg.netfn = (unsigned char)strtol(argv[optind], NULL, 0);
    req.msg.cmd = (unsigned char)strtol(argv[optind + 1], NULL, 0);
    req.msg.data = data;
    req.msg.data_len = (unsigned short)len;
    if (ioctl(fd, IPMICTL_SEND_COMMAND, &req) < 0) {
        printf("send failed errno=%d\n", errno);
        return 1;
    }
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(fd, &rd);
    /* The descriptor becomes readable once a response is queued; 30 seconds allows for a bridged
       request's time-out inside the send. */
    struct timeval tv = {30, 0};
    if (select(fd + 1, &rd, NULL, NULL, &tv) != 1) {
        printf("select: not readable\n");
        return 1;
    }
    struct ipmi_addr addr;
    struct ipmi_recv rcv;
    memset(&rcv, 0, sizeof rcv);
    rcv.addr = (unsigned char *)&addr;
    rcv.addr_len = sizeof addr;
    rcv.msg.data = rsp;
    /* With the TRUNC receive, a room smaller than the answer still copies the first room bytes but
       returns rc=-1 with EMSGSIZE; -s 1, for example, keeps only the completion code. */
    rcv.msg.data_len = (unsigned short)room;
    int rc = ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &rcv);
    int err = rc < 0 ? errno : 0;
    /* The lun sits at a different offset in the two address layouts, so it is read through
       whichever one addr_type names. */
    struct ipmi_ipmb_addr *a = (struct ipmi_ipmb_addr *)&addr;
    printf("rc=%d errno=%d type=%d addr_type=%d channel=%d lun=%d netfn=%02x cmd=%02x msgid=%ld\n",
           rc, err, rcv.recv_type, addr.addr_type, addr.channel,
           addr.addr_type == IPMI_IPMB_ADDR_TYPE ? a->lun : ((struct ipmi_system_interface_addr *)&addr)->lun,
           rcv.msg.netfn, rcv.msg.cmd, rcv.msgid);
    for (int i = 0; i < rcv.msg.data_len; i++)
        printf("%s%02x", i ? " " : "", rsp[i]);
    printf("\n");
    /* nothing else queued: a second receive must say so */
    rc = ioctl(fd, IPMICTL_RECEIVE_MSG_TRUNC, &rcv);
    printf("again rc=%d errno=%d\n", rc, rc < 0 ? errno : 0);
    close(fd);
    return 0;
}
