/* Stands in for the Linux OpenIPMI driver's /dev/ipmi0: an LD_PRELOAD library that
 * carries its ioctl requests to the test BMC's system-interface TCP port (VM codec).
 *
 * TORQ_IPMIDEV=ADDR:PORT (or TESTBMC_IPMIDEV) names the simulator's system interface.
 * Opening /dev/ipmi0 (also /dev/ipmi/0, /dev/ipmidev/0) returns an eventfd that becomes
 * readable when a response is queued, so poll() and select() work on it unchanged.
 * Each request is exchanged at once; a request the BMC does not answer within the time-out
 * (TORQ_IPMIDEV_TIMEOUT_MS, default 5000) gets a C3h response, as the driver gives.
 * TORQ_IPMIDEV_LOG=FILE logs every exchange.
 *
 * Get Message answers pass through unchanged, as the driver passes them, so a damaged bridged
 * answer reaches the program as the BMC sent it. Only TORQ_IPMIDEV_MEND_GET_MSG=1, which the
 * test BMC's launcher sets for ipmi_sim, mends them: that simulator's IPMB checksums in such
 * answers are wrong, and a BMC computes them over the message it forwards (the first one with
 * the requester address that Get Message replaces by the channel).
 * TORQ_IPMIDEV_GET_MSG_FAULT (tests only) then spoils such an answer: "checksum" changes its
 * last checksum, "cut" drops its last four bytes.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ipmi.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define VM_MSG_CHAR 0xA0    /* ends a message */
#define VM_CMD_CHAR 0xA1    /* ends a codec command */
#define VM_ESCAPE_CHAR 0xAA /* next byte has bit 4 set */

#define MAX_DEVS 16
#define MAX_QUEUE 16
#define MAX_MSG 300

struct response {
    int recv_type;
    struct ipmi_addr addr;
    unsigned int addr_len;
    long msgid;
    unsigned char netfn;
    unsigned char cmd;
    unsigned short data_len;
    unsigned char data[MAX_MSG];
};

struct dev {
    int fd;   /* the eventfd handed out; -1 when the slot is free */
    int sock; /* TCP connection to the simulator */
    unsigned char seq;
    unsigned int my_addr;
    unsigned char bridge_requester; /* requester address of the last Send Message passed on */
    unsigned int my_lun;
    int gets_events;
    unsigned int head, count;
    struct response queue[MAX_QUEUE];
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct dev devs[MAX_DEVS];
static int devs_ready;

static int (*real_open)(const char *, int, ...);
static int (*real_open64)(const char *, int, ...);
static int (*real_openat)(int, const char *, int, ...);
static int (*real_openat64)(int, const char *, int, ...);
static int (*real_open_2)(const char *, int);
static int (*real_open64_2)(const char *, int);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void *, size_t);

static void init_real(void)
{
    if (real_close)
        return;
    real_open = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    real_open64 = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open64");
    real_openat = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    real_openat64 = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat64");
    real_open_2 = (int (*)(const char *, int))dlsym(RTLD_NEXT, "__open_2");
    real_open64_2 = (int (*)(const char *, int))dlsym(RTLD_NEXT, "__open64_2");
    real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    real_read = (ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

static void logf_(const char *fmt, ...)
{
    const char *path = getenv("TORQ_IPMIDEV_LOG");
    if (!path || !*path)
        return;
    FILE *f = fopen(path, "a");
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fclose(f);
}

static int is_device(const char *path)
{
    return path && (!strcmp(path, "/dev/ipmi0") || !strcmp(path, "/dev/ipmi/0") ||
                    !strcmp(path, "/dev/ipmidev/0"));
}

static struct dev *find_dev(int fd)
{
    if (fd < 0 || !devs_ready)
        return NULL;
    for (int i = 0; i < MAX_DEVS; i++)
        if (devs[i].fd == fd)
            return &devs[i];
    return NULL;
}

static int timeout_ms(void)
{
    const char *t = getenv("TORQ_IPMIDEV_TIMEOUT_MS");
    int v = t ? atoi(t) : 0;
    return v > 0 ? v : 5000;
}

static long now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static int connect_sim(void)
{
    const char *where = getenv("TORQ_IPMIDEV");
    if (!where || !*where)
        where = getenv("TESTBMC_IPMIDEV");
    if (!where || !*where)
        return -1;
    char host[64];
    const char *colon = strrchr(where, ':');
    if (!colon || (size_t)(colon - where) >= sizeof host)
        return -1;
    memcpy(host, where, (size_t)(colon - where));
    host[colon - where] = 0;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)atoi(colon + 1));
    if (inet_pton(AF_INET, host, &sa.sin_addr) != 1)
        return -1;
    /* The simulator serves one connection at a time and drops a new one while it has not
     * yet noticed that the previous client left. A connection it keeps is greeted with the
     * codec's version command, so wait for that before sending anything (long enough for a
     * simulator on a busy machine; a refused connection ends the wait at once). */
    long deadline = now_ms() + 10000;
    for (int attempt = 0; now_ms() < deadline; attempt++) {
        if (attempt)
            usleep(5000);
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            return -1;
        if (connect(s, (struct sockaddr *)&sa, sizeof sa) < 0 && errno != EINPROGRESS) {
            real_close(s);
            return -1;
        }
        struct pollfd p = {s, POLLOUT, 0};
        int err = 0;
        socklen_t elen = sizeof err;
        long left = deadline - now_ms();
        if (left > 0 && poll(&p, 1, (int)left) == 1 &&
            getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0) {
            p.events = POLLIN;
            unsigned char greeting[64];
            left = deadline - now_ms();
            if (left > 500)
                left = 500;
            if (left > 0 && poll(&p, 1, (int)left) == 1 && recv(s, greeting, sizeof greeting, 0) > 0) {
                int one = 1;
                fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return s;
            }
        } else if (err == ECONNREFUSED) {
            real_close(s);
            return -1;
        }
        real_close(s);
    }
    return -1;
}

static int open_device(void)
{
    pthread_mutex_lock(&lock);
    if (!devs_ready) {
        for (int i = 0; i < MAX_DEVS; i++)
            devs[i].fd = -1;
        devs_ready = 1;
    }
    struct dev *d = NULL;
    for (int i = 0; i < MAX_DEVS && !d; i++)
        if (devs[i].fd < 0)
            d = &devs[i];
    int err = EMFILE;
    if (d) {
        int sock = connect_sim();
        err = ENODEV;
        if (sock >= 0) {
            int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (efd >= 0) {
                memset(d, 0, sizeof *d);
                d->fd = efd;
                d->sock = sock;
                d->my_addr = IPMI_BMC_SLAVE_ADDR;
                d->bridge_requester = IPMI_BMC_SLAVE_ADDR;
                d->my_lun = 2;
                pthread_mutex_unlock(&lock);
                logf_("open -> fd %d\n", efd);
                return efd;
            }
            err = errno;
            real_close(sock);
        }
    }
    pthread_mutex_unlock(&lock);
    errno = err;
    return -1;
}

/* --- VM codec framing ------------------------------------------------------------- */

static int send_all(int s, const unsigned char *p, size_t n)
{
    while (n) {
        ssize_t w = send(s, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

static unsigned char checksum(const unsigned char *p, size_t n)
{
    unsigned char sum = 0;
    while (n--)
        sum += *p++;
    return (unsigned char)-sum;
}

/* Sends netFn/LUN, cmd, data; reads frames until the one with our sequence number.
 * Returns the reply's length (seq, netFn/LUN, cmd, cc, data; checksum dropped) or -1. */
static int exchange(struct dev *d, unsigned char netfn_lun, unsigned char cmd,
                    const unsigned char *data, unsigned int len, unsigned char *reply)
{
    unsigned char msg[MAX_MSG + 8], wire[2 * (MAX_MSG + 8) + 1];
    size_t n = 0, w = 0;
    unsigned char seq = ++d->seq;
    if (len > MAX_MSG)
        return -1;
    msg[n++] = seq;
    msg[n++] = netfn_lun;
    msg[n++] = cmd;
    memcpy(msg + n, data, len);
    n += len;
    msg[n] = checksum(msg, n);
    n++;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = msg[i];
        if (c == VM_MSG_CHAR || c == VM_CMD_CHAR || c == VM_ESCAPE_CHAR) {
            wire[w++] = VM_ESCAPE_CHAR;
            c |= 0x10;
        }
        wire[w++] = c;
    }
    wire[w++] = VM_MSG_CHAR;
    if (send_all(d->sock, wire, w) < 0)
        return -1;

    long deadline = now_ms() + timeout_ms();
    unsigned char frame[MAX_MSG + 8];
    size_t flen = 0;
    int esc = 0;
    for (;;) {
        long left = deadline - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd p = {d->sock, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return -1;
        unsigned char buf[512];
        ssize_t got = recv(d->sock, buf, sizeof buf, 0);
        if (got <= 0)
            return -1;
        for (ssize_t i = 0; i < got; i++) {
            unsigned char c = buf[i];
            if (c == VM_CMD_CHAR) { /* codec commands (version, attention): not ours */
                flen = 0;
                esc = 0;
            } else if (c == VM_MSG_CHAR) {
                if (flen >= 5 && frame[0] == seq && checksum(frame, flen) == 0) {
                    memcpy(reply, frame, flen - 1);
                    /* the rest of this read, if any, would be a late frame: drop it */
                    return (int)flen - 1;
                }
                flen = 0;
                esc = 0;
            } else if (c == VM_ESCAPE_CHAR) {
                esc = 1;
            } else {
                if (esc)
                    c &= (unsigned char)~0x10;
                esc = 0;
                if (flen < sizeof frame)
                    frame[flen++] = c;
            }
        }
    }
}

/* --- the driver's requests -------------------------------------------------------- */

static void queue_response(struct dev *d, const struct response *r)
{
    if (d->count == MAX_QUEUE) { /* the driver drops the oldest when its queue is full */
        d->head = (d->head + 1) % MAX_QUEUE;
        d->count--;
    }
    d->queue[(d->head + d->count) % MAX_QUEUE] = *r;
    d->count++;
    uint64_t one = 1;
    ssize_t w = write(d->fd, &one, sizeof one);
    (void)w;
}

static void set_error(struct response *r, unsigned char cc)
{
    r->data[0] = cc;
    r->data_len = 1;
}

/* A request for another IPMB address: Send Message without tracking (the simulator does
 * not take tracked requests on its system interface), then fetch the answer from the
 * receive queue. */
static void bridge(struct dev *d, const struct ipmi_ipmb_addr *a, const struct ipmi_msg *m,
                   struct response *r)
{
    unsigned char sm[MAX_MSG], reply[MAX_MSG + 8];
    unsigned int n = 0;
    if (m->data_len > MAX_MSG - 10) {
        set_error(r, IPMI_REQ_LEN_EXCEEDED_ERR);
        return;
    }
    sm[n++] = (unsigned char)(a->channel & 0x0F);
    sm[n++] = a->slave_addr;
    sm[n++] = (unsigned char)((m->netfn << 2) | (a->lun & 3));
    sm[n++] = checksum(sm + 1, 2);
    unsigned int start = n;
    sm[n++] = (unsigned char)d->my_addr;
    sm[n++] = (unsigned char)((d->seq & 0x3F) << 2 | (d->my_lun & 3));
    sm[n++] = m->cmd;
    memcpy(sm + n, m->data, m->data_len);
    n += m->data_len;
    sm[n] = checksum(sm + start, n - start);
    n++;
    unsigned char clear = 1;
    exchange(d, IPMI_NETFN_APP_REQUEST << 2, IPMI_CLEAR_MSG_FLAGS_CMD, &clear, 1, reply);
    int len = exchange(d, IPMI_NETFN_APP_REQUEST << 2, IPMI_SEND_MSG_CMD, sm, n, reply);
    if (len < 4) {
        set_error(r, IPMI_TIMEOUT_ERR);
        return;
    }
    if (reply[3] != 0) {
        set_error(r, reply[3]);
        return;
    }
    long deadline = now_ms() + timeout_ms();
    while (now_ms() < deadline) {
        len = exchange(d, IPMI_NETFN_APP_REQUEST << 2, IPMI_GET_MSG_FLAGS_CMD, NULL, 0, reply);
        if (len >= 5 && reply[3] == 0 && (reply[4] & 1)) {
            len = exchange(d, IPMI_NETFN_APP_REQUEST << 2, IPMI_GET_MSG_CMD, NULL, 0, reply);
            /* seq netfn cmd cc | chan netfn/lun chk rsSA rqSeq/lun cmd cc data... chk */
            if (len >= 12 && reply[3] == 0) {
                r->netfn = reply[5] >> 2;
                r->cmd = reply[9];
                r->data_len = (unsigned short)(len - 11); /* cc up to the IPMB checksum */
                memcpy(r->data, reply + 10, r->data_len);
                return;
            }
            break;
        }
        usleep(20000);
    }
    set_error(r, IPMI_TIMEOUT_ERR);
}

static int switch_on(const char *name)
{
    const char *value = getenv(name);
    return value && strcmp(value, "1") == 0;
}

/* cc, channel, netFn/LUN, check 1, rsSA, rqSeq/LUN, cmd, cc, data..., check 2 */
static void get_msg_answer(struct dev *d, struct response *r)
{
    if (r->data_len < 9 || r->data[0] != 0 || (r->data[1] & 0x0F) != 0)
        return;
    if (switch_on("TORQ_IPMIDEV_MEND_GET_MSG")) {
        unsigned char head[2] = {d->bridge_requester, r->data[2]};
        r->data[3] = checksum(head, 2);
        r->data[r->data_len - 1] = checksum(r->data + 4, r->data_len - 5u);
    }
    const char *fault = getenv("TORQ_IPMIDEV_GET_MSG_FAULT");
    if (fault && strcmp(fault, "checksum") == 0)
        r->data[r->data_len - 1] ^= 0x01;
    else if (fault && strcmp(fault, "cut") == 0 && r->data_len >= 13)
        r->data_len = (unsigned short)(r->data_len - 4);
}

static int do_send(struct dev *d, struct ipmi_req *req)
{
    struct ipmi_addr addr;
    if (!req->addr || req->addr_len < sizeof(struct ipmi_system_interface_addr) ||
        req->addr_len > sizeof addr) {
        errno = EINVAL;
        return -1;
    }
    memcpy(&addr, req->addr, req->addr_len);
    if (req->msg.data_len > MAX_MSG || (req->msg.data_len && !req->msg.data)) {
        errno = EMSGSIZE;
        return -1;
    }
    struct response r;
    memset(&r, 0, sizeof r);
    r.recv_type = IPMI_RESPONSE_RECV_TYPE;
    r.msgid = req->msgid;
    r.netfn = (unsigned char)(req->msg.netfn | 1);
    r.cmd = req->msg.cmd;
    if (addr.addr_type == IPMI_SYSTEM_INTERFACE_ADDR_TYPE) {
        struct ipmi_system_interface_addr *si = (struct ipmi_system_interface_addr *)&addr;
        unsigned char reply[MAX_MSG + 8];
        int len = exchange(d, (unsigned char)((req->msg.netfn << 2) | (si->lun & 3)),
                           req->msg.cmd, req->msg.data, req->msg.data_len, reply);
        if (len >= 4) {
            r.netfn = reply[1] >> 2;
            r.cmd = reply[2];
            r.data_len = (unsigned short)(len - 3);
            memcpy(r.data, reply + 3, r.data_len);
            if (req->msg.netfn == IPMI_NETFN_APP_REQUEST && req->msg.cmd == IPMI_SEND_MSG_CMD &&
                req->msg.data_len > 4)
                d->bridge_requester = req->msg.data[4];
            if (req->msg.netfn == IPMI_NETFN_APP_REQUEST && req->msg.cmd == IPMI_GET_MSG_CMD)
                get_msg_answer(d, &r);
        } else {
            set_error(&r, IPMI_TIMEOUT_ERR);
        }
        /* the response comes from the LUN the request went to */
        r.addr_len = sizeof(struct ipmi_system_interface_addr);
        memcpy(&r.addr, si, r.addr_len);
    } else if (addr.addr_type == IPMI_IPMB_ADDR_TYPE ||
               addr.addr_type == IPMI_IPMB_BROADCAST_ADDR_TYPE) {
        if (req->addr_len < sizeof(struct ipmi_ipmb_addr)) {
            errno = EINVAL;
            return -1;
        }
        struct ipmi_ipmb_addr *ipmb = (struct ipmi_ipmb_addr *)&addr;
        bridge(d, ipmb, &req->msg, &r);
        r.addr_len = sizeof(struct ipmi_ipmb_addr);
        ipmb->addr_type = IPMI_IPMB_ADDR_TYPE;
        memcpy(&r.addr, ipmb, r.addr_len);
    } else {
        errno = EINVAL;
        return -1;
    }
    logf_("send fd %d netfn %02x cmd %02x len %u -> netfn %02x cc %02x len %u\n", d->fd,
          req->msg.netfn, req->msg.cmd, req->msg.data_len, r.netfn, r.data[0], r.data_len);
    queue_response(d, &r);
    return 0;
}

static int do_receive(struct dev *d, struct ipmi_recv *rcv, int trunc)
{
    if (d->count == 0) {
        errno = EAGAIN;
        return -1;
    }
    struct response *r = &d->queue[d->head];
    if (rcv->addr_len < r->addr_len || !rcv->addr) {
        errno = EINVAL;
        return -1;
    }
    int rv = 0;
    unsigned short len = r->data_len;
    if (rcv->msg.data_len < len) {
        if (!trunc) {
            errno = EMSGSIZE;
            return -1;
        }
        len = rcv->msg.data_len;
        rv = -1;
    }
    memcpy(rcv->addr, &r->addr, r->addr_len);
    rcv->addr_len = r->addr_len;
    rcv->recv_type = r->recv_type;
    rcv->msgid = r->msgid;
    rcv->msg.netfn = r->netfn;
    rcv->msg.cmd = r->cmd;
    if (len && rcv->msg.data)
        memcpy(rcv->msg.data, r->data, len);
    rcv->msg.data_len = len;
    d->head = (d->head + 1) % MAX_QUEUE;
    d->count--;
    if (d->count == 0) {
        uint64_t v;
        ssize_t got = real_read(d->fd, &v, sizeof v);
        (void)got;
    }
    if (rv < 0)
        errno = EMSGSIZE;
    return rv;
}

static int dev_ioctl(struct dev *d, unsigned long request, void *arg)
{
    if (!arg && request != IPMICTL_UNREGISTER_FOR_CMD) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case IPMICTL_SEND_COMMAND:
        return do_send(d, (struct ipmi_req *)arg);
    case IPMICTL_SEND_COMMAND_SETTIME:
        return do_send(d, &((struct ipmi_req_settime *)arg)->req);
    case IPMICTL_RECEIVE_MSG:
        return do_receive(d, (struct ipmi_recv *)arg, 0);
    case IPMICTL_RECEIVE_MSG_TRUNC:
        return do_receive(d, (struct ipmi_recv *)arg, 1);
    case IPMICTL_SET_GETS_EVENTS_CMD:
        d->gets_events = *(int *)arg;
        return 0;
    case IPMICTL_SET_MY_ADDRESS_CMD:
        d->my_addr = *(unsigned int *)arg;
        return 0;
    case IPMICTL_GET_MY_ADDRESS_CMD:
        *(unsigned int *)arg = d->my_addr;
        return 0;
    case IPMICTL_SET_MY_LUN_CMD:
        d->my_lun = *(unsigned int *)arg & 3;
        return 0;
    case IPMICTL_GET_MY_LUN_CMD:
        *(unsigned int *)arg = d->my_lun;
        return 0;
    case IPMICTL_SET_MY_CHANNEL_ADDRESS_CMD:
        d->my_addr = ((struct ipmi_channel_lun_address_set *)arg)->value;
        return 0;
    case IPMICTL_GET_MY_CHANNEL_ADDRESS_CMD:
        ((struct ipmi_channel_lun_address_set *)arg)->value = (unsigned char)d->my_addr;
        return 0;
    case IPMICTL_SET_MY_CHANNEL_LUN_CMD:
        d->my_lun = ((struct ipmi_channel_lun_address_set *)arg)->value & 3;
        return 0;
    case IPMICTL_GET_MY_CHANNEL_LUN_CMD:
        ((struct ipmi_channel_lun_address_set *)arg)->value = (unsigned char)d->my_lun;
        return 0;
    case IPMICTL_SET_TIMING_PARMS_CMD:
        return 0;
    case IPMICTL_GET_TIMING_PARMS_CMD:
        ((struct ipmi_timing_parms *)arg)->retries = 0;
        ((struct ipmi_timing_parms *)arg)->retry_time_ms = timeout_ms();
        return 0;
    case IPMICTL_REGISTER_FOR_CMD:
    case IPMICTL_UNREGISTER_FOR_CMD:
    case IPMICTL_REGISTER_FOR_CMD_CHANS:
    case IPMICTL_UNREGISTER_FOR_CMD_CHANS:
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

/* --- interposed functions ---------------------------------------------------------- */

#define OPEN_BODY(call)                                   \
    init_real();                                          \
    if (is_device(path))                                  \
        return open_device();                             \
    mode_t mode = 0;                                      \
    if (flags & (O_CREAT | O_TMPFILE)) {                  \
        va_list ap;                                       \
        va_start(ap, flags);                              \
        mode = (mode_t)va_arg(ap, int);                   \
        va_end(ap);                                       \
    }                                                     \
    return call;

int open(const char *path, int flags, ...) { OPEN_BODY(real_open(path, flags, mode)) }
int open64(const char *path, int flags, ...) { OPEN_BODY(real_open64(path, flags, mode)) }
int openat(int dirfd, const char *path, int flags, ...)
{
    OPEN_BODY(real_openat(dirfd, path, flags, mode))
}
int openat64(int dirfd, const char *path, int flags, ...)
{
    OPEN_BODY(real_openat64(dirfd, path, flags, mode))
}

int __open_2(const char *path, int flags)
{
    init_real();
    return is_device(path) ? open_device() : real_open_2(path, flags);
}

int __open64_2(const char *path, int flags)
{
    init_real();
    return is_device(path) ? open_device() : real_open64_2(path, flags);
}

int ioctl(int fd, unsigned long request, ...)
{
    init_real();
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    pthread_mutex_lock(&lock);
    struct dev *d = find_dev(fd);
    if (d) {
        int rv = dev_ioctl(d, request, arg);
        int err = errno;
        pthread_mutex_unlock(&lock);
        errno = err;
        return rv;
    }
    pthread_mutex_unlock(&lock);
    return real_ioctl(fd, request, arg);
}

ssize_t read(int fd, void *buf, size_t n)
{
    init_real();
    pthread_mutex_lock(&lock);
    struct dev *d = find_dev(fd);
    pthread_mutex_unlock(&lock);
    if (d) { /* the driver has no read: messages come through ioctl only */
        errno = EINVAL;
        return -1;
    }
    return real_read(fd, buf, n);
}

int close(int fd)
{
    init_real();
    pthread_mutex_lock(&lock);
    struct dev *d = find_dev(fd);
    if (d) {
        real_close(d->sock);
        d->fd = -1;
        logf_("close fd %d\n", fd);
    }
    pthread_mutex_unlock(&lock);
    return real_close(fd);
}
